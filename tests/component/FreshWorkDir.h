#pragma once
// A fixture for tests that run vendor component code in-process: every test
// starts in a fresh, empty working directory with no component log (the log
// lives in the private /var of the test process).

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

class FreshWorkDir : public testing::Test {
 protected:
  void SetUp() override {
    // Without the private /var the test body skips; nothing is touched.
    if (!testsupport::HavePrivateVar()) return;
    std::remove(testsupport::kLogPath.c_str());
    cd_ = std::make_unique<testsupport::ScopedChdir>(dir_.path());
  }

  testsupport::TempDir dir_;
  std::unique_ptr<testsupport::ScopedChdir> cd_;
};
