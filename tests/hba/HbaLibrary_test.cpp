/*
 * Tests the HBA API wrapper that reads /etc/hba.conf, loads each listed vendor library into
 * HbaLibraryTable, lists their adapters in HbaAdapterTable and routes each call to the owning
 * library through a packed handle. Each test builds a simulated machine through SimMachineTest and
 * installs simulated vendor libraries, each shaped by a short description text (adapters, handles,
 * failing or missing entry points, a call log). After HBA_LoadLibrary, the tests inspect the
 * global tables and the logged vendor calls. A packed handle keeps the library index above bit 16
 * and the vendor handle in the low 16 bits: library 1 with vendor handle 5 gives 0x10005. Because
 * the tables are globals, tests that expect a field to be kept write a marker into it first.
 */
#include "hba/HbaLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/hba/SimMachine.h"

namespace {

// A description with a single adapter named A0.
const char* const kOneAdapter = "adapter A0\n";

class HbaLibraryTest : public SimMachineTest {
 protected:
  // Installs a simulated HBA API library with `description` and returns its path.
  std::string Library(const std::string& description, const std::string& stem = "libsimhba") {
    // Each call yields a fresh path with the given stem, so several libraries can be installed
    // side by side.
    const std::string path = NewLibraryPath(stem);
    InstallLibrary(path, SimBuild::HbaApiLibrary(), description);
    return path;
  }
};

// Without a list file the load fails before touching the table, as the "kept" marker shows.
// HBA_GetVersion still answers 1.
TEST_F(HbaLibraryTest, MissingListLeavesTheTablesAlone) {
  std::strcpy(HbaLibraryTable[0].name, "kept");
  EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
  EXPECT_STREQ(HbaLibraryTable[0].name, "kept");
  EXPECT_EQ(HBA_GetVersion(), 1u);
}

// A pipe would block the load until a writer came, an endless device would
// grow one line without bound: neither is read, like a missing list.
TEST_F(HbaLibraryTest, ListThatIsNoRegularFileIsNotRead) {
  // A FIFO, a symlink to an endless device and a directory, each taking the list's place.
  const char* const makers[] = {"mkfifo /etc/hba.conf", "ln -s /dev/zero /etc/hba.conf",
                                "mkdir /etc/hba.conf"};
  for (const char* make : makers) {
    SCOPED_TRACE(make);
    // A working library is written first, so a refusal can only come from the list's file type and
    // not from a bad entry.
    WriteHbaConf("qla\t" + Library(kOneAdapter) + "\n");
    // Removes the regular list so the maker command can create the special file at the same path.
    ASSERT_EQ(std::system("rm -f /etc/hba.conf"), 0);
    ASSERT_EQ(std::system(make), 0);
    std::strcpy(HbaLibraryTable[0].name, "kept");
    EXPECT_EQ(HBA_LoadLibrary(), HBA_STATUS_ERROR);
    EXPECT_STREQ(HbaLibraryTable[0].name, "kept");
    // -r because one of the cases is a directory.
    ASSERT_EQ(std::system("rm -rf /etc/hba.conf"), 0);
  }
}

TEST_F(HbaLibraryTest, ListLinesTakeEntriesInOrder) {
  const std::string qla = Library(kOneAdapter);
  const std::string two = Library(kOneAdapter);
  const std::string space = Library(kOneAdapter);
  const std::string dashed = Library(kOneAdapter, "libfoo");
  const std::string blanks = Library(kOneAdapter);
  const std::string last = Library("adapter Z9\n");
  // Cuts the last three characters off the installed path and installs a library at that shorter
  // path. The list line for "dashed" therefore loads only if the parser ends the path at the dash.
  const std::string undashed = dashed.substr(0, dashed.size() - 3);
  InstallLibrary(undashed, SimBuild::HbaApiLibrary(), kOneAdapter);
  // The comment line, the blank line, the line without a separator and the line with an empty name
  // take no entry, as the rows below show: "spaced" is followed directly by "dashed".
  WriteHbaConf("# a comment\tnamed " + qla + "\n" +
               "\n" +
               "noseparator\n" +
               "qla\t" + qla + "\n" +
               "lib one\t" + two + "\n" +
               "spaced " + space + "\n" +
               "\t" + qla + "\n" +
               "dashed\t" + undashed + "-2.so\n" +
               "blanks \t " + blanks + " \t\r\n" +
               "nopath\t-" + qla + "\n" +
               "carriage\t\r\n" +
               "control\t\x01" + qla + "\n" +
               "last\t" + last + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);

  const struct {
    const char* name;
    std::string path;
  } rows[] = {
      {"qla", qla},
      {"lib one", two},  // split at the TAB, not at the earlier space
      {"spaced", space},  // no TAB: split at the first space
      {"dashed", undashed},  // the path ends before the "-"
      {"blanks ", blanks},   // the name ends at the TAB; the path at the blank
      // Paths the filter empties: each line still takes its entry and loads
      // nothing, so the libraries after it keep their places.
      {"nopath", ""},
      {"carriage", ""},
      {"control", ""},
      {"last", last},
  };
  // Nine entries in all, from the thirteen lines of the list.
  const std::size_t count = sizeof rows / sizeof rows[0];
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_STREQ(HbaLibraryTable[i].name, rows[i].name) << i;
    EXPECT_EQ(HbaLibraryTable[i].path, rows[i].path) << i;
    const bool loads = !rows[i].path.empty();
    // An entry with an empty path keeps kHbaLibraryNeverLoaded and a null handle, but still holds
    // its index.
    EXPECT_EQ(HbaLibraryTable[i].status, loads ? kHbaLibraryLoaded : kHbaLibraryNeverLoaded) << i;
    EXPECT_EQ(HbaLibraryTable[i].handle != nullptr, loads) << i;
  }
  // The entry after the last one stays empty, so the skipped lines took no hidden entries.
  EXPECT_STREQ(HbaLibraryTable[count].name, "");

