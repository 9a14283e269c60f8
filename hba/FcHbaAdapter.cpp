/*
 * Models one Fibre Channel adapter, read through the HBA API and its vendor's library. Refresh
 * holds the adapter's mutex while it reads the name and opens the adapter by that name. It then
 * tidies and copies the attribute record and reads each port through the same handle. ReadPciInfo
 * then fills the subsystem word and PCI location, through a vendor extension when one is found or
 * otherwise through the vendor's management library with the HBA API libraries unloaded meanwhile.
 * Destroying any adapter unloads the HBA API libraries.
 */
#include "hba/FcHbaAdapter.h"

#include <cstdio>
#include <cstring>

#include "hba/HbaLibrary.h"
#include "hba/HbaText.h"
#include "hba/NormalizeSpaces.h"
#include "hba/VendorExtension.h"

namespace {

// What a text field holds until the HBA API filled it.
constexpr const char* kUndefinedText = "Undefined";
// Equal to kFcHbaGetOk and kFcHbaGetIncomplete, since the enumerator casts Refresh's result to
// that status.
constexpr int kRefreshOk = 0;
constexpr int kRefreshIncomplete = 1;

// Holds a mutex for the life of a scope, also when an allocation fails.
class MutexLock {
 public:
  // The destructor unlocks on every return path, so Refresh's early returns never leave the mutex
  // held.
  explicit MutexLock(pthread_mutex_t* mutex) : mutex_(mutex) { pthread_mutex_lock(mutex_); }
  ~MutexLock() { pthread_mutex_unlock(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// A text field as the library delivered it, never read past its width.
template <std::size_t Width>
std::string Text(const char (&field)[Width]) {
  return FieldText(field, Width);
}

// Ends a field within its width, so that the in-place tidying of
// NormalizeSpaces stays inside it even when the library left it open.
template <std::size_t Width>
char* Terminated(char (&field)[Width]) {
  // A field filled to its full width loses its last byte: with width 16, byte 15 becomes NUL.
  field[Width - 1] = '\0';
  return field;
}

}  // namespace

// Texts start as "Undefined" and numbers as zero, and a failed Refresh leaves those it never
// reached unchanged.
FcHbaAdapter::FcHbaAdapter()
    : Index(0),
      Name(kUndefinedText),
      Manufacturer(kUndefinedText),
      SerialNumber(kUndefinedText),
      Model(kUndefinedText),
      ModelDescription(kUndefinedText),
      NodeWWN{},
      NodeSymbolicName(kUndefinedText),
      HardwareVersion(kUndefinedText),
      DriverVersion(kUndefinedText),
      OptionROMVersion(kUndefinedText),
      FirmwareVersion(kUndefinedText),
      NumberOfPorts(0),
      DriverName(kUndefinedText),
      SubsystemIds(0),
      PciBus(0),
      PciFunction(0),
      PciSegment(0) {
  pthread_mutex_init(&Mutex, nullptr);
}

FcHbaAdapter::~FcHbaAdapter() {
  // Runs for every adapter, so releasing any one adapter unloads the libraries the others would
  // still use.
  HBA_FreeLibrary();
  pthread_mutex_destroy(&Mutex);
}

int FcHbaAdapter::Refresh() {
  MutexLock lock(&Mutex);

  char name[kHbaVendorNameBufferSize] = {};
  // Name is assigned only after a successful read, so a failure here keeps the former name.
  if (HBA_GetAdapterName(Index, name) != HBA_STATUS_OK) return kRefreshIncomplete;
  Name = name;

  const HBA_HANDLE handle = HBA_OpenAdapter(name);
  if (handle == 0) return kRefreshIncomplete;

  HBA_ADAPTERATTRIBUTES attributes = {};
  if (HBA_GetAdapterAttributes(handle, &attributes) != HBA_STATUS_OK) {
    HBA_CloseAdapter(handle);
    return kRefreshIncomplete;
  }

  // Cleared only once the attributes are in hand, so a failed open or attribute read keeps the
  // former ports.
  Ports.clear();
  // Must come before CopyAttributes so that the copied strings are already tidied.
  NormalizeAttributes(attributes);
  CopyAttributes(attributes);
  // Depends on CopyAttributes having set NumberOfPorts, which bounds the loop.
  const bool portsComplete = ReadPorts(handle);
  HBA_CloseAdapter(handle);
  return portsComplete ? kRefreshOk : kRefreshIncomplete;
}

void FcHbaAdapter::NormalizeAttributes(HBA_ADAPTERATTRIBUTES& attributes) {
  NormalizeSpaces(Terminated(attributes.SerialNumber));
  NormalizeSpaces(Terminated(attributes.ModelDescription));
  NormalizeSpaces(Terminated(attributes.Manufacturer));
  NormalizeSpaces(Terminated(attributes.HardwareVersion));
  NormalizeSpaces(Terminated(attributes.OptionROMVersion));
  NormalizeSpaces(Terminated(attributes.FirmwareVersion));
}

void FcHbaAdapter::CopyAttributes(const HBA_ADAPTERATTRIBUTES& attributes) {
  Manufacturer = Text(attributes.Manufacturer);
  SerialNumber = Text(attributes.SerialNumber);
  Model = Text(attributes.Model);
  ModelDescription = Text(attributes.ModelDescription);
  std::memcpy(NodeWWN, attributes.NodeWWN.wwn, sizeof NodeWWN);
  NodeSymbolicName = Text(attributes.NodeSymbolicName);
  HardwareVersion = Text(attributes.HardwareVersion);
  DriverVersion = Text(attributes.DriverVersion);
  OptionROMVersion = Text(attributes.OptionROMVersion);
  FirmwareVersion = Text(attributes.FirmwareVersion);
  NumberOfPorts = attributes.NumberOfPorts;
  DriverName = Text(attributes.DriverName);
  SubsystemIds = attributes.VendorSpecificID;
}

bool FcHbaAdapter::ReadPorts(HBA_HANDLE handle) {
  // Ports past the limit are not read, so the adapter is incomplete.
  bool complete = NumberOfPorts <= kFcHbaMaxPortsRead;
  // For example, a count of 100 leaves complete false and reads ports 0 to 63.
  const HBA_UINT32 readable = complete ? NumberOfPorts : kFcHbaMaxPortsRead;
  for (HBA_UINT32 index = 0; index < readable; ++index) {
    HBA_PORTATTRIBUTES attributes = {};
    if (HBA_GetAdapterPortAttributes(handle, index, &attributes) != HBA_STATUS_OK) {
      complete = false;
      // A port whose attributes cannot be read is left out of Ports, so port positions and
      // PortIndex can differ.
      continue;
    }
    FcHbaPort port;
    port.SetAttributes(attributes, index);

    HBA_PORTSTATISTICS statistics = {};
    if (HBA_GetPortStatistics(handle, index, &statistics) != HBA_STATUS_OK) {
      complete = false;
    } else {
      port.SetStatistics(statistics);
    }
    // A port whose statistics failed is still kept, with its counters as constructed.
    Ports.push_back(port);
  }
  return complete;
}

void FcHbaAdapter::ReadPciInfo() {
  // A local copy, so the later C-string calls read from storage the vendor calls cannot reassign.
  const std::string name = Name;
  HBA_UINT32 status = 0;
  char message[kVendorMessageSize] = {};
  char libraryPath[kHbaLibraryPathSize] = {};
  void* library = HbaLib_GetAdapterLibrary(Index, libraryPath);

  if (FindVendorExtension(name.c_str(), libraryPath, library, message, &status) != 0) {
    // A found extension that reported a nonzero status leaves the former subsystem word and PCI
    // location.
    if (status != 0) return;
    char openName[kHbaVendorNameBufferSize] = {};
    // Copies into a writable buffer of the library's name size for HBA_OpenAdapter, cutting a
    // longer name.
    std::snprintf(openName, sizeof openName, "%s", name.c_str());
    const HBA_HANDLE handle = HBA_OpenAdapter(openName);
    if (handle == 0) return;
    ReadPciInfoFromLoadedLibrary(NodeWWN, &SubsystemIds, &PciBus, &PciFunction, &PciSegment,
                                 message, handle);
    HBA_CloseAdapter(handle);
    return;
  }

  // The management library is opened on its own: the HBA API libraries are
  // unloaded around it and loaded again at their former table entries.
  HBA_FreeLibrary();
  // Runs only when no vendor extension was found for the adapter.
  ReadPciInfoFromVendorLibrary(NodeWWN, name.c_str(), &SubsystemIds, &PciBus, &PciFunction,
                               &PciSegment, message);
  HBA_LoadLibrary();
}

std::string FcHbaAdapter::GetNodeWWNText() const { return FormatWwn(NodeWWN); }
