// The common library of the SNIA HBA API.
//
// HBA_LoadLibrary reads /etc/hba.conf, one library a line ("name<TAB>path",
// or "name path" when the line has no TAB), opens each library, has it
// register its entry points and calls its LoadLibrary. HBA_GetNumberOfAdapters
// rebuilds the adapter table from every loaded library in table order. The
// HBA_ dispatchers decode the handle, find the owning library and call its
// entry point with the vendor's own handle.
//
// Every accepted line takes the next library entry, also when its library
// cannot be loaded, so that a library keeps its entry (and with it the
// library index of its handles) whatever the lines before it hold. Every
// adapter a library reports takes the next adapter entry, also when its
// name cannot be read.
//
// Limits: the tables and their fields have fixed widths. A line past the
// 32nd library and an adapter past the 64th are refused. A path or an
// adapter name that does not fit its field is not cut, because a cut one
// would name something else: the path is stored empty and loads nothing,
// the adapter is listed without a name. A library name, which only labels
// the entry, is cut.

#include "hba/HbaLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

HbaLibraryInfo HbaLibraryTable[kHbaMaxLibraries];
HbaAdapterInfo HbaAdapterTable[kHbaMaxAdapters];
HBA_UINT32 HbaAdapterCount = 0;

namespace {

// The version of the standard this library implements.
constexpr HBA_UINT32 kHbaApiVersion = 1;
// Bits of a handle that carry the vendor library's own handle; the library
// index sits above them.
constexpr HBA_UINT32 kVendorHandleMask = 0xFFFF;
constexpr int kLibraryIndexShift = 16;

// A character that may appear in a library path; the path ends before the
// first other character (blank, hyphen, carriage return, any byte >= 0x80).
bool IsPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '/';
}

// Copies `text` into a fixed field, cut to fit, always terminated.
template <std::size_t Width>
void CopyText(char (&field)[Width], const char* text) {
  const std::size_t length = strnlen(text, Width - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// Opens the library of one table entry, has it register its entry points
// and moves the entry's status.
void LoadLibraryEntry(HbaLibraryInfo& entry) {
  // An empty path names no library; the loader would hand back the program
  // itself for it.
  entry.handle = entry.path[0] == '\0' ? nullptr : dlopen(entry.path, RTLD_LAZY);
  if (entry.handle == nullptr) return;

  auto registerLibrary =
      reinterpret_cast<HBARegisterLibraryFunc>(dlsym(entry.handle, "HBA_RegisterLibrary"));
  if (registerLibrary == nullptr) return;

  // A library that registers only some entry points must not inherit the
  // ones a former library left at this entry.
  std::memset(&entry.entryPoints, 0, sizeof entry.entryPoints);
  if (registerLibrary(&entry.entryPoints) != HBA_STATUS_OK) {
    entry.status = kHbaLibraryFailed;
    return;
  }

  if (entry.entryPoints.GetVersionHandler == nullptr) return;
  if (entry.entryPoints.GetVersionHandler() == 0) {
    entry.status = kHbaLibraryFailed;
    return;
  }

  if (entry.entryPoints.LoadLibraryHandler == nullptr) return;
  entry.status = entry.entryPoints.LoadLibraryHandler() == HBA_STATUS_OK ? kHbaLibraryLoaded
                                                                           : kHbaLibraryFailed;
}

// Parses one line of the library list. For a line that takes a table
// entry `name` and `path` point into `line` (which is changed) and true is
// returned. The path is filtered after that test: one that the filter
// empties (a leading hyphen, say) still takes its entry.
bool ParseLibraryLine(char* line, char** name, char** path) {
  if (line[0] == '#' || line[0] == '\n') return false;
  line[std::strcspn(line, "\n")] = '\0';

  char* separator = std::strchr(line, '\t');
  if (separator == nullptr) separator = std::strchr(line, ' ');
  if (separator == nullptr || separator == line) return false;
  *separator = '\0';

  char* start = separator + 1;
  while (*start == ' ' || *start == '\t') ++start;
  if (*start == '\0') return false;
  char* end = start;
  while (IsPathCharacter(*end)) ++end;
  *end = '\0';

  *name = line;
  *path = start;
  return true;
}

const HbaLibraryInfo* LibraryOfHandle(HBA_HANDLE handle, HBA_UINT32* vendorHandle,
                                      HBA_STATUS* status) {
  HBA_UINT32 library = 0;
  *status = HbaLib_DecodeHandle(handle, &library, vendorHandle);
  return *status == HBA_STATUS_OK ? &HbaLibraryTable[library] : nullptr;
}

// Calls the entry point `member` of the handle's library with the vendor
// handle and `args`; a decoding failure or a missing entry point is
// returned without calling anything.
template <typename Func, typename... Args>
HBA_STATUS Dispatch(HBA_HANDLE handle, Func HBA_ENTRYPOINTS::*member, Args... args) {
  HBA_UINT32 vendorHandle = 0;
  HBA_STATUS status = HBA_STATUS_OK;
  const HbaLibraryInfo* library = LibraryOfHandle(handle, &vendorHandle, &status);
  if (library == nullptr) return status;
  Func entry = library->entryPoints.*member;
  if (entry == nullptr) return HBA_STATUS_ERROR_NOT_SUPPORTED;
  return entry(vendorHandle, args...);
}

// The same for the entry points that return nothing.
template <typename Func, typename... Args>
void DispatchVoid(HBA_HANDLE handle, Func HBA_ENTRYPOINTS::*member, Args... args) {
  HBA_UINT32 vendorHandle = 0;
  HBA_STATUS status = HBA_STATUS_OK;
  const HbaLibraryInfo* library = LibraryOfHandle(handle, &vendorHandle, &status);
  if (library == nullptr) return;
  Func entry = library->entryPoints.*member;
  if (entry != nullptr) entry(vendorHandle, args...);
}

bool IsCallable(const HbaLibraryInfo& library) { return library.status == kHbaLibraryLoaded; }

// Opens the library list for reading when it is a regular file; null
// otherwise. A pipe would block the run until some writer came, and a
// device such as /dev/zero would grow one endless line until memory ran
// out; neither is a list. The open does not wait, so a pipe is refused
// before anything reads it.
FILE* OpenLibraryList(const char* path) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "r");
  if (file == nullptr) close(fd);
  return file;
}

}  // namespace

