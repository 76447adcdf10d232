#include "agent/sources/sources.h"
#include "util/date_formatter.h"

namespace mureval {

std::string timestampedName(PlatformServices& platform, std::string_view base) {
  // A formatter of its own for every call; none is cached or shared.
  const DateFormatter formatter("yyyyMMdd_HHmmss");
  std::string name(base);
  name += formatter.format(platform.now());
  return name;
}

}  // namespace mureval
