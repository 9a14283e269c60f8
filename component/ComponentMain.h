#pragma once
// The program's entry point for one vendor component: constructs it, lets it
// parse the command line and runs it. `main` constructs the QLogic component
// through it; test drivers run the other vendors the same way.

#include <iostream>
#include <new>
#include <stdexcept>

#include "component/CBaseCmp.h"

// The last lines of a run that an exception ended. They are written without
// allocating (the heap may be exhausted) and never throw.
extern const char* const kOutOfMemoryMessage;
extern const char* const kUnexpectedFailureMessage;
// Appends `line` to the component log and, when `echo`, shows it on the
// console; a line that does not reach the log says so on the console, as
// every log write does.
void LogRunEndingFailure(const char* line, bool echo) noexcept;

// Returns the process exit code: 7 when the options are unusable, 3 after the
// usage was shown, otherwise the result of the run. The component is
// destroyed on every path before the code is returned. No exception ends the
// process: exhausted memory anywhere (the component's construction, the
// options, the run) ends it with exit code 7 and a log line that says so,
// written after the component and its memory are gone.
template <typename Component>
int RunComponentMain(int argc, char** argv) {
  bool echo = true;
  const char* failure = nullptr;
  try {
    Component component;
    const int parsed = component.ParseCommandLine(argc, argv);
    echo = !component.IsSilent();
    if (parsed == kParseFailed) {
      // Straight to the console, not through the log: shown also with /s.
      std::cout << "ERROR! : Failed to parse command line" << std::endl;
      return kExitFailure;
    }
    if (parsed == kParseUsageShown) return kExitNothingDone;
    return component.Run();
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemoryMessage;
  } catch (const std::length_error&) {
    // A size beyond what any allocation could give.
    failure = kOutOfMemoryMessage;
  } catch (...) {
    failure = kUnexpectedFailureMessage;
  }
  LogRunEndingFailure(failure, echo);
  return kExitFailure;
}
