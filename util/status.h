#pragma once

#include <optional>
#include <string>
#include <utility>

namespace mureval {

// The outcome of an operation: ok, or an error with a text for the doctor,
// the tests and the progress lines. The run's own log entries are fixed
// messages; an error text never goes into them.
class [[nodiscard]] Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !error_.has_value(); }
  // The error text; empty when ok.
  const std::string& message() const {
    static const std::string kNone;
    return error_ ? *error_ : kNone;
  }

 private:
  Status() = default;
  explicit Status(std::string message) : error_(std::move(message)) {}

  std::optional<std::string> error_;
};

// A T, or the Status of an error. Built from either, implicitly, so that a
// function returns `value` or `Status::Error("...")` alike.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  // `error` must not be ok; an ok Status here is a programming error and
  // reads as an error without a text.
  Result(Status error)  // NOLINT: implicit on purpose
      : status_(error.ok() ? Status::Error("") : std::move(error)) {}

  bool ok() const { return value_.has_value(); }
  // Ok when a value is held, else the error.
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }

  // The value; only after ok() said so.
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

  // The value, or `fallback` for an error.
  T valueOr(T fallback) const& { return value_ ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_ = Status::Ok();
};

}  // namespace mureval
