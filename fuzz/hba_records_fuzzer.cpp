// libFuzzer target for the copies the HBA access library makes of the
// records a vendor library fills: adapter names into the adapter table,
// the adapter attributes through NormalizeAttributes into the adapter
// object, the port attributes and counters into port objects, and the
// vendor extension's record into the adapter's PCI location.
//
// The vendor library is simulated in-process: its entry points (below) are
// registered in the library table as a loaded library would be, and they
// hand out records whose bytes come from the input, so fields arrive
// without a NUL, with bytes from 0x80 up, with any count and any handle.
// The library's path names all three vendors' management libraries, so
// that ReadPciInfo always takes the route through the extension of the
// adapter's own library, which this executable exports
// (ZELTFC_GetAdapterAttributes2); the route that opens the machine's
// management libraries and reloads /etc/hba.conf is never taken.
//
// Checks, beyond sanitizer reports, crashes, leaks and runs without end:
//   - every text the adapter and its ports keep stays within its field (the
//     tidied ones end before its last byte) and holds no NUL;
//   - the tidied texts hold no two spaces in a row;
//   - no more ports are kept than the adapter reports, each with its index;
//   - the subsystem word is the attribute record's or the extension's;
//   - a copied port keeps every field of its source.
#include <dlfcn.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSandbox.h"
#include "hba/FcHbaAdapter.h"
#include "hba/FcHbaPort.h"
#include "hba/HbaLibrary.h"
#include "hba/VendorExtension.h"
#include "tests/support/InProcessLibrary.h"

