#include "hba/VendorExtension.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hba/HbaLibrary.h"

ZeltfcGetAdapterAttributes2Func GetAdapterAttributes2Fn = nullptr;

namespace {

// One vendor's management library: its name (also the text its HBA API
// library path contains when the two are one library), the files it is
// looked for in, in order, and the message when none of them loads.
struct VendorLibrary {
  const char* name;
  const char* files[3];
  const char* unableToLoad;
};

constexpr VendorLibrary kQLogic = {
    "libqlsdm",
    {"/usr/lib/libqlsdm.so", "/usr/lib64/libqlsdm-x86_64.so", "/lib/cim/libqlsdm.so"},
    "unable to load qlsdm"};
constexpr VendorLibrary kEmulex = {
    "libemsdm",
    {"/usr/lib/libemsdm.so", "/usr/lib64/libemsdm.so", "/lib/cim/libemsdm.so"},
    "unable to load emsdm"};
constexpr VendorLibrary kBrocade = {
    "bfahbaapi",
    {"/usr/lib/bfahbaapi.so", "/usr/lib64/bfahbaapi.so", "/lib/cim/bfahbaapi.so"},
    "unable to load bfahbaapi"};

// The vendor is told by case-sensitive substrings of the adapter name,
// tested in this order; Brocade takes every other name.
const VendorLibrary& ChooseVendor(const char* adapterName) {
  if (std::strstr(adapterName, "qlogic") != nullptr) return kQLogic;
  if (std::strstr(adapterName, "Emulex") != nullptr) return kEmulex;
  return kBrocade;
}

constexpr const char* kExtensionSymbol = "ZELTFC_GetAdapterAttributes2";
// The low 16 bits of a loader handle: the vendor library's own handle.
constexpr HBA_UINT32 kVendorHandleMask = 0xFFFF;
// Size of the buffer a management library writes an adapter name into.
constexpr std::size_t kManagementNameSize = 1024;

bool SameWwn(const HBA_WWN& reported, const HBA_UINT8* nodeWWN) {
  return std::memcmp(reported.wwn, nodeWWN, kHbaWwnSize) == 0;
}

void CopyPciInfo(const AdapterAttributes2& record, HBA_UINT32* subsystemIds, HBA_UINT8* bus,
                 HBA_UINT8* function, HBA_UINT8* segment) {
  *subsystemIds = record.SubsystemIds;
  *bus = record.PciBus;
  *function = record.PciFunction;
  *segment = record.PciSegment;
}

void SetMessage(char* message, const char* text) {
  std::snprintf(message, kVendorMessageSize, "%s", text);
}

// The seven functions of a management library, in the order they are looked up.
struct ManagementFunctions {
  ZeltfcLoadLibraryFunc loadLibrary;
  ZeltfcGetNumberOfAdaptersFunc getNumberOfAdapters;
  ZeltfcGetAdapterNameFunc getAdapterName;
  ZeltfcOpenAdapterFunc openAdapter;
  ZeltfcGetAdapterAttributes2Func getAdapterAttributes2;
  ZeltfcCloseAdapterFunc closeAdapter;
  ZeltfcFreeLibraryFunc freeLibrary;
};

// The seven function names, in the order they are looked up; a missing one
// is named in the message.
constexpr const char* kManagementFunctionNames[] = {
    "ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName",
    "ZELTFC_OpenAdapter", kExtensionSymbol,            "ZELTFC_CloseAdapter",
    "ZELTFC_FreeLibrary",
};
constexpr std::size_t kManagementFunctionCount =
    sizeof kManagementFunctionNames / sizeof kManagementFunctionNames[0];

// Looks the seven functions up; on the first missing one names it in the
// message and returns false.
bool LookUpManagementFunctions(void* library, ManagementFunctions* functions, char* message) {
  void* found[kManagementFunctionCount] = {};
  for (std::size_t i = 0; i < kManagementFunctionCount; ++i) {
    found[i] = dlsym(library, kManagementFunctionNames[i]);
    if (found[i] == nullptr) {
      std::snprintf(message, kVendorMessageSize, "unable to dlsym for %s",
                    kManagementFunctionNames[i]);
      return false;
    }
  }
  functions->loadLibrary = reinterpret_cast<ZeltfcLoadLibraryFunc>(found[0]);
  functions->getNumberOfAdapters = reinterpret_cast<ZeltfcGetNumberOfAdaptersFunc>(found[1]);
  functions->getAdapterName = reinterpret_cast<ZeltfcGetAdapterNameFunc>(found[2]);
  functions->openAdapter = reinterpret_cast<ZeltfcOpenAdapterFunc>(found[3]);
  functions->getAdapterAttributes2 = reinterpret_cast<ZeltfcGetAdapterAttributes2Func>(found[4]);
  functions->closeAdapter = reinterpret_cast<ZeltfcCloseAdapterFunc>(found[5]);
  functions->freeLibrary = reinterpret_cast<ZeltfcFreeLibraryFunc>(found[6]);
  return true;
}

// Walks the management library's adapters for the node WWN. The library is
// loaded (ZELTFC_LoadLibrary succeeded); the caller frees and closes it.
int SearchAdapters(const ManagementFunctions& functions, const HBA_UINT8* nodeWWN,
                   HBA_UINT32* subsystemIds, HBA_UINT8* bus, HBA_UINT8* function,
                   HBA_UINT8* segment, char* message) {
  // The adapter looked for is one of the adapter table's, so the library
  // serves it among as many as the table holds; a larger count, up to
  // 2^32 - 1, would cost minutes per adapter to walk.
  const HBA_UINT32 count = std::min<HBA_UINT32>(functions.getNumberOfAdapters(), kHbaMaxAdapters);
  for (HBA_UINT32 index = 0; index < count; ++index) {
    char name[kManagementNameSize] = {};
    if (functions.getAdapterName(index, name) != HBA_STATUS_OK) {
      SetMessage(message, "fail to get adapter number");
      return kVendorNameReadFailed;
    }
    // A name without terminator is never read past the buffer, nor cut to
    // a name that could be another adapter's: it is taken as empty.
    if (std::memchr(name, '\0', sizeof name) == nullptr) name[0] = '\0';

    const HBA_HANDLE handle = functions.openAdapter(name);
    if (handle == 0) {
      SetMessage(message, "fail to open adapter");
      return kVendorOpenFailed;
    }

    AdapterAttributes2 record = {};
    const HBA_STATUS status = functions.getAdapterAttributes2(handle, &record);
    if (status != HBA_STATUS_OK) {
      functions.closeAdapter(handle);
      std::snprintf(message, kVendorMessageSize,
                    "fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x", handle,
                    status);
      return kVendorAttributeReadFailed;
    }

    const bool match = SameWwn(record.Attributes.NodeWWN, nodeWWN);
    if (match) CopyPciInfo(record, subsystemIds, bus, function, segment);
    functions.closeAdapter(handle);
    if (match) return kVendorPass;
  }
  SetMessage(message, "could not find WWNN match");
  return kVendorNoWwnMatch;
}

}  // namespace