HBA_UINT32 HBA_GetVersion() { return kHbaApiVersion; }

HBA_STATUS HBA_LoadLibrary() { return HbaLib_LoadLibraryFrom(kHbaConfPath); }

HBA_STATUS HbaLib_LoadLibraryFrom(const char* confPath) {
  FILE* file = OpenLibraryList(confPath);
  if (file == nullptr) return HBA_STATUS_ERROR;

  // Whole lines are read, however long: a piece of an over-long line (a
  // comment's tail, say) must never pass for a library line of its own.
  char* line = nullptr;
  size_t capacity = 0;
  size_t next = 0;
  while (next < kHbaMaxLibraries && getline(&line, &capacity, file) != -1) {
    char* name = nullptr;
    char* path = nullptr;
    if (!ParseLibraryLine(line, &name, &path)) continue;

    HbaLibraryInfo& entry = HbaLibraryTable[next++];
    CopyText(entry.name, name);
    CopyText(entry.path, std::strlen(path) < sizeof entry.path ? path : "");
    LoadLibraryEntry(entry);
  }
  std::free(line);
  std::fclose(file);
  return HBA_STATUS_OK;
}

HBA_STATUS HBA_FreeLibrary() {
  for (HbaLibraryInfo& library : HbaLibraryTable) {
    if (!IsCallable(library)) continue;
    if (library.entryPoints.FreeLibraryHandler != nullptr) library.entryPoints.FreeLibraryHandler();
    dlclose(library.handle);
    library.status = kHbaLibraryFailed;
  }
  return HBA_STATUS_OK;
}

HBA_UINT32 HBA_GetNumberOfAdapters() {
  HbaAdapterCount = 0;
  for (HBA_UINT32 index = 0; index < kHbaMaxLibraries; ++index) {
    const HbaLibraryInfo& library = HbaLibraryTable[index];
    const HBA_ENTRYPOINTS& entry = library.entryPoints;
    if (!IsCallable(library) || entry.GetNumberOfAdaptersHandler == nullptr ||
        entry.GetAdapterNameHandler == nullptr) {
      continue;
    }
    // A library can never place more adapters than the table holds, so a
    // count beyond it is nonsense we do not walk.
    const HBA_UINT32 reported = entry.GetNumberOfAdaptersHandler();
    for (HBA_UINT32 position = 0; position < reported; ++position) {
      if (HbaAdapterCount == kHbaMaxAdapters) return HbaAdapterCount;
      HbaAdapterInfo& adapter = HbaAdapterTable[HbaAdapterCount++];
      adapter.library = index;
      // An adapter whose name cannot be read, does not end within the
      // buffer or does not fit the table is still counted, under an empty
      // name: its index stays its own, the enumeration reports it as
      // incomplete, and no open can reach it by a name that was never
      // read or is cut.
      char name[kHbaVendorNameBufferSize] = {};
      const bool fits = entry.GetAdapterNameHandler(position, name) == HBA_STATUS_OK &&
                        strnlen(name, sizeof name) < sizeof adapter.name;
      CopyText(adapter.name, fits ? name : "");
    }
  }
  return HbaAdapterCount;
}

HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterIndex, char* adapterName) {
  if (adapterIndex >= HbaAdapterCount) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
  std::strcpy(adapterName, HbaAdapterTable[adapterIndex].name);
  return HBA_STATUS_OK;
}

HBA_HANDLE HBA_OpenAdapter(char* adapterName) {
  // The empty name is the one an adapter gets whose name could not be read:
  // it names no adapter the vendor library could open.
  if (adapterName == nullptr || adapterName[0] == '\0') return 0;
  for (HBA_UINT32 index = 0; index < HbaAdapterCount; ++index) {
    const HbaAdapterInfo& adapter = HbaAdapterTable[index];
    if (std::strcmp(adapter.name, adapterName) != 0) continue;

    const HbaLibraryInfo& library = HbaLibraryTable[adapter.library];
    if (!IsCallable(library) || library.entryPoints.OpenAdapterHandler == nullptr) return 0;
    HBA_HANDLE vendorHandle = library.entryPoints.OpenAdapterHandler(adapterName);
    if (vendorHandle == 0) return 0;
    // The packed handle keeps 16 bits of it; a wider one would later
    // address some other adapter of the library.
    if ((vendorHandle & ~kVendorHandleMask) != 0) {
      if (library.entryPoints.CloseAdapterHandler != nullptr) {
        library.entryPoints.CloseAdapterHandler(vendorHandle);
      }
      return 0;
    }
    return (adapter.library << kLibraryIndexShift) | vendorHandle;
  }
  return 0;
}

HBA_STATUS HbaLib_DecodeHandle(HBA_HANDLE handle, HBA_UINT32* library, HBA_UINT32* vendorHandle) {
  *library = handle >> kLibraryIndexShift;
  if (*library >= kHbaMaxLibraries) return HBA_STATUS_ERROR_INVALID_HANDLE;
  if (!IsCallable(HbaLibraryTable[*library])) return HBA_STATUS_ERROR;
  *vendorHandle = handle & kVendorHandleMask;
  return HBA_STATUS_OK;
}

void* HbaLib_GetAdapterLibrary(HBA_UINT32 adapterIndex, char* path) {
  if (adapterIndex >= HbaAdapterCount) {
    path[0] = '\0';
    return nullptr;
  }
  const HbaLibraryInfo& library = HbaLibraryTable[HbaAdapterTable[adapterIndex].library];
  std::memcpy(path, library.path, sizeof library.path);
  return library.handle;
}

void HBA_CloseAdapter(HBA_HANDLE handle) {
  DispatchVoid(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler);
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, attributes);
}

HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                        HBA_PORTATTRIBUTES* attributes) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, portIndex,
                  attributes);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                 HBA_PORTSTATISTICS* statistics) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, portIndex, statistics);
}

HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex,
                                           HBA_UINT32 discoveredPortIndex,
                                           HBA_PORTATTRIBUTES* attributes) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, portIndex,
                  discoveredPortIndex, attributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN portWWN,
                                      HBA_PORTATTRIBUTES* attributes) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, portWWN, attributes);
}

HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                              void* response, HBA_UINT32 responseSize) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, request, requestSize,
                  response, responseSize);
}

HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* events, HBA_UINT32* count) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, events, count);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, info);
}

HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_UINT32 wwnType, void* response,
                        HBA_UINT32* responseSize) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, wwnType, response,
                  responseSize);
}

void HBA_RefreshInformation(HBA_HANDLE handle) {
  DispatchVoid(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portIndex) {
  DispatchVoid(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, portIndex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, mapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcpLun,
                               HBA_UINT8 evpd, HBA_UINT32 pageCode, void* response,
                               HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, portWWN, fcpLun, evpd, pageCode,
                  response, responseSize, sense, senseSize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* response,
                              HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, portWWN, response, responseSize,
                  sense, senseSize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcpLun,
                                void* response, HBA_UINT32 responseSize, void* sense,
                                HBA_UINT32 senseSize) {
  return Dispatch(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, portWWN, fcpLun, response,
                  responseSize, sense, senseSize);
}
