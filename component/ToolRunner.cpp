#include "component/ToolRunner.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "component/CommandRunner.h"
#include "component/ToolExitCode.h"

std::string WithOutputToLog(const std::string& command) {
  const bool ends_in_blank = !command.empty() && command.back() == ' ';
  return command + (ends_in_blank ? "" : " ") + kToolOutputToLog;
}

bool LogAcceptsAppends() {
  // "a" opens as ">>" does: write only, appending, created when missing.
  FILE* file = std::fopen(kLogPath, "a");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

namespace {

// The bytes a shell script may hold without running anything at all: blanks,
// and NUL bytes, which the shell passes over as it reads a script.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\0';
}

// True when the regular file open on `fd` holds nothing but blanks and NUL
// bytes. Reads until the first other byte, which a real tool or script has
// at its start, however many NUL bytes come before it.
bool HoldsOnlyBlanks(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;  // unreadable here: left to the shell
    if (got == 0) return true;
    for (ssize_t i = 0; i < got; ++i) {
      if (!IsBlank(buffer[i])) return false;
    }
  }
}

}  // namespace

bool IsBlankTool(const std::string& path) {
  glob_t found;
  if (glob(path.c_str(), 0, nullptr, &found) != 0) {
    globfree(&found);
    return false;  // no such file: the shell finds nothing either
  }
  // Decided on the open file: a pipe is never waited on, and what is read is
  // what was checked to be a regular file.
  const int fd = open(found.gl_pathv[0], O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  globfree(&found);
  if (fd < 0) return false;
  struct stat info;
  const bool blank = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && HoldsOnlyBlanks(fd);
  close(fd);
  return blank;
}

int RunFlashTool(CLog& log, const FlashTool& tool) {
  const bool to_log = LogAcceptsAppends();
  const std::string command = to_log ? WithOutputToLog(tool.command) : tool.command;
  log << "Executing flash engine: " << (tool.log_redirections ? command : tool.command) << "\n";
  if (!to_log) std::cout << kLogWriteError << std::endl;

  if (!tool.make_runnable.empty()) (void)Commands().System(tool.make_runnable);
  const int exit_code =
      IsBlankTool(tool.path) ? kToolExitNotFound : ToolExitCode(Commands().System(command));
  log << "Flash Engine exit code: " << exit_code << "\n";
  return exit_code;
}

int RunFlashTool(CLog& log, const FlashTool& tool, const ExitCodeTable& table) {
  const ExitOutcome outcome = table.Map(RunFlashTool(log, tool));
  for (const std::string& message : outcome.messages) log << message;
  return outcome.result;
}
