#include "component/ToolRunner.h"

#include <glob.h>
#include <sys/stat.h>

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

bool IsEmptyTool(const std::string& path) {
  glob_t found;
  if (glob(path.c_str(), 0, nullptr, &found) != 0) {
    globfree(&found);
    return false;  // no such file: the shell finds nothing either
  }
  struct stat info;
  const bool empty = stat(found.gl_pathv[0], &info) == 0 && S_ISREG(info.st_mode) &&
                     info.st_size == 0;
  globfree(&found);
  return empty;
}

int RunFlashTool(CLog& log, const FlashTool& tool) {
  const bool to_log = LogAcceptsAppends();
  const std::string command = to_log ? WithOutputToLog(tool.command) : tool.command;
  log << "Executing flash engine: " << (tool.log_redirections ? command : tool.command) << "\n";
  if (!to_log) std::cout << kLogWriteError << std::endl;

  if (!tool.make_runnable.empty()) (void)Commands().System(tool.make_runnable);
  const int exit_code =
      IsEmptyTool(tool.path) ? kToolExitNotFound : ToolExitCode(Commands().System(command));
  log << "Flash Engine exit code: " << exit_code << "\n";
  return exit_code;
}

int RunFlashTool(CLog& log, const FlashTool& tool, const ExitCodeTable& table) {
  const ExitOutcome outcome = table.Map(RunFlashTool(log, tool));
  for (const std::string& message : outcome.messages) log << message;
  return outcome.result;
}
