#pragma once
// The adapter list: one fixed-size text record per Fibre Channel adapter,
// the one face the HBA access library shows the update component.

#include <vector>

// One adapter as the update component sees it. Every field is a
// NUL-terminated narrow text; a new record is all zero bytes.
struct FcHbaInfo {
  FcHbaInfo();
  ~FcHbaInfo() = default;

  char NodeWWN[256];           // "XX:XX:XX:XX:XX:XX:XX:XX", upper case
  char PortWWN[256];           // the first port's WWN, same form; empty without ports
  char PciIds[256];            // vendor and device id, "%.4x%.4x", or "N/A"
  char SubsystemIds[256];      // low, then high 16 bits of the subsystem word, "%.4x%.4x"
  char DriverVersion[512];
  char FirmwareVersion[256];
  char OptionROMVersion[256];
  char Model[256];
};

class FcHbaList {
 public:
  FcHbaList() = default;
  ~FcHbaList();
  FcHbaList(const FcHbaList&) = delete;
  FcHbaList& operator=(const FcHbaList&) = delete;

  // Enumerates the adapters and appends one record per adapter, in the
  // order of the HBA API's adapter table. Returns 1.
  int Collect();

  std::vector<FcHbaInfo*> Records;  // owned; deleted with the list
};
