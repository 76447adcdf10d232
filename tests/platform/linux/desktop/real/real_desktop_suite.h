#pragma once

// What every suite against a real desktop program shares: a folder, Xorg
// with the two dummy outputs, and a session in it, made once for all of the
// suite's cases (the desktop starts once) and ended after them, newest first.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tests/platform/linux/desktop/real/real_session.h"
#include "tests/platform/linux/platform_test_support.h"

namespace mureval {

namespace desktop_test {

// `Suite` is the suite deriving from this, so that each suite has its own.
template <typename Suite>
class RealDesktopSuite : public testing::Test {
 protected:
  // The first step of SetUpTestSuite; check HasFatalFailure() after it.
  static void startSession(std::map<std::string, std::string> environment,
                           bool systemBus = false) {
    dir_ = std::make_unique<platform_test::TempDir>();
    xorg_ = std::make_unique<XorgDummy>(dir_->path());
    ASSERT_FALSE(xorg_->display().empty()) << xorg_->log();
    session_ = std::make_unique<RealSession>(dir_->path(), xorg_->display(),
                                             std::move(environment), systemBus);
    ASSERT_FALSE(session_->busAddress().empty()) << session_->failure();
  }
  static void TearDownTestSuite() {
    session_.reset();
    xorg_.reset();
    dir_.reset();
  }
  static std::string display() { return xorg_->display(); }

  static inline std::unique_ptr<platform_test::TempDir> dir_;
  static inline std::unique_ptr<XorgDummy> xorg_;
  static inline std::unique_ptr<RealSession> session_;
};

}  // namespace desktop_test

}  // namespace mureval
