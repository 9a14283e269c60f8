// libFuzzer target for the reader of the HBA API library list (the format
// of /etc/hba.conf): the input becomes a list file of the target's own,
// which HbaLib_LoadLibraryFrom reads and loads exactly as HBA_LoadLibrary
// reads /etc/hba.conf; the adapters are then counted, every library is
// freed, the list is loaded once more and freed again.
//
// The list may name real libraries: the simulated vendor library is copied
// into the target's private directory under fixed names (kLibraries below),
// each with a description that makes it load, fail or report adapters, so
// that the seeds can reach every step of the loading. Any other path is
// tried too; outside that directory the loader finds nothing on a clean
// machine.
//
// Checks, beyond sanitizer reports, crashes, leaks and runs without end:
//   - the reader takes table entries from the first on, without gaps, never
//     more than the table holds; an entry with an empty path loaded nothing;
//   - every name and path it stored ends within its field, and a path holds
//     only the characters a path may keep;
//   - every status is one of the three, and every counted adapter names a
//     loaded library with a name (empty when unreadable) that ends within
//     its field;
//   - loading the list again after freeing it gives every entry its former
//     name, path and status.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzSandbox.h"
#include "hba/HbaLibrary.h"

namespace {

constexpr size_t kMaxInputBytes = 8192;
const char* const kListFile = "hba.conf";

// The simulated libraries of the private directory: file name and
// description (empty: none, a library without adapters).
struct SimulatedLibrary {
  const char* file;
  const char* description;
};
constexpr SimulatedLibrary kLibraries[] = {
    {"libvendor.so", ""},
    {"libtwo.so", "adapter qlogic-one\nadapter Emulex-two\n"},
    {"libwide.so", "count 300\nadapter one\n"},
    {"libnoload.so", "fail LoadLibrary\n"},
    {"libnoreg.so", "fail RegisterLibrary 5\n"},
    {"libnoversion.so", "missing GetVersion\n"},
    {"libzeroversion.so", "fail GetVersion\n"},
};
// A file that is no shared object at all.
const char* const kNotALibrary = "notalibrary.so";

bool IsPathCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '/';
}

template <size_t Width>
bool EndsWithin(const char (&field)[Width]) {
  return std::memchr(field, '\0', Width) != nullptr;
}

void CopyFile(const char* from, const std::string& to) {
  FILE* in = std::fopen(from, "rb");
  if (in == nullptr) fuzzsupport::Fail("cannot read the simulated vendor library");
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  std::fclose(in);
  fuzzsupport::WriteFileOrDie(to, reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size());
}

void WriteText(const std::string& path, const char* text) {
  fuzzsupport::WriteFileOrDie(path, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void ResetTables() {
  std::memset(HbaLibraryTable, 0, sizeof HbaLibraryTable);
  std::memset(HbaAdapterTable, 0, sizeof HbaAdapterTable);
  HbaAdapterCount = 0;
}

void CheckTables() {
  bool unused_seen = false;
  for (const HbaLibraryInfo& entry : HbaLibraryTable) {
    FUZZ_CHECK(EndsWithin(entry.name) && EndsWithin(entry.path));
    // A taken entry always has a name; its path may be empty (one the
    // filter emptied or that did not fit), and then nothing was loaded.
    const bool used = entry.name[0] != '\0';
    FUZZ_CHECK(!(used && unused_seen));
    unused_seen |= !used;
    for (const char* p = entry.path; *p != '\0'; ++p) FUZZ_CHECK(IsPathCharacter(*p));
    FUZZ_CHECK(entry.status == kHbaLibraryNeverLoaded || entry.status == kHbaLibraryLoaded ||
               entry.status == kHbaLibraryFailed);
    FUZZ_CHECK(used || entry.status == kHbaLibraryNeverLoaded);
    FUZZ_CHECK(entry.path[0] != '\0' || (entry.status == kHbaLibraryNeverLoaded &&
                                         entry.handle == nullptr));
  }

  const HBA_UINT32 count = HBA_GetNumberOfAdapters();
  FUZZ_CHECK(count == HbaAdapterCount && count <= kHbaMaxAdapters);
  for (HBA_UINT32 i = 0; i < count; ++i) {
    const HbaAdapterInfo& adapter = HbaAdapterTable[i];
    FUZZ_CHECK(EndsWithin(adapter.name));
    FUZZ_CHECK(adapter.library < kHbaMaxLibraries);
    FUZZ_CHECK(HbaLibraryTable[adapter.library].status == kHbaLibraryLoaded);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  const std::string directory = std::string(fuzzsupport::kWorkDirectory) + "/";
  for (const SimulatedLibrary& library : kLibraries) {
    CopyFile(FCHBA_SIM_HBAAPI_LIBRARY, directory + library.file);
    if (library.description[0] != '\0') {
      WriteText(directory + library.file + ".desc", library.description);
    }
  }
  WriteText(directory + kNotALibrary, "not a shared object\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  fuzzsupport::WriteFileOrDie(kListFile, data, size);
  ResetTables();
  FUZZ_CHECK(HbaLib_LoadLibraryFrom(kListFile) == HBA_STATUS_OK);
  CheckTables();

  // Unloading and loading the same list again, as the adapter object does
  // around a management library, puts every line back at its entry.
  HbaLibraryInfo first[kHbaMaxLibraries];
  std::memcpy(first, HbaLibraryTable, sizeof first);
  HBA_FreeLibrary();
  FUZZ_CHECK(HbaLib_LoadLibraryFrom(kListFile) == HBA_STATUS_OK);
  for (size_t i = 0; i < kHbaMaxLibraries; ++i) {
    FUZZ_CHECK(std::strcmp(first[i].name, HbaLibraryTable[i].name) == 0);
    FUZZ_CHECK(std::strcmp(first[i].path, HbaLibraryTable[i].path) == 0);
    FUZZ_CHECK(first[i].status == HbaLibraryTable[i].status);
  }
  CheckTables();
  HBA_FreeLibrary();
  ResetTables();
  return 0;
}
