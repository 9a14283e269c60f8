// gtest main of the tests that run code in-process: unless already on a
// simulated machine, the test program runs itself again on the empty machine
// "bare" of sim/machines (machine.sh run), so that ctest, a debugger or a
// plain run all get the same isolation before any test runs: a /var of the
// machine's own, /etc and /usr/lib as writable overlays without the
// machine's /etc/hba.conf, and an empty /sys. Listing the tests needs no
// machine. Where no mount namespace can be made (no root, or no right to
// make one), the tests run where they are with FCHBA_MACHINE_UNAVAILABLE
// set, and those that need the machine skip (in CI they fail).

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/Namespace.h"

namespace {

bool OnlyListing(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return true;
  }
  return false;
}

std::string OwnExecutable() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  path[length] = '\0';
  return path;
}

// Whether this process may make a mount namespace: tried in a child, which
// then ends.
bool CanMakeNamespace() {
  const pid_t child = fork();
  if (child == 0) _exit(unshare(CLONE_NEWNS) == 0 ? 0 : 1);
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool decided = std::getenv("FCHBA_MACHINE") != nullptr ||
                       std::getenv("FCHBA_MACHINE_UNAVAILABLE") != nullptr;
  if (!decided && !OnlyListing(argc, argv)) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0 || !CanMakeNamespace()) {
      setenv("FCHBA_MACHINE_UNAVAILABLE", "needs root and the right to make a mount namespace", 1);
    } else {
      std::string shell = "/bin/sh";
      std::string script = std::string(FCHBA_MACHINES) + "/machine.sh";
      std::string run = "run";
      std::string scenario = "bare";
      std::string self = OwnExecutable();
      std::vector<char*> arguments = {&shell[0], &script[0], &run[0], &scenario[0], &self[0]};
      for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
      arguments.push_back(nullptr);
      execv(shell.c_str(), arguments.data());
      std::cerr << "cannot run " << script << std::endl;
      return 1;
    }
  }
  std::string why;
  if (!OnlyListing(argc, argv) && !testsupport::AdoptMachine(&why) && testsupport::RunningInCi()) {
    std::cerr << "no simulated machine: " << why << std::endl;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