  // The last library's adapter and its handles carry that library's index.
  ASSERT_EQ(HBA_GetNumberOfAdapters(), 6u);
  // Six libraries with one adapter each, so "Z9" is adapter 5, owned by library entry 8 (count -
  // 1) despite the three empty entries before it.
  EXPECT_EQ(HbaAdapterTable[5].library, count - 1);
  char name[] = "Z9";
  // Library index 8 goes in the high half and the vendor handle 1 in the low 16 bits.
  EXPECT_EQ(HBA_OpenAdapter(name), ((count - 1) << 16) | 1u);
}

// Rows show which step sets which status: a failing step marks the library kFailed, while a
// missing GetVersion or LoadLibrary entry leaves it kHbaLibraryNeverLoaded.
TEST_F(HbaLibraryTest, EachLoadStepMovesTheStatus) {
  const struct {
    const char* description;
    HBA_UINT32 status;
  } rows[] = {
      {"", kHbaLibraryLoaded},
      {"fail RegisterLibrary\n", kHbaLibraryFailed},
      {"fail GetVersion\n", kHbaLibraryFailed},
      {"fail LoadLibrary\n", kHbaLibraryFailed},
      {"missing GetVersion\n", kHbaLibraryNeverLoaded},
      {"missing LoadLibrary\n", kHbaLibraryNeverLoaded},
  };
  std::string conf;
  for (const auto& row : rows) conf += "sim\t" + Library(row.description) + "\n";
  // Not there, not a shared object, and a library without HBA_RegisterLibrary.
  conf += "absent\t/usr/lib/simhba0/none.so\n";
  // A text file that dlopen cannot load.
  WriteFile("/usr/lib/simhba0/text.so", "not a library\n");
  conf += "text\t/usr/lib/simhba0/text.so\n";
  // A management library, which lacks HBA_RegisterLibrary.
  const std::string management = NewLibraryPath("libqlsdm");
  InstallLibrary(management, SimBuild::ManagementLibrary(), "");
  conf += "management\t" + management + "\n";
  WriteHbaConf(conf);

  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  std::size_t i = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(HbaLibraryTable[i].status, row.status) << row.description;
    ++i;
  }
  // The three extra entries (absent, text, management) all stay kHbaLibraryNeverLoaded.
  for (; i < sizeof rows / sizeof rows[0] + 3; ++i) {
    EXPECT_EQ(HbaLibraryTable[i].status, kHbaLibraryNeverLoaded) << HbaLibraryTable[i].name;
  }
  // The absent library's entry, just after the rows, holds no handle.
  EXPECT_EQ(HbaLibraryTable[sizeof rows / sizeof rows[0]].handle, nullptr);
}

