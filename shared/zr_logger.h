#pragma once

#include <span>
#include <string>
#include <string_view>

#include "shared/log_sink.h"

namespace mureval {

// The logging module. All behaviour is in the three functions below.
class ZRLogger {};

// Fills `format`: each "%@" takes the next argument's text whole (a "%"
// inside an argument is never read again); a "%@" without an argument left
// becomes the empty text; every other character is copied.
std::string ZRFormatMessage(std::string_view format, std::span<const std::string_view> args);

namespace zr_logger_detail {
enum class Function { kLog, kFileLog, kErrFileLog };
void write(Function function, LogSink& sink, std::string_view destination,
           std::string_view format, std::span<const std::string_view> args);
}  // namespace zr_logger_detail

// One entry "\n[yyyy-MM-dd HH:mm:ss.SSS] message". On the console a line
// feed follows it; a file gets the bytes alone, appended in one write. No
// folder is made, nothing is reported, a failure loses the entry.

// Always standard output.
template <class... Args>
void ZRLog(LogSink& sink, std::string_view format, const Args&... args) {
  const std::string_view list[] = {std::string_view(args)..., {}};
  zr_logger_detail::write(zr_logger_detail::Function::kLog, sink, {}, format,
                          std::span(list, sizeof...(Args)));
}

// The file at `destination`; standard output when it is empty.
template <class... Args>
void ZRFileLog(LogSink& sink, std::string_view destination, std::string_view format,
               const Args&... args) {
  const std::string_view list[] = {std::string_view(args)..., {}};
  zr_logger_detail::write(zr_logger_detail::Function::kFileLog, sink, destination, format,
                          std::span(list, sizeof...(Args)));
}

// The file at `destination`; standard error when it is empty.
template <class... Args>
void ZRErrFileLog(LogSink& sink, std::string_view destination, std::string_view format,
                  const Args&... args) {
  const std::string_view list[] = {std::string_view(args)..., {}};
  zr_logger_detail::write(zr_logger_detail::Function::kErrFileLog, sink, destination, format,
                          std::span(list, sizeof...(Args)));
}

}  // namespace mureval
