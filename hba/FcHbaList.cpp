#include "hba/FcHbaList.h"

#include <cstring>

FcHbaInfo::FcHbaInfo() {
  std::memset(NodeWWN, 0, sizeof NodeWWN);
  std::memset(PortWWN, 0, sizeof PortWWN);
  std::memset(PciIds, 0, sizeof PciIds);
  std::memset(SubsystemIds, 0, sizeof SubsystemIds);
  std::memset(DriverVersion, 0, sizeof DriverVersion);
  std::memset(FirmwareVersion, 0, sizeof FirmwareVersion);
  std::memset(OptionROMVersion, 0, sizeof OptionROMVersion);
  std::memset(Model, 0, sizeof Model);
}

FcHbaList::~FcHbaList() {
  for (FcHbaInfo* record : Records) delete record;
}

// Placeholder until the HBA API enumeration exists: a machine without adapters.
int FcHbaList::Collect() { return 1; }
