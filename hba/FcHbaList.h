#pragma once
// The adapter list: one fixed-size text record per Fibre Channel adapter.

#include <vector>

// One adapter as the update component sees it. Every field is a
// NUL-terminated narrow text; a new record is all zero bytes.
struct FcHbaInfo {
  FcHbaInfo();
  ~FcHbaInfo() = default;

  char NodeWWN[256];
  char PortWWN[256];
  char PciIds[256];
  char SubsystemIds[256];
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

  // Enumerates the adapters and appends one record per adapter. Returns 1.
  int Collect();

  std::vector<FcHbaInfo*> Records;
};
