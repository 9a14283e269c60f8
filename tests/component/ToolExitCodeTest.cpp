// Reading a vendor tool's exit code from the status that `system` returns.

#include "component/ToolExitCode.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace {

// The status of a child process that ends by `how`: a positive number is an
// exit code, a negative one the signal that kills it.
int StatusOfChild(int how) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (how < 0) {
      std::signal(-how, SIG_DFL);
      raise(-how);
    }
    _exit(how < 0 ? 0 : how);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(ToolExitCodeTest, ReadsTheExitCodeOfAShellThatExited) {
  for (int code : {0, 1, 2, 13, 127, 255}) {
    EXPECT_EQ(ToolExitCode(W_EXITCODE(code, 0)), code) << code;
    EXPECT_EQ(ToolExitCode(StatusOfChild(code)), code) << code;
  }
}

TEST(ToolExitCodeTest, ReadsAStatusOfMinusOneAs255) {
  EXPECT_EQ(ToolExitCode(-1), 255);
}

// A status that says "killed by a signal" reads 0 in bits 8 to 15; it must
// read as a shell reports such a command, 128 plus the signal number.
TEST(ToolExitCodeTest, ReadsAKilledShellAs128PlusTheSignal) {
  struct Row {
    int signal;
    int expected;
  };
  const Row rows[] = {{SIGHUP, 129}, {SIGKILL, 137}, {SIGSEGV, 139}, {SIGTERM, 143}};
  for (const Row& row : rows) {
    const int status = StatusOfChild(-row.signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << row.signal;
    EXPECT_EQ(ToolExitCode(status), row.expected) << row.signal;
    EXPECT_EQ(ToolExitCode(W_EXITCODE(0, row.signal)), row.expected) << row.signal;
  }
  // With a core dump the status carries one more bit; the code is the same.
  EXPECT_EQ(ToolExitCode(W_EXITCODE(0, SIGSEGV) | WCOREFLAG), 139);
}

TEST(ToolExitCodeTest, ReadsTheStatusOfAShellThatKilledItself) {
  // The shell runs this single command in its own place, as it does with a
  // tool, so `system` sees the shell itself die.
  const int status = std::system("kill -KILL $$");
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ToolExitCode(status), 128 + SIGKILL);
}

}  // namespace
