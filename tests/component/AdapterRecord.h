#pragma once
// An adapter record as the HBA access library hands it to the component,
// with the fields the vendor components read; the other fields stay empty.

#include <cstring>

#include "hba/FcHbaList.h"

// Owned by the caller, or by the adapter list it is pushed to.
inline FcHbaInfo* NewAdapterRecord(const char* pci_ids, const char* subsystem_ids,
                                   const char* port_wwn, const char* option_rom) {
  FcHbaInfo* record = new FcHbaInfo();
  std::strncpy(record->PciIds, pci_ids, sizeof record->PciIds - 1);
  std::strncpy(record->SubsystemIds, subsystem_ids, sizeof record->SubsystemIds - 1);
  std::strncpy(record->PortWWN, port_wwn, sizeof record->PortWWN - 1);
  std::strncpy(record->OptionROMVersion, option_rom, sizeof record->OptionROMVersion - 1);
  return record;
}
