#include "shared/zr_logger.h"

#include <string>

#include "util/date_formatter.h"

namespace mureval {

namespace {

constexpr const char* kStampPattern = "yyyy-MM-dd HH:mm:ss.SSS";

// Building a formatter is costly, so each log function keeps its own for the
// life of the process, made at its first call (and with it the time zone).
// One instantiation per function, and so one cache per function.
template <zr_logger_detail::Function>
const DateFormatter& timeStampFormat() {
  static const DateFormatter format(kStampPattern);
  return format;
}

const DateFormatter& timeStampFormatOf(zr_logger_detail::Function function) {
  using enum zr_logger_detail::Function;
  switch (function) {
    // ZRLog's own: its stamps keep the zone of ZRLog's first call, whatever the others saw.
    case kLog: return timeStampFormat<kLog>();
    // ZRFileLog's own: a file log stamps in the zone of its first call, not ZRLog's.
    case kFileLog: return timeStampFormat<kFileLog>();
    // ZRErrFileLog's own: error entries keep the zone of their first call, apart from both.
    case kErrFileLog: break;
  }
  return timeStampFormat<kErrFileLog>();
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