namespace {

// Enough for every record once and a few ports.
constexpr size_t kMaxInputBytes = 16384;
// Ports the simulated library describes; others repeat them.
constexpr size_t kMaxDescribedPorts = 4;
// Adapter names it describes; others repeat them.
constexpr size_t kMaxDescribedNames = 3;
// Status bytes from this value up fail the call with that status; the
// three quarters below succeed, so that reads mostly get through.
constexpr uint8_t kFirstFailingStatus = 0xC0;
// "XX:" per WWN byte, without the last colon.
constexpr size_t kWwnTextLength = 3 * kHbaWwnSize - 1;
// A path that names every vendor's management library (see above).
const char* const kLibraryPath = "/fuzz/libqlsdm_libemsdm_bfahbaapi.so";

// What the simulated library reports for the current input.
struct Script {
  HBA_UINT32 adapterCount = 0;
  std::vector<std::string> names;  // kHbaVendorNameBufferSize bytes each
  HBA_STATUS nameStatus = 0;
  HBA_HANDLE openHandle = 0;
  HBA_STATUS attributesStatus = 0;
  HBA_ADAPTERATTRIBUTES attributes = {};
  std::vector<HBA_PORTATTRIBUTES> ports;
  HBA_UINT32 portFailures = 0;  // bit (index % 32): that port's read fails
  HBA_PORTSTATISTICS statistics = {};
  HBA_UINT32 statisticsFailures = 0;
  HBA_STATUS extensionStatus = 0;
  AdapterAttributes2 extension = {};
};

Script g_script;

template <typename Record>
Record RecordFrom(FuzzedDataProvider& input) {
  Record record;
  std::memset(&record, 0, sizeof record);
  const std::vector<uint8_t> bytes = input.ConsumeBytes<uint8_t>(sizeof record);
  if (!bytes.empty()) std::memcpy(&record, bytes.data(), bytes.size());
  return record;
}

// A status that is mostly success (see kFirstFailingStatus).
HBA_STATUS StatusFrom(FuzzedDataProvider& input) {
  const uint8_t value = input.ConsumeIntegral<uint8_t>();
  return value < kFirstFailingStatus ? HBA_STATUS_OK : value;
}

HBA_UINT32 CountAdapters() { return g_script.adapterCount; }

HBA_STATUS AdapterName(HBA_UINT32 index, char* name) {
  if (g_script.names.empty()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
  const std::string& bytes = g_script.names[index % g_script.names.size()];
  std::memcpy(name, bytes.data(), kHbaVendorNameBufferSize);
  return g_script.nameStatus;
}

HBA_HANDLE OpenAdapter(char*) { return g_script.openHandle; }

HBA_STATUS AdapterAttributes(HBA_HANDLE, HBA_ADAPTERATTRIBUTES* attributes) {
  *attributes = g_script.attributes;
  return g_script.attributesStatus;
}

bool Fails(HBA_UINT32 failures, HBA_UINT32 index) {
  constexpr HBA_UINT32 kBits = 32;
  return ((failures >> (index % kBits)) & 1u) != 0;
}

HBA_STATUS PortAttributes(HBA_HANDLE, HBA_UINT32 index, HBA_PORTATTRIBUTES* attributes) {
  if (g_script.ports.empty() || Fails(g_script.portFailures, index)) return HBA_STATUS_ERROR;
  *attributes = g_script.ports[index % g_script.ports.size()];
  return HBA_STATUS_OK;
}

HBA_STATUS PortStatistics(HBA_HANDLE, HBA_UINT32 index, HBA_PORTSTATISTICS* statistics) {
  if (Fails(g_script.statisticsFailures, index)) return HBA_STATUS_ERROR;
  *statistics = g_script.statistics;
  return HBA_STATUS_OK;
}

void ReadScript(FuzzedDataProvider& input) {
  g_script = Script();
  g_script.adapterCount = input.ConsumeIntegral<HBA_UINT32>();
  const size_t nameCount = input.ConsumeIntegralInRange<size_t>(0, kMaxDescribedNames);
  for (size_t i = 0; i < nameCount; ++i) {
    std::string name = input.ConsumeBytesAsString(kHbaVendorNameBufferSize);
    name.resize(kHbaVendorNameBufferSize, input.ConsumeBool() ? '\0' : 'x');
    g_script.names.push_back(name);
  }
  g_script.nameStatus = StatusFrom(input);
  g_script.openHandle = input.ConsumeIntegral<HBA_HANDLE>();
  g_script.attributesStatus = StatusFrom(input);
  g_script.portFailures = input.ConsumeIntegral<HBA_UINT32>();
  g_script.statisticsFailures = input.ConsumeIntegral<HBA_UINT32>();
  g_script.extensionStatus = StatusFrom(input);
  const bool extensionSameWwn = input.ConsumeBool();
  g_script.attributes = RecordFrom<HBA_ADAPTERATTRIBUTES>(input);
  g_script.statistics = RecordFrom<HBA_PORTSTATISTICS>(input);
  g_script.extension = RecordFrom<AdapterAttributes2>(input);
  if (extensionSameWwn) g_script.extension.Attributes.NodeWWN = g_script.attributes.NodeWWN;
  const size_t portCount = input.ConsumeIntegralInRange<size_t>(0, kMaxDescribedPorts);
  for (size_t i = 0; i < portCount; ++i) {
    g_script.ports.push_back(RecordFrom<HBA_PORTATTRIBUTES>(input));
  }
}

// A text read from a field of `width` bytes: up to the field's NUL, or the
// whole field when the library left it without one.
bool Within(const std::string& text, size_t width) {
  return text.size() <= width && text.find('\0') == std::string::npos;
}

// A text that was tidied in place: ended within its field first.
bool TidiedWithin(const std::string& text, size_t width) {
  return Within(text, width - 1) && text.find("  ") == std::string::npos;
}

void CheckPort(const FcHbaPort& port, HBA_UINT32 numberOfPorts) {
  FUZZ_CHECK(port.GetPortIndex() < numberOfPorts);
  FUZZ_CHECK(Within(port.GetPortSymbolicName(), kHbaTextSize));
  FUZZ_CHECK(Within(port.GetOSDeviceName(), kHbaTextSize));
  FUZZ_CHECK(!port.GetStateText().empty() && !port.GetTypeText().empty());
  FUZZ_CHECK(!FcHbaPort::GetSpeedText(port.GetPortSpeed()).empty());
  FUZZ_CHECK(port.GetPortWWNText().size() == kWwnTextLength);

  const FcHbaPort copy(port);
  FUZZ_CHECK(std::memcmp(copy.GetPortWWN(), port.GetPortWWN(), kHbaWwnSize) == 0);
  FUZZ_CHECK(std::memcmp(copy.GetFabricName(), port.GetFabricName(), kHbaWwnSize) == 0);
  FUZZ_CHECK(copy.GetPortSymbolicName() == port.GetPortSymbolicName());
  FUZZ_CHECK(copy.GetOSDeviceName() == port.GetOSDeviceName());
  FUZZ_CHECK(std::memcmp(&copy.GetPortActiveFc4Types(), &port.GetPortActiveFc4Types(),
                         sizeof(HBA_FC4TYPES)) == 0);
  FUZZ_CHECK(copy.GetInvalidCRCCount() == port.GetInvalidCRCCount());
}

void CheckAdapter(const FcHbaAdapter& adapter, int refreshed) {
  FUZZ_CHECK(refreshed == 0 || refreshed == 1);
  FUZZ_CHECK(Within(adapter.GetName(), kHbaVendorNameBufferSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetManufacturer(), kHbaShortTextSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetSerialNumber(), kHbaShortTextSize));
  FUZZ_CHECK(Within(adapter.GetModel(), kHbaTextSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetModelDescription(), kHbaTextSize));
  FUZZ_CHECK(Within(adapter.GetNodeSymbolicName(), kHbaTextSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetHardwareVersion(), kHbaTextSize));
  FUZZ_CHECK(Within(adapter.GetDriverVersion(), kHbaTextSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetOptionROMVersion(), kHbaTextSize));
  FUZZ_CHECK(TidiedWithin(adapter.GetFirmwareVersion(), kHbaTextSize));
  FUZZ_CHECK(Within(adapter.GetDriverName(), kHbaTextSize));
  FUZZ_CHECK(adapter.GetNodeWWNText().size() == kWwnTextLength);

  FUZZ_CHECK(adapter.GetPorts().size() <= adapter.GetNumberOfPorts());
  for (const FcHbaPort& port : adapter.GetPorts()) CheckPort(port, adapter.GetNumberOfPorts());
}

}  // namespace

// The vendor extension of the simulated library, found by ReadPciInfo in
// this executable through the loader.
extern "C" __attribute__((visibility("default"))) HBA_STATUS ZELTFC_GetAdapterAttributes2(
    HBA_HANDLE, AdapterAttributes2* record) {
  *record = g_script.extension;
  return g_script.extensionStatus;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  FuzzedDataProvider input(data, size);
  const HBA_UINT32 index = input.ConsumeIntegralInRange<HBA_UINT32>(0, kHbaMaxAdapters);
  const bool nullLibraryHandle = input.ConsumeBool();
  ReadScript(input);

  // The main program's handle: dlsym finds the extension in it, and the
  // adapter's destructor (HBA_FreeLibrary) closes it again.
  void* self = dlopen(nullptr, RTLD_LAZY);
  testsupport::InstallInProcessLibrary({&CountAdapters, &AdapterName, &OpenAdapter,
                                        &AdapterAttributes, &PortAttributes, &PortStatistics},
                                       kLibraryPath, self);
  const HBA_UINT32 count = HBA_GetNumberOfAdapters();
  FUZZ_CHECK(count <= kHbaMaxAdapters && count == HbaAdapterCount);

  // Direct copies, as Refresh makes them, of records with any bytes.
  for (const HBA_PORTATTRIBUTES& record : g_script.ports) {
    FcHbaPort port;
    port.SetAttributes(record, 0);
    port.SetStatistics(g_script.statistics);
    CheckPort(port, 1);
  }

  FcHbaAdapter adapter;
  adapter.Index = index;
  const int refreshed = adapter.Refresh();
  const HBA_UINT32 attributeWord = adapter.GetSubsystemIds();
  // Only a counted adapter has a library path to tell the route by; the
  // enumerator never locates any other.
  if (index < count) {
    if (nullLibraryHandle) HbaLibraryTable[0].handle = nullptr;
    adapter.ReadPciInfo();
    HbaLibraryTable[0].handle = self;
  }
  CheckAdapter(adapter, refreshed);
  FUZZ_CHECK(adapter.GetSubsystemIds() == attributeWord ||
             adapter.GetSubsystemIds() == g_script.extension.SubsystemIds);
  return 0;
}
