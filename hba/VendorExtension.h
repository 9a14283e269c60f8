#pragma once
// The adapter vendors' management-library extension that reports what the
// standard's attributes lack: the subsystem-ID word and the PCI location.
//
// Two routes lead to it. When the adapter's own HBA API library is the
// vendor's management library, its ZELTFC_GetAdapterAttributes2 is used
// with the library's own handle (FindVendorExtension, then
// ReadPciInfoFromLoadedLibrary). Otherwise the management library is opened
// directly from its fixed paths and searched adapter by adapter for the
// node WWN (ReadPciInfoFromVendorLibrary). Either route writes its outputs
// only when an adapter with the same node WWN is found.

#include <cstddef>

#include "hba/HbaApiTypes.h"

// Size of the message buffer every operation here writes into.
constexpr std::size_t kVendorMessageSize = 256;

// The record ZELTFC_GetAdapterAttributes2 fills: the standard attributes,
// then the subsystem-ID word and the PCI location.
struct AdapterAttributes2 {
  HBA_ADAPTERATTRIBUTES Attributes;
  HBA_UINT32 SubsystemIds;  // low and high 16 bits: the two subsystem ids
  HBA_UINT8 PciBus;
  HBA_UINT8 PciFunction;
  HBA_UINT8 PciSegment;  // the PCI domain
  HBA_UINT8 Reserved[9];  // rest of the caller's buffer; never read
};
static_assert(sizeof(AdapterAttributes2) == 2208, "AdapterAttributes2 size");
static_assert(offsetof(AdapterAttributes2, SubsystemIds) == 2192, "SubsystemIds");
static_assert(offsetof(AdapterAttributes2, PciBus) == 2196, "PciBus");
static_assert(offsetof(AdapterAttributes2, PciFunction) == 2197, "PciFunction");
static_assert(offsetof(AdapterAttributes2, PciSegment) == 2198, "PciSegment");

extern "C" {
typedef HBA_STATUS (*ZeltfcLoadLibraryFunc)();
typedef HBA_UINT32 (*ZeltfcGetNumberOfAdaptersFunc)();
typedef HBA_STATUS (*ZeltfcGetAdapterNameFunc)(HBA_UINT32, char*);
typedef HBA_HANDLE (*ZeltfcOpenAdapterFunc)(char*);
typedef HBA_STATUS (*ZeltfcGetAdapterAttributes2Func)(HBA_HANDLE, AdapterAttributes2*);
typedef void (*ZeltfcCloseAdapterFunc)(HBA_HANDLE);
typedef HBA_STATUS (*ZeltfcFreeLibraryFunc)();
}

// The extension found by the last FindVendorExtension in an HBA API
// library (null when that library lacks it). It belongs to that library.
extern ZeltfcGetAdapterAttributes2Func GetAdapterAttributes2Fn;

// Results of ReadPciInfoFromVendorLibrary (and -3 of ReadPciInfoFromLoadedLibrary).
enum VendorLibraryResult : int {
  kVendorPass = 0,
  kVendorUnableToLoad = -1,
  kVendorMissingFunction = -2,
  kVendorAttributeReadFailed = -3,
  kVendorOpenFailed = -4,
  kVendorNameReadFailed = -5,
  kVendorNoWwnMatch = -6,
  kVendorLoadLibraryFailed = -7,
};

// The management library's name for an adapter: "libqlsdm" when the name
// contains "qlogic", else "libemsdm" when it contains "Emulex", else
// "bfahbaapi" (case counts).
const char* VendorLibraryName(const char* adapterName);

// 1 when `libraryPath` names the adapter vendor's management library, and
// then looks the extension up in `libraryHandle`: status 0 when found, 1
// when the handle is null or the symbol missing. 0 (nothing touched) when
// the path names some other library.
int FindVendorExtension(const char* adapterName, const char* libraryPath, void* libraryHandle,
                        char* message, HBA_UINT32* status);

// Reads the extension record of the adapter behind `adapterHandle` (a
// handle of the HBA API loader) through GetAdapterAttributes2Fn. 0, also
// when the node WWN differs (outputs untouched); -3 when the read fails.
int ReadPciInfoFromLoadedLibrary(const HBA_UINT8* nodeWWN, HBA_UINT32* subsystemIds,
                                 HBA_UINT8* bus, HBA_UINT8* function, HBA_UINT8* segment,
                                 char* message, HBA_HANDLE adapterHandle);

// Opens the vendor's management library, finds the adapter with `nodeWWN`
// and copies its subsystem word and PCI location. A VendorLibraryResult.
int ReadPciInfoFromVendorLibrary(const HBA_UINT8* nodeWWN, const char* adapterName,
                                 HBA_UINT32* subsystemIds, HBA_UINT8* bus, HBA_UINT8* function,
                                 HBA_UINT8* segment, char* message);
