#pragma once
// The program's entry point for one vendor component: constructs it, lets it
// parse the command line and runs it. `main` constructs the QLogic component
// through it; test drivers run the other vendors the same way.

#include <iostream>

#include "component/CBaseCmp.h"

// Returns the process exit code: 7 when the options are unusable, 3 after the
// usage was shown, otherwise the result of the run. The component is
// destroyed on every path before the code is returned.
template <typename Component>
int RunComponentMain(int argc, char** argv) {
  int exit_code;
  {
    Component component;
    const int parsed = component.ParseCommandLine(argc, argv);
    if (parsed == kParseFailed) {
      // Straight to the console, not through the log: shown also with /s.
      std::cout << "ERROR! : Failed to parse command line" << std::endl;
      exit_code = kExitFailure;
    } else if (parsed == kParseUsageShown) {
      exit_code = kExitNothingDone;
    } else {
      exit_code = component.Run();
    }
  }
  return exit_code;
}
