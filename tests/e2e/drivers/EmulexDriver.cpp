// Test-only program: the Emulex component run as `main` runs the QLogic one,
// on a simulated machine only (DriverMain.h). Built with the tests, never installed.

#include "component/vendors/EmulexComp.h"
#include "tests/e2e/drivers/DriverMain.h"

int main(int argc, char** argv) {
  return RunDriver<EmulexComp::CComponent>(argc, argv);
}
