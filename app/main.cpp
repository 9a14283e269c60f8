// fchba-update: firmware update of the machine's Fibre Channel adapters.

#include <iostream>

#include "component/vendors/QLogicComp.h"

int main(int argc, char** argv) {
  int exit_code;
  {
    QLogicComp::CComponent component;
    const int parsed = component.ParseCommandLine(argc, argv);
    if (parsed == kParseFailed) {
      std::cout << "ERROR! : Failed to parse command line" << std::endl;
      exit_code = kExitFailure;
    } else if (parsed == kParseUsageShown) {
      exit_code = kExitNothingDone;
    } else {
      exit_code = component.Run();
    }
  }  // the component is destroyed on every path before the exit
  return exit_code;
}
