#pragma once
// Running a vendor's flash tool, the same way for every vendor: the command
// is logged, the tool runs with its output streams 1, 2 and 3 appended to
// the component log, its exit code is logged and mapped by the vendor's
// table.

#include <string>

#include "component/CLog.h"
#include "component/ExitCodeTable.h"

// One flash run of a vendor tool.
struct FlashTool {
  // The tool's file as the shell names it; a shell pattern names the first
  // file it matches, as the shell runs that one.
  std::string path;
  // The command line, without redirections. One blank joins it to the
  // redirections, unless it already ends in one.
  std::string command;
  // A shell command run just before the tool (making it executable), or
  // empty; its status is not examined.
  std::string make_runnable;
  // Whether the logged command shows the redirections it runs with.
  bool log_redirections = false;
};

// The command with the redirections of the tool's output into the log.
std::string WithOutputToLog(const std::string& command);

// True when the component log can be opened for appending, as the shell's
// ">>" opens it (and creates it when missing).
bool LogAcceptsAppends();

// True when `path` (a shell pattern: its first match) is a regular file that
// holds nothing but blanks (spaces, tabs, line ends) and NUL bytes, or
// nothing at all. Such a tool, a truncated, blanked or zeroed copy, would
// run as an empty shell script and "succeed" without doing anything.
bool IsBlankTool(const std::string& path);

// Runs the tool and returns its exit code (ToolExitCode):
//  1. When the log cannot be appended to, the shell would refuse the
//     redirections and never start the tool, and its own status would be
//     read as the tool's: the tool then runs without them (its output
//     reaches the console), after the log's error line on the console.
//  2. Logs "Executing flash engine: ", the command and "\n".
//  3. Runs make_runnable, then the tool; a tool file that holds nothing but
//     blanks and NUL bytes, or nothing at all (IsBlankTool), is not run and
//     gives kToolExitNotFound, as a missing one does.
//  4. Logs "Flash Engine exit code: ", the code and "\n".
int RunFlashTool(CLog& log, const FlashTool& tool);

// RunFlashTool, then the messages of the code's row in `table`, logged in
// order; returns the row's result.
int RunFlashTool(CLog& log, const FlashTool& tool, const ExitCodeTable& table);
