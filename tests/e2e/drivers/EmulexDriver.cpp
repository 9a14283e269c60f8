// Test-only program: the Emulex component run as `main` runs the QLogic one.
// Built with the tests, never installed.

#include "component/ComponentMain.h"
#include "component/vendors/EmulexComp.h"

int main(int argc, char** argv) {
  return RunComponentMain<EmulexComp::CComponent>(argc, argv);
}
