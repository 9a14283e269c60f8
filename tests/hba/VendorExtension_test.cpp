/*
 * Tests the two routes to an adapter's PCI ids and location. The loaded route finds
 * ZELTFC_GetAdapterAttributes2 in an HBA API library already loaded through hba.conf, then calls
 * it with the library's own adapter handle. The direct route loads the vendor's management library
 * itself, walks its adapters by name until a node WWN matches, and frees the library again. Each
 * simulated library logs its calls, so call order is checked as well as results.
 */
#include "hba/VendorExtension.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hba/HbaLibrary.h"
#include "tests/hba/SimMachine.h"

namespace {

// Equals the nodewwn 20:00:00:1b:32:0a:0b:0c of qlogic-A and of m1; kWwnUnknown matches no
// adapter.
const HBA_UINT8 kWwnA[8] = {0x20, 0x00, 0x00, 0x1B, 0x32, 0x0A, 0x0B, 0x0C};
const HBA_UINT8 kWwnUnknown[8] = {0x50, 0, 0, 0, 0, 0, 0, 0x99};

// Where the direct route finds its outputs, preset so that a change shows.
struct PciInfo {
  // 7 appears in no description, so an output still holding 7 was never written.
  HBA_UINT32 subsystemIds = 7;
  HBA_UINT8 bus = 7;
  HBA_UINT8 function = 7;
  HBA_UINT8 segment = 7;
};

class VendorExtensionTest : public SimMachineTest {
 protected:
  // Loads an HBA API library, behind a first one without adapters so that
  // the handles carry library index 1, and returns its path.
  std::string LoadHbaApi(const char* built, const std::string& stem,
                         const std::string& description) {
    // Each hba.conf line is a name, a TAB and a path. The first library has an empty description
    // and so no adapters, which puts the vendor's adapters at library index 1.
    const std::string first = NewLibraryPath();
    InstallLibrary(first, SimBuild::HbaApiLibrary(), "");
    const std::string path = NewLibraryPath(stem);
    InstallLibrary(path, built, description);
    WriteHbaConf("empty\t" + first + "\nvendor\t" + path + "\n");
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // Fills the adapter table that HbaLib_GetAdapterLibrary and HBA_OpenAdapter read; its count is
    // not needed.
    HBA_GetNumberOfAdapters();
    return path;
  }
};

TEST_F(VendorExtensionTest, ExtensionOfTheHbaApiLibraryReadsByItsOwnHandle) {
  const std::string log = CallLog("extension");
  LoadHbaApi(SimBuild::HbaApiExtensionLibrary(), "libqlsdm",
             "calls " + log + "\n"
             "adapter qlogic-A\nhandle 4\nnodewwn 20:00:00:1b:32:0a:0b:0c\n"
             "subsystem 0xabcd1234\npci 0001 0b 1\n"
             "adapter qlogic-B\nhandle 5\nnodewwn 20:00:00:1b:32:0a:0b:0c\n"
             "fail ZELTFC_GetAdapterAttributes2 0x21\n");

  char path[kHbaLibraryPathSize];
  // Adapter 0 is qlogic-A, the first adapter of the second library; its library handle and path
  // are what FindVendorExtension is given.
  void* library = HbaLib_GetAdapterLibrary(0, path);
  char message[kVendorMessageSize] = {};
  HBA_UINT32 status = 9;
  // Success sets status 0 and stores the function in GetAdapterAttributes2Fn for the reads below.
  ASSERT_EQ(FindVendorExtension("qlogic-A", path, library, message, &status), 1);
  EXPECT_EQ(status, 0u);
  EXPECT_STREQ(message, "dlsym for ZELTFC_GetAdapterAttributes2 success!");
  ASSERT_NE(GetAdapterAttributes2Fn, nullptr);

  char nameA[] = "qlogic-A";
  const HBA_HANDLE handleA = HBA_OpenAdapter(nameA);
  // 0x10004 is library index 1 above the library's own handle 4.
  ASSERT_EQ(handleA, 0x10004u);
  PciInfo info;
  // Subsystem 0xabcd1234 and pci 0001 0b 1 reach the outputs as segment 1, bus 0x0B and function
  // 1. The library is called with handle 4, not 0x10004, as both the message and the log show.
  EXPECT_EQ(ReadPciInfoFromLoadedLibrary(kWwnA, &info.subsystemIds, &info.bus, &info.function,
                                         &info.segment, message, handleA),
            0);
  EXPECT_EQ(info.subsystemIds, 0xABCD1234u);
  EXPECT_EQ(info.bus, 0x0B);
  EXPECT_EQ(info.function, 1);
  EXPECT_EQ(info.segment, 1);
  EXPECT_STREQ(message, "read adapter attribs Success! handle used is 0x4");
  EXPECT_EQ(Calls("extension").back(), "ZELTFC_GetAdapterAttributes2 4");

  // Another node WWN: success, and nothing changes.
  PciInfo untouched;
  // A WWN that no adapter has counts as success and leaves the outputs and the message unchanged.
  std::strcpy(message, "before");
  EXPECT_EQ(ReadPciInfoFromLoadedLibrary(kWwnUnknown, &untouched.subsystemIds, &untouched.bus,
                                         &untouched.function, &untouched.segment, message,
                                         handleA),
            0);
  EXPECT_EQ(untouched.subsystemIds, 7u);
  EXPECT_EQ(untouched.bus, 7);
  EXPECT_STREQ(message, "before");

  char nameB[] = "qlogic-B";
  // qlogic-B has the same node WWN, but its read fails with 0x21; that status appears in the
  // message and the outputs stay 7.
  EXPECT_EQ(ReadPciInfoFromLoadedLibrary(kWwnA, &untouched.subsystemIds, &untouched.bus,
                                         &untouched.function, &untouched.segment, message,
                                         HBA_OpenAdapter(nameB)),
            kVendorAttributeReadFailed);
  EXPECT_STREQ(message, "fail to read adapter attribs: handle used is 0x5: retStatus is 0x21");
  EXPECT_EQ(untouched.subsystemIds, 7u);
}

TEST_F(VendorExtensionTest, HbaApiLibraryWithoutTheExtension) {
  LoadHbaApi(SimBuild::HbaApiLibrary(), "libqlsdm", "adapter qlogic-A\n");
  char path[kHbaLibraryPathSize];
  void* library = HbaLib_GetAdapterLibrary(0, path);
  char message[kVendorMessageSize] = {};
  HBA_UINT32 status = 0;
  // The library is still the vendor's, so 1 is returned, but status 1 and a null function pointer
  // show the symbol is absent.
  EXPECT_EQ(FindVendorExtension("qlogic-A", path, library, message, &status), 1);
  EXPECT_EQ(status, 1u);
  EXPECT_STREQ(message, "unable to dlsym for ZELTFC_GetAdapterAttributes2");
  EXPECT_EQ(GetAdapterAttributes2Fn, nullptr);
}

// Three adapters in the management library; the second has kWwnA.
std::string ManagementDescription(const std::string& log, const std::string& library,
                                  const std::string& firstAdapter) {
  // Library lines come before the adapters, and firstAdapter follows m0's lines, so its fail lines
  // apply at m0, the first adapter read. m1 carries kWwnA and pci 0002 0b 3, that is segment 2,
  // bus 0x0B and function 3.
  return "calls " + log + "\n" + library +
         "adapter m0\nnodewwn 10:00:00:00:00:00:00:01\nsubsystem 0x11\n" + firstAdapter +
         "adapter m1\nnodewwn 20:00:00:1b:32:0a:0b:0c\nsubsystem 0xabcd1234\npci 0002 0b 3\n"
         "adapter m2\nnodewwn 30:00:00:00:00:00:00:03\n";
}

TEST_F(VendorExtensionTest, DirectRouteSearchesTheManagementLibrary) {
  // Handles count from 1 in opening order, and every adapter opened is closed after its attributes
  // are read. The pass row stops at m1 while the no-match row walks all three, and FreeLibrary
  // follows every failure after a successful load. An empty calls list leaves the log unchecked.
  const struct {
    const char* library;       // library lines of the description
    const char* firstAdapter;  // lines for adapter m0
    const HBA_UINT8* wwn;
    int result;
    const char* message;
    std::vector<std::string> calls;
  } rows[] = {
      {"", "", kWwnA, kVendorPass, "pass",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_OpenAdapter m0", "ZELTFC_GetAdapterAttributes2 1", "ZELTFC_CloseAdapter 1",
        "ZELTFC_GetAdapterName 1", "ZELTFC_OpenAdapter m1", "ZELTFC_GetAdapterAttributes2 2",
        "ZELTFC_CloseAdapter 2", "ZELTFC_FreeLibrary"}},
      {"", "", kWwnUnknown, kVendorNoWwnMatch, "could not find WWNN match",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_OpenAdapter m0", "ZELTFC_GetAdapterAttributes2 1", "ZELTFC_CloseAdapter 1",
        "ZELTFC_GetAdapterName 1", "ZELTFC_OpenAdapter m1", "ZELTFC_GetAdapterAttributes2 2",
        "ZELTFC_CloseAdapter 2", "ZELTFC_GetAdapterName 2", "ZELTFC_OpenAdapter m2",
        "ZELTFC_GetAdapterAttributes2 3", "ZELTFC_CloseAdapter 3", "ZELTFC_FreeLibrary"}},
      {"fail ZELTFC_LoadLibrary\n", "", kWwnA, kVendorLoadLibraryFailed, "fail to load library",
       {"ZELTFC_LoadLibrary"}},
      {"", "fail ZELTFC_GetAdapterName\n", kWwnA, kVendorNameReadFailed,
       "fail to get adapter number",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_FreeLibrary"}},
      {"", "fail ZELTFC_OpenAdapter\n", kWwnA, kVendorOpenFailed, "fail to open adapter",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_OpenAdapter m0", "ZELTFC_FreeLibrary"}},
      {"", "fail ZELTFC_GetAdapterAttributes2 0x21\n", kWwnA, kVendorAttributeReadFailed,
       "fail to read adapter attribs, adapterHandle 0x1, retStatus 0x21",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_OpenAdapter m0", "ZELTFC_GetAdapterAttributes2 1", "ZELTFC_CloseAdapter 1",
        "ZELTFC_FreeLibrary"}},
      // A name without terminator is taken as empty, never cut to a name
      // that could be another adapter's.
      {"", "unterminated-name\n", kWwnA, kVendorOpenFailed, "fail to open adapter",
       {"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters", "ZELTFC_GetAdapterName 0",
        "ZELTFC_OpenAdapter ", "ZELTFC_FreeLibrary"}},
      // More adapters than it names: the name read past the last one fails.
      {"count 5\n", "", kWwnUnknown, kVendorNameReadFailed, "fail to get adapter number", {}},
  };
  // Each row gets its own call log, and InstallLibrary rewrites /usr/lib/libqlsdm.so with that
  // row's description, so the rows never see each other's calls.
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const std::string name = "direct" + std::to_string(++serial);
    InstallLibrary("/usr/lib/libqlsdm.so", SimBuild::ManagementLibrary(),
                   ManagementDescription(CallLog(name), row.library, row.firstAdapter));
    PciInfo info;
    char message[kVendorMessageSize] = {};
    EXPECT_EQ(ReadPciInfoFromVendorLibrary(row.wwn, "qlogic-A", &info.subsystemIds, &info.bus,
                                           &info.function, &info.segment, message),
              row.result);
    EXPECT_STREQ(message, row.message);
    if (!row.calls.empty()) {
      EXPECT_EQ(Calls(name), row.calls);
    }
    // On success the outputs hold m1's values; on any failure they keep the preset 7.
    if (row.result == kVendorPass) {
      EXPECT_EQ(info.subsystemIds, 0xABCD1234u);
      EXPECT_EQ(info.bus, 0x0B);
      EXPECT_EQ(info.function, 3);
      EXPECT_EQ(info.segment, 2);
    } else {
      EXPECT_EQ(info.subsystemIds, 7u);
      EXPECT_EQ(info.segment, 7);
    }
  }
}

