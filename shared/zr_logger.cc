#include "shared/zr_logger.h"

#include <string>

#include "util/date_formatter.h"

namespace mureval {

namespace {

constexpr const char* kStampPattern = "yyyy-MM-dd HH:mm:ss.SSS";

// Building a formatter is costly, so each log function keeps its own for the
// life of the process, made at its first call (and with it the time zone).
// The three are deliberately separate: none shares another's formatter.
const DateFormatter& logTimeStampFormat() {
  static const DateFormatter timeStampFormat(kStampPattern);
  return timeStampFormat;
}

const DateFormatter& fileLogTimeStampFormat() {
  static const DateFormatter timeStampFormat(kStampPattern);
  return timeStampFormat;
}

const DateFormatter& errFileLogTimeStampFormat() {
  static const DateFormatter timeStampFormat(kStampPattern);
  return timeStampFormat;
}

const DateFormatter& timeStampFormatOf(zr_logger_detail::Function function) {
  switch (function) {
    case zr_logger_detail::Function::kLog: return logTimeStampFormat();
    case zr_logger_detail::Function::kFileLog: return fileLogTimeStampFormat();
    case zr_logger_detail::Function::kErrFileLog: break;
  }
  return errFileLogTimeStampFormat();
}

}  // namespace

std::string ZRFormatMessage(std::string_view format, std::span<const std::string_view> args) {
  std::string message;
  message.reserve(format.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
      if (next < args.size()) message += args[next++];
      ++i;
    } else {
      message += format[i];
    }
  }
  return message;
}

namespace zr_logger_detail {

void write(Function function, LogSink& sink, std::string_view destination,
           std::string_view format, std::span<const std::string_view> args) {
  const DateFormatter& formatter = timeStampFormatOf(function);
  const std::string stamp = formatter.format(sink.now());
  // The message is inserted whole, so a "%" it holds is never read again.
  const std::string entry = "\n[" + stamp + "] " + ZRFormatMessage(format, args);

  const bool toConsole = function == Function::kLog || destination.empty();
  if (!toConsole) {
    // One O_APPEND write per entry, so two runs at once never lose each
    // other's entries. Its result is ignored: logging never reports failure,
    // and with the folder missing the entry is simply lost.
    static_cast<void>(sink.appendToFile(std::string(destination), entry));
    return;
  }
  if (function == Function::kErrFileLog) {
    sink.writeToStandardError(entry + "\n");
  } else {
    sink.writeToStandardOutput(entry + "\n");
  }
}

}  // namespace zr_logger_detail

}  // namespace mureval