// "noname" lacks GetAdapterName, so its adapter is never listed. The third library's adapter still
// records library index 2, not 1.
TEST_F(HbaLibraryTest, AdaptersAreCountedInLibraryOrder) {
  WriteHbaConf("first\t" + Library("adapter first-a\nadapter first-b\n") + "\n" +
               "noname\t" + Library("missing GetAdapterName\nadapter hidden\n") + "\n" +
               "second\t" + Library("adapter second-a\n") + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u);

  const struct {
    const char* name;
    HBA_UINT32 library;
  } rows[] = {{"first-a", 0}, {"first-b", 0}, {"second-a", 2}};
  for (HBA_UINT32 index = 0; index < 3; ++index) {
    char name[kHbaVendorNameBufferSize] = {};
    EXPECT_EQ(HBA_GetAdapterName(index, name), HBA_STATUS_OK);
    EXPECT_STREQ(name, rows[index].name);
    EXPECT_EQ(HbaAdapterTable[index].library, rows[index].library);
  }
  char name[kHbaVendorNameBufferSize] = {};
  // Index 3 equals the adapter count, so it is refused.
  EXPECT_EQ(HBA_GetAdapterName(3, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(HbaLibraryTest, HandlesCarryTheLibraryIndex) {
  const std::string log1 = CallLog("library1");
  WriteHbaConf("zero\t" + Library("adapter Z\n") + "\n" +
               "one\t" + Library("calls " + log1 + "\nadapter Wide\nhandle 0x10001\n"
                                 "adapter Five\nhandle 5\nadapter Closed\nfail OpenAdapter\n") +
               "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  ASSERT_EQ(HBA_GetNumberOfAdapters(), 4u);

  char five[] = "Five";
  const HBA_HANDLE handle = HBA_OpenAdapter(five);
  // Library 1 in the high half, vendor handle 5 in the low.
  EXPECT_EQ(handle, 0x10005u);
  HBA_UINT32 library = 99, vendor = 99;
  EXPECT_EQ(HbaLib_DecodeHandle(handle, &library, &vendor), HBA_STATUS_OK);
  EXPECT_EQ(library, 1u);
  EXPECT_EQ(vendor, 5u);

  char lower[] = "five", unknown[] = "Nobody", closed[] = "Closed", wide[] = "Wide";
  // A lowercase name does not match "Five".
  EXPECT_EQ(HBA_OpenAdapter(lower), 0u);  // names compare with case
  EXPECT_EQ(HBA_OpenAdapter(unknown), 0u);
  EXPECT_EQ(HBA_OpenAdapter(closed), 0u);
  EXPECT_EQ(HBA_OpenAdapter(nullptr), 0u);
  // A vendor handle wider than 16 bits would address another adapter
  // through the packed handle: it is closed again and the open fails.
  EXPECT_EQ(HBA_OpenAdapter(wide), 0u);
  const auto calls = Calls("library1");
  // "Wide" got vendor handle 0x10001 = 65537, and this log line shows the library was asked to
  // close it.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CloseAdapter 65537"), calls.end());

  char path[kHbaLibraryPathSize];
  // Adapter index 1 is "Wide", owned by library 1: the call returns that library's dlopen handle
  // and copies its path.
  EXPECT_EQ(HbaLib_GetAdapterLibrary(1, path), HbaLibraryTable[1].handle);
  EXPECT_STREQ(path, HbaLibraryTable[1].path);
  // Only indices 0 to 3 were counted, so index 4 has no library and the path buffer is emptied.
  EXPECT_EQ(HbaLib_GetAdapterLibrary(4, path), nullptr);  // never counted
  EXPECT_STREQ(path, "");

  // Index 32 lies outside the library table and gives INVALID_HANDLE. Index 2 lies inside the
  // table but holds no loaded library, and gives a plain ERROR.
  EXPECT_EQ(HbaLib_DecodeHandle(32u << 16, &library, &vendor), HBA_STATUS_ERROR_INVALID_HANDLE);
  EXPECT_EQ(HbaLib_DecodeHandle(2u << 16, &library, &vendor), HBA_STATUS_ERROR);
  HBA_ADAPTERATTRIBUTES attributes;
  // 0xFFFF0001 decodes to library index 0xFFFF, outside the table.
  EXPECT_EQ(HBA_GetAdapterAttributes(0xFFFF0001u, &attributes), HBA_STATUS_ERROR_INVALID_HANDLE);
}

TEST_F(HbaLibraryTest, DispatchersPassArgumentsAndResultsThrough) {
  const std::string log = CallLog("dispatch");
  WriteHbaConf("zero\t" + Library("") + "\n" +
               "one\t" + Library("calls " + log + "\nfail SendCTPassThru 9\nfail ReportLUNs 12\n"
                                 "missing GetFcpTargetMapping\nmissing ResetStatistics\n"
                                 "adapter A\nhandle 7\n") + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  // Library 1, vendor handle 7, as the description asks.
  const HBA_HANDLE handle = 0x10007;
  HBA_WWN wwn = {{1, 2, 3, 4, 5, 6, 7, 8}};
  HBA_PORTATTRIBUTES port;
  char buffer[16];
  HBA_UINT32 size = 16;
  HBA_UINT32 count = 3;

  EXPECT_EQ(HBA_GetDiscoveredPortAttributes(handle, 1, 2, &port), HBA_STATUS_OK);
  EXPECT_EQ(HBA_GetPortAttributesByWWN(handle, wwn, &port), HBA_STATUS_OK);
  // The vendor's failure status 9 comes back unchanged.
  EXPECT_EQ(HBA_SendCTPassThru(handle, buffer, 4, buffer, 8), 9u);
  EXPECT_EQ(HBA_GetEventBuffer(handle, nullptr, &count), HBA_STATUS_OK);
  EXPECT_EQ(HBA_SetRNIDMgmtInfo(handle, nullptr), HBA_STATUS_OK);
  EXPECT_EQ(HBA_GetRNIDMgmtInfo(handle, nullptr), HBA_STATUS_OK);
  EXPECT_EQ(HBA_SendRNID(handle, wwn, 1, buffer, &size), HBA_STATUS_OK);
  HBA_RefreshInformation(handle);
  // ResetStatistics is missing, so no call is logged for it, as the expected list shows.
  HBA_ResetStatistics(handle, 4);  // missing: nothing is called
  // A missing entry point that returns a status reports NOT_SUPPORTED.
  EXPECT_EQ(HBA_GetFcpTargetMapping(handle, nullptr), HBA_STATUS_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(HBA_GetFcpPersistentBinding(handle, nullptr), HBA_STATUS_OK);
  // The LUN 0x100000000 is logged as 4294967296, so the full 64 bits reach the vendor. Page 0x83
  // is logged as 131.
  EXPECT_EQ(HBA_SendScsiInquiry(handle, wwn, 0x100000000ull, 1, 0x83, buffer, 16, buffer, 8),
            HBA_STATUS_OK);
  EXPECT_EQ(HBA_SendReportLUNs(handle, wwn, buffer, 16, buffer, 8), 12u);
  EXPECT_EQ(HBA_SendReadCapacity(handle, wwn, 3, buffer, 16, buffer, 8), HBA_STATUS_OK);
  HBA_CloseAdapter(handle);

  const std::vector<std::string> expected = {
      "GetDiscoveredPortAttributes 7 1 2",
      "GetPortAttributesByWWN 7 01:02:03:04:05:06:07:08",
      "SendCTPassThru 7 4 8",
      "GetEventBuffer 7 3",
      "SetRNIDMgmtInfo 7",
      "GetRNIDMgmtInfo 7",
      "SendRNID 7 01:02:03:04:05:06:07:08 1 16",
      "RefreshInformation 7",
      "GetFcpPersistentBinding 7",
      "ScsiInquiry 7 01:02:03:04:05:06:07:08 4294967296 1 131 16 8",
      "ReportLUNs 7 01:02:03:04:05:06:07:08 16 8",
      "ReadCapacity 7 01:02:03:04:05:06:07:08 3 16 8",
      "CloseAdapter 7",
  };
  auto calls = Calls("dispatch");
  // Drop the calls of loading.
  calls.erase(calls.begin(), std::find(calls.begin(), calls.end(), expected.front()));
  EXPECT_EQ(calls, expected);
}

TEST_F(HbaLibraryTest, FreeAndReloadKeepIndices) {
  const std::string log = CallLog("reload");
  WriteHbaConf("zero\t" + Library("adapter A\nadapter B\n") + "\n" +
               "one\t" + Library("calls " + log + "\nadapter C\nhandle 3\n") + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  ASSERT_EQ(HBA_GetNumberOfAdapters(), 3u);

  EXPECT_EQ(HBA_FreeLibrary(), HBA_STATUS_OK);
  // Freeing marks every library kHbaLibraryFailed.
  EXPECT_EQ(HbaLibraryTable[0].status, kHbaLibraryFailed);
  EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryFailed);
  HBA_ADAPTERATTRIBUTES attributes;
  const std::size_t before = Calls("reload").size();
  // The handle still decodes to library 1, but a freed library's status stops the dispatch before
  // any vendor call.
  EXPECT_EQ(HBA_GetAdapterAttributes(0x10003, &attributes), HBA_STATUS_ERROR);
  EXPECT_EQ(Calls("reload").size(), before);  // a freed library is not called
  EXPECT_EQ(Calls("reload").back(), "FreeLibrary");

  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  EXPECT_EQ(HbaLibraryTable[0].status, kHbaLibraryLoaded);
  EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryLoaded);
  // Reloading rebuilds the same tables: three adapters, with "C" again under library 1 and handle
  // 3.
  EXPECT_EQ(HbaAdapterCount, 3u);
  char c[] = "C";
  EXPECT_EQ(HBA_OpenAdapter(c), 0x10003u);
  EXPECT_EQ(HBA_GetAdapterAttributes(0x10003, &attributes), HBA_STATUS_OK);
}

// Of the 40 lines, only the first kHbaMaxLibraries take entries and load. With one adapter each,
// that makes 32 adapters.
TEST_F(HbaLibraryTest, ListBeyondTheTableIsRefused) {
  std::string conf;
  for (int i = 0; i < 40; ++i)
    conf += "lib" + std::to_string(i) + "\t" + Library(kOneAdapter) + "\n";
  WriteHbaConf(conf);
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  for (std::size_t i = 0; i < kHbaMaxLibraries; ++i) {
    EXPECT_EQ(HbaLibraryTable[i].name, "lib" + std::to_string(i));
    EXPECT_EQ(HbaLibraryTable[i].status, kHbaLibraryLoaded);
  }
  EXPECT_EQ(HBA_GetNumberOfAdapters(), 32u);
}

// 71 adapters in all: the table caps them at kHbaMaxAdapters. The first library's adapters 0 to 63
// fill it, so "more" gets none.
TEST_F(HbaLibraryTest, AdaptersBeyondTheTableAreRefused) {
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "adapter many-" + std::to_string(i) + "\n";
  WriteHbaConf("many\t" + Library(seventy) + "\nmore\t" + Library(kOneAdapter) + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  EXPECT_EQ(HBA_GetNumberOfAdapters(), kHbaMaxAdapters);
  char name[kHbaVendorNameBufferSize] = {};
  EXPECT_EQ(HBA_GetAdapterName(63, name), HBA_STATUS_OK);
  EXPECT_STREQ(name, "many-63");
  EXPECT_EQ(HBA_GetAdapterName(64, name), HBA_STATUS_ERROR_ILLEGAL_INDEX);
}

TEST_F(HbaLibraryTest, OverlongNamesAndPathsNeverOverrun) {
  const std::string longName(100, 'n');
  // A path that does not fit its field would name another file once cut:
  // the line takes its entry with an empty path and loads nothing.
  const std::string longPath = "/usr/lib/" + std::string(300, 'p') + "/lib.so";
  const std::string log = CallLog("overlong");
  const std::string adapters = "calls " + log + "\n" +
                               "adapter " + std::string(63, 'a') + "\n" +
                               "adapter " + std::string(64, 'b') + "\n" +
                               "adapter " + std::string(300, 'c') + "\n" +
                               "adapter unterminated\nunterminated-name\n" +
                               "adapter unreadable\nfail GetAdapterName\n" +
                               "adapter\n" +  // an empty name
                               "adapter last\n" +
                               "count 9\n";  // more than it names
  WriteHbaConf("toolong\t" + longPath + "\n" +
               // A comment longer than any buffer, with a library line in its tail.
               "#" + std::string(600, ' ') + "\ttail\t" + Library(kOneAdapter) + "\n" +
               longName + "\t" + Library(adapters) + "\n");
  ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
  // The overlong path empties the entry's path; the line keeps its name and loads nothing.
  EXPECT_STREQ(HbaLibraryTable[0].name, "toolong");
  EXPECT_STREQ(HbaLibraryTable[0].path, "");
  EXPECT_EQ(HbaLibraryTable[0].status, kHbaLibraryNeverLoaded);
  // The 100-character name is cut to 63 characters, leaving room for the terminator.
  EXPECT_EQ(std::string(HbaLibraryTable[1].name), std::string(63, 'n'));
  EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryLoaded);
  // The 600-character comment is skipped whole, so the library line in its tail takes no entry.
  EXPECT_STREQ(HbaLibraryTable[2].name, "");

  // Every adapter the library counts takes its entry; a name that cannot
  // be read, does not end within the buffer or does not fit the table is
  // empty, never cut or left over.
  std::strcpy(HbaAdapterTable[1].name, "stale");
  // 63 characters fit the buffer; 64 and 300 do not. Unterminated, unreadable and empty names come
  // back empty, and "count 9" adds two unnamed adapters after "last".
  const std::string expected[] = {std::string(63, 'a'), "", "", "", "", "", "last", "", ""};
  ASSERT_EQ(HBA_GetNumberOfAdapters(), 9u);
  for (HBA_UINT32 index = 0; index < 9; ++index) {
    char name[kHbaVendorNameBufferSize] = {};
    ASSERT_EQ(HBA_GetAdapterName(index, name), HBA_STATUS_OK);
    EXPECT_EQ(name, expected[index]) << index;
    EXPECT_EQ(HbaAdapterTable[index].library, 1u);
  }

  // The empty name opens nothing; the vendor library is not asked, even
  // though it describes an adapter of that name.
  const std::size_t before = Calls("overlong").size();
  char empty[] = "";
  EXPECT_EQ(HBA_OpenAdapter(empty), 0u);
  EXPECT_EQ(Calls("overlong").size(), before);
  char last[] = "last";
  // "last" is the seventh adapter; the library index 1 and vendor handle 7 are packed as 0x10007.
  EXPECT_EQ(HBA_OpenAdapter(last), (1u << 16) | 7u);
}

}  // namespace
