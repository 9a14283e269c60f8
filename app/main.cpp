// fchba-update: firmware update of the machine's Fibre Channel adapters.

#include "component/ComponentMain.h"
#include "component/vendors/QLogicComp.h"

int main(int argc, char** argv) {
  return RunComponentMain<QLogicComp::CComponent>(argc, argv);
}
