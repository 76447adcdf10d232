#pragma once

#include <chrono>

namespace mureval {

// 2024-03-05 13:05:09.123456 UTC: a fixed clock for exact stamps.
inline std::chrono::system_clock::time_point testClock() {
  using namespace std::chrono;
  return sys_days{year{2024} / March / 5} + hours{13} + minutes{5} + seconds{9} +
         microseconds{123456};
}

}  // namespace mureval
