#include <cstdlib>
#include <ctime>

namespace mureval {

// Every stamp in these tests is rendered in UTC. This runs during static
// initialisation, before main, so before any date formatter is made.
namespace {
[[maybe_unused]] const bool kUtc = [] {
  setenv("TZ", "UTC", 1);
  tzset();
  return true;
}();
}  // namespace

}  // namespace mureval
