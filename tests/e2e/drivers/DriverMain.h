#pragma once
// The drivers' entry point: a vendor component run as the program's `main`
// runs the QLogic one, but only on a simulated machine. The component writes
// the fixed log path under /var, so a driver started by hand outside
// sim/machines/machine.sh refuses (exit 2) before anything is written.

#include <cstdio>
#include <string>

#include "component/ComponentMain.h"
#include "sim/machines/OnMachine.h"

// Status of a driver that was not started on a simulated machine; none of
// the component's own exit codes.
constexpr int kDriverRefused = 2;

template <class Component>
int RunDriver(int argc, char** argv) {
  std::string why;
  if (!simmachine::OnSimulatedMachine(&why)) {
    std::fprintf(stderr, "%s refuses to run: %s\n", argv[0], why.c_str());
    return kDriverRefused;
  }
  return RunComponentMain<Component>(argc, argv);
}
