#pragma once
// The common library of the SNIA HBA API: the vendor libraries listed in
// /etc/hba.conf, their adapters, and the standard HBA_ calls dispatched to
// the library that owns each adapter.
//
// Both tables are process-wide and unlocked: the program has one thread.
// An adapter handle carries its library's index in the high 16 bits and the
// vendor library's own handle in the low 16 bits; 0 is "no handle".

#include <cstddef>

#include "hba/HbaApiTypes.h"

// The library list the system reads.
inline constexpr const char* kHbaConfPath = "/etc/hba.conf";

// Table limits: the fixed widths the tables were laid out with.
constexpr std::size_t kHbaMaxLibraries = 32;
constexpr std::size_t kHbaMaxAdapters = 64;
constexpr std::size_t kHbaLibraryNameSize = 64;   // terminator included
constexpr std::size_t kHbaLibraryPathSize = 256;  // terminator included
constexpr std::size_t kHbaAdapterNameSize = 64;   // terminator included
// The standard's size of the buffer a vendor writes an adapter name into.
constexpr std::size_t kHbaVendorNameBufferSize = 256;

// Life of a library entry.
enum HbaLibraryStatus : HBA_UINT32 {
  kHbaLibraryNeverLoaded = 0,
  kHbaLibraryLoaded = 1,  // the only status in which a library is called
  kHbaLibraryFailed = 2,  // failed to load, or freed
};

struct HbaLibraryInfo {
  char name[kHbaLibraryNameSize];  // first field of the library's line
  char path[kHbaLibraryPathSize];  // the filtered path it was opened from
  void* handle;                    // dlopen result, null when that failed
  HBA_ENTRYPOINTS entryPoints;
  HBA_UINT32 status;               // an HbaLibraryStatus
};

struct HbaAdapterInfo {
  char name[kHbaAdapterNameSize];
  HBA_UINT32 library;  // index into HbaLibraryTable
};

extern HbaLibraryInfo HbaLibraryTable[kHbaMaxLibraries];
extern HbaAdapterInfo HbaAdapterTable[kHbaMaxAdapters];
extern HBA_UINT32 HbaAdapterCount;

extern "C" {
HBA_UINT32 HBA_GetVersion();
HBA_STATUS HBA_LoadLibrary();
HBA_STATUS HBA_FreeLibrary();
HBA_UINT32 HBA_GetNumberOfAdapters();
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName);
HBA_HANDLE HBA_OpenAdapter(char* adapterName);
void HBA_CloseAdapter(HBA_HANDLE handle);
HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                        HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                 HBA_PORTSTATISTICS* statistics);
HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                           HBA_UINT32 discoveredPortIndex,
                                           HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN,
                                      HBA_PORTATTRIBUTES* attributes);
HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                              void* response, HBA_UINT32 responseSize);
HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* count);
HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 wwnType, void* response,
                        HBA_UINT32* responseSize);
void HBA_RefreshInformation(HBA_HANDLE handle);
void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex);
HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding);
HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcpLun,
                               HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
                               HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcpLun,
                                void* response, HBA_UINT32 responseSize, void* sense,
                                HBA_UINT32 senseSize);
}

// HBA_LoadLibrary on the library list at `confPath`: the same reading of the
// list and loading of its libraries. The system itself reads only
// kHbaConfPath; this lets a test or a fuzz target hand the reader a file of
// its own without touching the machine's /etc.
HBA_STATUS HbaLib_LoadLibraryFrom(const char* confPath);

// Outside the standard: the loader handle of the library that serves the
// adapter at `adapterIndex`, with its path copied into `path`
// (kHbaLibraryPathSize bytes). An index that was never counted gives null
// and an empty path.
void* HbaLib_GetAdapterLibrary(HBA_UINT32 adapterIndex, char* path);

// Splits `handle` into library index and vendor handle. 0 when the library
// is loaded, HBA_STATUS_ERROR_INVALID_HANDLE for an index past the table,
// HBA_STATUS_ERROR for a library that is not loaded.
HBA_STATUS HbaLib_DecodeHandle(HBA_HANDLE handle, HBA_UINT32* library, HBA_UINT32* vendorHandle);
