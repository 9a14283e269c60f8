#pragma once
// A vendor HBA API library simulated inside the test process: its entry
// points are registered at entry 0 of the library table, loaded, as
// HBA_LoadLibrary leaves a real library. For tests and fuzz targets that
// drive the HBA access library with records of their own, without a loader
// or a machine. Header-only, so that fuzz targets need no test library.

#include <cstdio>
#include <cstring>

#include "hba/HbaLibrary.h"

namespace testsupport {

// The entry points that reading an adapter calls and that a test steers.
struct InProcessLibrary {
  HBAGetNumberOfAdaptersFunc getNumberOfAdapters;
  HBAGetAdapterNameFunc getAdapterName;
  HBAOpenAdapterFunc openAdapter;
  HBAGetAdapterAttributesFunc getAdapterAttributes;
  HBAGetAdapterPortAttributesFunc getAdapterPortAttributes;
  HBAGetPortStatisticsFunc getPortStatistics;
};

namespace inprocess {
inline HBA_UINT32 Version() { return 1; }
inline HBA_STATUS Succeed() { return HBA_STATUS_OK; }
inline void Close(HBA_HANDLE) {}
}  // namespace inprocess

// Empties both tables and installs `library` at entry 0 with `path` and the
// loader handle `handle`, which HBA_FreeLibrary (and so the destructor of
// every adapter object) closes: the main program's, dlopen(nullptr), serves.
// GetVersion, LoadLibrary, FreeLibrary and CloseAdapter succeed and do
// nothing.
inline void InstallInProcessLibrary(const InProcessLibrary& library, const char* path,
                                    void* handle) {
  std::memset(HbaLibraryTable, 0, sizeof HbaLibraryTable);
  std::memset(HbaAdapterTable, 0, sizeof HbaAdapterTable);
  HbaAdapterCount = 0;
  HbaLibraryInfo& entry = HbaLibraryTable[0];
  std::snprintf(entry.name, sizeof entry.name, "%s", "in-process");
  std::snprintf(entry.path, sizeof entry.path, "%s", path);
  entry.handle = handle;
  HBA_ENTRYPOINTS& e = entry.entryPoints;
  e.GetVersionHandler = &inprocess::Version;
  e.LoadLibraryHandler = &inprocess::Succeed;
  e.FreeLibraryHandler = &inprocess::Succeed;
  e.CloseAdapterHandler = &inprocess::Close;
  e.GetNumberOfAdaptersHandler = library.getNumberOfAdapters;
  e.GetAdapterNameHandler = library.getAdapterName;
  e.OpenAdapterHandler = library.openAdapter;
  e.GetAdapterAttributesHandler = library.getAdapterAttributes;
  e.GetAdapterPortAttributesHandler = library.getAdapterPortAttributes;
  e.GetPortStatisticsHandler = library.getPortStatistics;
  entry.status = kHbaLibraryLoaded;
}

}  // namespace testsupport
