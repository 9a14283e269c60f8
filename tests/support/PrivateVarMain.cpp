// gtest main for tests that run component code in-process: the process moves
// into a private mount namespace with an empty /var before any test runs.

#include <gtest/gtest.h>

#include <iostream>

#include "tests/support/Namespace.h"

int main(int argc, char** argv) {
  std::string why;
  if (!testsupport::EnterPrivateVar(&why) && testsupport::RunningInCi()) {
    std::cerr << "cannot isolate /var: " << why << std::endl;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
