// Test-only program: the Brocade component run as `main` runs the QLogic one.
// Built with the tests, never installed.

#include "component/ComponentMain.h"
#include "component/vendors/BrocadeComp.h"

int main(int argc, char** argv) {
  return RunComponentMain<BrocadeComp::CComponent>(argc, argv);
}
