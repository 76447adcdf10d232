#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/bytes.h"

namespace mureval {

// A property-list date: seconds since 2001-01-01 00:00:00 UTC.
struct PropertyDate {
  double secondsSinceReferenceDate = 0;
  bool operator==(const PropertyDate&) const = default;
};

// One value of the preferences domain, kept with the kind it was stored under.
class PropertyValue {
 public:
  using Array = std::vector<PropertyValue>;
  using Dictionary = std::map<std::string, PropertyValue>;
  using Storage = std::variant<std::string, std::int64_t, double, bool,
                               PropertyDate, Bytes, Array, Dictionary>;

  enum class Kind { kText, kInteger, kReal, kBoolean, kDate, kData, kArray, kDictionary };

  PropertyValue() : storage_(std::string()) {}
  PropertyValue(std::string text) : storage_(std::move(text)) {}  // NOLINT: implicit on purpose
  PropertyValue(const char* text) : storage_(std::string(text)) {}  // NOLINT
  PropertyValue(std::int64_t number) : storage_(number) {}  // NOLINT
  PropertyValue(int number) : storage_(std::int64_t{number}) {}  // NOLINT
  PropertyValue(double number) : storage_(number) {}  // NOLINT
  PropertyValue(bool flag) : storage_(flag) {}  // NOLINT
  PropertyValue(PropertyDate date) : storage_(date) {}  // NOLINT
  PropertyValue(Bytes data) : storage_(std::move(data)) {}  // NOLINT
  PropertyValue(Array array) : storage_(std::move(array)) {}  // NOLINT
  PropertyValue(Dictionary dictionary) : storage_(std::move(dictionary)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  const Storage& storage() const { return storage_; }

  // The stored text, or nullptr when the value is of another kind.
  const std::string* text() const { return std::get_if<std::string>(&storage_); }

  // Boolean conversion: a boolean gives itself, a number is true unless zero,
  // a text is true when (after blanks and an optional sign and zeros) it starts
  // with Y, y, T, t or a digit 1-9; dates, data, arrays and dictionaries are false.
  bool boolValue() const;

  // 32-bit integer conversion: integers and booleans saturate to the 32-bit
  // range, reals are truncated towards zero and saturate (NaN gives 0), a text
  // gives its leading decimal integer (blanks and a sign allowed, 0 without
  // digits, saturating); dates, data, arrays and dictionaries give 0.
  std::int32_t intValue() const;

  // Short human-readable form, for messages and listings ("true", "42", the text itself).
  std::string description() const;

  bool operator==(const PropertyValue&) const = default;

 private:
  Storage storage_;
};

const char* kindName(PropertyValue::Kind kind);

}  // namespace mureval
