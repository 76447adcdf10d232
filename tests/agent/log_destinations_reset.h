#pragma once

#include <gtest/gtest.h>

#include "agent/log_destinations.h"

namespace mureval {

// The two log destinations are process-wide; every test starts with both on
// the console, as a fresh process does.
class ConsoleLogsTest : public testing::Test {
 protected:
  ConsoleLogsTest() {
    logFileName.clear();
    errorLogFileName.clear();
  }
};

}  // namespace mureval
