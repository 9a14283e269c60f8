#include "hba/FcHbaList.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "hba/FcHbaAdapter.h"
#include "hba/FcHbaMRA.h"
#include "hba/SysfsPciLookup.h"

namespace {

constexpr std::uint32_t kSubsystemIdMask = 0xFFFF;
constexpr int kSubsystemHighShift = 16;
constexpr int kCollected = 1;

// Copies a text into a record field; the sources all fit, and a text that
// did not would be cut at the field rather than overrun it.
template <std::size_t Width>
void CopyField(char (&field)[Width], const std::string& text) {
  std::snprintf(field, Width, "%s", text.c_str());
}

FcHbaInfo* BuildRecord(const FcHbaAdapter& adapter) {
  FcHbaInfo* record = new FcHbaInfo();
  CopyField(record->NodeWWN, adapter.GetNodeWWNText());
  // An adapter without ports keeps an empty PortWWN.
  if (!adapter.GetPorts().empty()) {
    CopyField(record->PortWWN, adapter.GetPorts().front().GetPortWWNText());
  }
  CopyField(record->DriverVersion, adapter.GetDriverVersion());
  CopyField(record->OptionROMVersion, adapter.GetOptionROMVersion());
  CopyField(record->FirmwareVersion, adapter.GetFirmwareVersion());
  CopyField(record->Model, adapter.GetModel());

  const std::uint32_t word = adapter.GetSubsystemIds();
  const auto low = static_cast<std::uint16_t>(word & kSubsystemIdMask);
  const auto high = static_cast<std::uint16_t>(word >> kSubsystemHighShift);
  CopyField(record->PciIds, LookupPciIdsInSysfs(adapter.GetPciSegment(), adapter.GetPciBus(),
                                                adapter.GetPciFunction(), low, high));
  std::snprintf(record->SubsystemIds, sizeof record->SubsystemIds, "%.4x%.4x",
                static_cast<unsigned>(low), static_cast<unsigned>(high));
  return record;
}

}  // namespace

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

int FcHbaList::Collect() {
  // Every adapter is obtained before any record is built.
  std::vector<std::unique_ptr<FcHbaAdapter>> adapters;
  {
    FcHbaMRA enumerator;
    HBA_UINT32 status = kFcHbaGetOk;
    FcHbaAdapter* adapter = enumerator.GetFirstAdapter(&status);
    while (adapter != nullptr) {
      if (status != kFcHbaGetOk) std::printf("MRA get returned failed status!\n");
      adapters.emplace_back(adapter);
      adapter = enumerator.GetNextAdapter(adapter, &status);
    }
  }

  for (const std::unique_ptr<FcHbaAdapter>& adapter : adapters) {
    Records.push_back(BuildRecord(*adapter));
  }
  // Releasing the adapters unloads the HBA API libraries: the records hold
  // copies of everything the component reads.
  return kCollected;
}
