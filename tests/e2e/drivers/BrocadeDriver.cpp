// Test-only program: the Brocade component run as `main` runs the QLogic one,
// on a simulated machine only (DriverMain.h). Built with the tests, never installed.

#include "component/vendors/BrocadeComp.h"
#include "tests/e2e/drivers/DriverMain.h"

int main(int argc, char** argv) {
  return RunDriver<BrocadeComp::CComponent>(argc, argv);
}