TEST_F(VendorExtensionTest, MissingFunctionStopsBeforeLoading) {
  // Without ZELTFC_CloseAdapter the route fails while resolving symbols, before
  // ZELTFC_LoadLibrary. The log is therefore never written and reads as empty.
  const std::string log = CallLog("noclose");
  InstallLibrary("/usr/lib/libqlsdm.so", SimBuild::ManagementWithout("CloseAdapter"),
                 ManagementDescription(log, "", ""));
  PciInfo info;
  char message[kVendorMessageSize] = {};
  EXPECT_EQ(ReadPciInfoFromVendorLibrary(kWwnA, "qlogic-A", &info.subsystemIds, &info.bus,
                                         &info.function, &info.segment, message),
            kVendorMissingFunction);
  EXPECT_STREQ(message, "unable to dlsym for ZELTFC_CloseAdapter");
  EXPECT_TRUE(Calls("noclose").empty());  // ZELTFC_LoadLibrary was never called
}

TEST_F(VendorExtensionTest, EachVendorHasItsFiles) {
  // Each vendor's library is found under several file names. A row first expects
  // kVendorUnableToLoad with nothing installed, then a pass once only that file is present.
  const struct {
    const char* adapterName;
    const char* file;
    const char* unableToLoad;
  } rows[] = {
      {"qlogic-A", "/usr/lib/libqlsdm.so", "unable to load qlsdm"},
      {"qlogic-A", "/usr/lib64/libqlsdm-x86_64.so", "unable to load qlsdm"},
      {"qlogic-A", "/lib/cim/libqlsdm.so", "unable to load qlsdm"},
      {"Emulex-A", "/usr/lib/libemsdm.so", "unable to load emsdm"},
      {"Emulex-A", "/lib/cim/libemsdm.so", "unable to load emsdm"},
      {"Brocade-A", "/usr/lib/bfahbaapi.so", "unable to load bfahbaapi"},
      {"Brocade-A", "/usr/lib64/bfahbaapi.so", "unable to load bfahbaapi"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    // A path Writable refuses, such as /usr/lib64 without an overlay, cannot be installed, so the
    // row is skipped; /lib paths are checked through the /lib link when it is one.
    if (!Writable(row.file)) continue;  // e.g. no /usr/lib64 on this machine
    PciInfo info;
    char message[kVendorMessageSize] = {};
    EXPECT_EQ(ReadPciInfoFromVendorLibrary(kWwnA, row.adapterName, &info.subsystemIds, &info.bus,
                                           &info.function, &info.segment, message),
              kVendorUnableToLoad);
    EXPECT_STREQ(message, row.unableToLoad);

    InstallLibrary(row.file, SimBuild::ManagementLibrary(), ManagementDescription("", "", ""));
    EXPECT_EQ(ReadPciInfoFromVendorLibrary(kWwnA, row.adapterName, &info.subsystemIds, &info.bus,
                                           &info.function, &info.segment, message),
              kVendorPass);
    EXPECT_EQ(info.subsystemIds, 0xABCD1234u);
    // Removed again so that the next row, often the same vendor at another path, starts with no
    // library installed.
    RemoveInstalled(row.file);
  }
}

}  // namespace