const char* VendorLibraryName(const char* adapterName) { return ChooseVendor(adapterName).name; }

int FindVendorExtension(const char* adapterName, const char* libraryPath, void* libraryHandle,
                        char* message, HBA_UINT32* status) {
  if (std::strstr(libraryPath, VendorLibraryName(adapterName)) == nullptr) return 0;
  if (libraryHandle == nullptr) {
    *status = 1;
    SetMessage(message, "libHandle is NULL; cannot dlsym");
    return 1;
  }
  GetAdapterAttributes2Fn =
      reinterpret_cast<ZeltfcGetAdapterAttributes2Func>(dlsym(libraryHandle, kExtensionSymbol));
  if (GetAdapterAttributes2Fn == nullptr) {
    *status = 1;
    SetMessage(message, "unable to dlsym for ZELTFC_GetAdapterAttributes2");
  } else {
    *status = 0;
    SetMessage(message, "dlsym for ZELTFC_GetAdapterAttributes2 success!");
  }
  return 1;
}

int ReadPciInfoFromLoadedLibrary(const HBA_UINT8* nodeWWN, HBA_UINT32* subsystemIds,
                                 HBA_UINT8* bus, HBA_UINT8* function, HBA_UINT8* segment,
                                 char* message, HBA_HANDLE adapterHandle) {
  const HBA_HANDLE vendorHandle = adapterHandle & kVendorHandleMask;
  AdapterAttributes2 record = {};
  const HBA_STATUS status =
      GetAdapterAttributes2Fn == nullptr ? HBA_STATUS_ERROR_NOT_SUPPORTED
                                         : GetAdapterAttributes2Fn(vendorHandle, &record);
  if (status != HBA_STATUS_OK) {
    std::snprintf(message, kVendorMessageSize,
                  "fail to read adapter attribs: handle used is 0x%x: retStatus is 0x%x",
                  vendorHandle, status);
    return kVendorAttributeReadFailed;
  }
  if (SameWwn(record.Attributes.NodeWWN, nodeWWN)) {
    CopyPciInfo(record, subsystemIds, bus, function, segment);
    std::snprintf(message, kVendorMessageSize, "read adapter attribs Success! handle used is 0x%x",
                  vendorHandle);
  }
  return kVendorPass;
}

int ReadPciInfoFromVendorLibrary(const HBA_UINT8* nodeWWN, const char* adapterName,
                                 HBA_UINT32* subsystemIds, HBA_UINT8* bus, HBA_UINT8* function,
                                 HBA_UINT8* segment, char* message) {
  SetMessage(message, "pass");
  const VendorLibrary& vendor = ChooseVendor(adapterName);
  void* library = nullptr;
  for (const char* file : vendor.files) {
    library = dlopen(file, RTLD_LAZY);
    if (library != nullptr) break;
  }
  if (library == nullptr) {
    SetMessage(message, vendor.unableToLoad);
    return kVendorUnableToLoad;
  }

  ManagementFunctions functions = {};
  if (!LookUpManagementFunctions(library, &functions, message)) {
    dlclose(library);
    return kVendorMissingFunction;
  }
  if (functions.loadLibrary() != HBA_STATUS_OK) {
    dlclose(library);
    SetMessage(message, "fail to load library");
    return kVendorLoadLibraryFailed;
  }

  const int result =
      SearchAdapters(functions, nodeWWN, subsystemIds, bus, function, segment, message);
  functions.freeLibrary();
  dlclose(library);
  return result;
}
