/*
 * Tests FcHbaAdapter against simulated HBA API libraries. Each test installs libraries whose
 * behaviour is driven by a text description (adapter attributes, ports, "fail X" lines and a
 * "calls LOG" line naming a call log). It writes hba.conf to list them, refreshes an adapter by
 * index, then checks which fields were read, tidied or left at their defaults, and which library
 * calls were logged. PCI location is checked both through the HBA API library's extension and
 * through a separately installed management library, and the last test walks FcHbaMRA's
 * enumerator.
 */
#include "hba/FcHbaAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hba/FcHbaMRA.h"
#include "hba/HbaLibrary.h"
#include "tests/hba/SimMachine.h"

namespace {

// A description with stray spaces, a backslash-t and a backslash-xff written as text, and a
// trailing "~". It has two ports; in the second one's stats, -1 marks counters that are not
// supplied. The tests read the second stats value as TxFrames and the fifteenth as
// InvalidCRCCount.
const char* const kAdapterA =
    "adapter qlogic-A\n"
    "manufacturer   QLogic   Corporation  \n"
    "serial RFD0912K12345\\t\n"
    "model QLE2562  \n"
    "description 8Gb  FC  Dual-port HBA~\n"
    "nodewwn 20:00:00:1b:32:0a:0b:0c\n"
    "symbolic  node  name \n"
    "hardware HW  2 \n"
    "driver 8.07.00.08.06.0-k  \n"
    "optionrom 3.21 \n"
    "firmware 7.03.00  \\xff\n"
    "drivername qla2xxx \n"
    "vendorspecific 0x015d1077\n"
    "subsystem 0xabcd1234\n"
    "pci 0001 0b 1\n"
    "port\n"
    "portwwn 21:00:00:1b:32:0a:0b:0c\n"
    "state 2\n"
    "type 5\n"
    "stats 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
    "port\n"
    "portwwn 21:01:00:1b:32:0a:0b:0c\n"
    "stats -1 20 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1\n";

class FcHbaAdapterTest : public SimMachineTest {
 protected:
  // Loads one HBA API library (behind an empty one, so that it has library
  // index 1) and counts the adapters.
  void LoadMachine(const std::string& description, const char* built = SimBuild::HbaApiLibrary(),
                   const std::string& stem = "libsimhba") {
    // The empty library comes first so the simulated one lands at library index 1, which the PCI
    // tests check in HbaLibraryTable.
    const std::string first = NewLibraryPath();
    InstallLibrary(first, SimBuild::HbaApiLibrary(), "");
    path_ = NewLibraryPath(stem);
    InstallLibrary(path_, built, description);
    // Each hba.conf line is a name, a tab and a library path, in loading order.
    WriteHbaConf("empty\t" + first + "\nsim\t" + path_ + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), HBA_STATUS_OK);
    // The returned count is not needed here; HbaAdapterCount keeps it, as the management-library
    // test reads back afterwards.
    HBA_GetNumberOfAdapters();
  }

  // Hands back the adapter even when Refresh fails, so tests can see which fields a failed read
  // left untouched; the tests expect status 0 on success and 1 on failure.
  std::unique_ptr<FcHbaAdapter> Refreshed(HBA_UINT32 index, int* status) {
    std::unique_ptr<FcHbaAdapter> adapter(new FcHbaAdapter());
    adapter->Index = index;
    *status = adapter->Refresh();
    return adapter;
  }

  // Matches whole call-log lines only, so "CloseAdapter 1" does not match "CloseAdapter 196609".
  static bool Called(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  // Where the last LoadMachine installed the described library.
  std::string path_;
};

// Without any library or Refresh, every text reads "Undefined", the WWN is all zeros and there are
// no ports.
TEST_F(FcHbaAdapterTest, NewAdapterIsUndefined) {
  FcHbaAdapter adapter;
  for (const std::string& text :
       {adapter.GetName(), adapter.GetManufacturer(), adapter.GetSerialNumber(), adapter.GetModel(),
        adapter.GetModelDescription(), adapter.GetNodeSymbolicName(), adapter.GetHardwareVersion(),
        adapter.GetDriverVersion(), adapter.GetOptionROMVersion(), adapter.GetFirmwareVersion(),
        adapter.GetDriverName()}) {
    EXPECT_EQ(text, "Undefined");
  }
  EXPECT_EQ(adapter.GetNodeWWNText(), "00:00:00:00:00:00:00:00");
  EXPECT_EQ(adapter.GetSubsystemIds(), 0u);
  EXPECT_TRUE(adapter.GetPorts().empty());
}

// Worked example of tidying: the manufacturer value "  QLogic   Corporation  " becomes " QLogic
// Corporation", since each run of spaces shrinks to one and trailing spaces go. The model "QLE2562
// " keeps its spaces because it is not tidied.
TEST_F(FcHbaAdapterTest, RefreshReadsAttributesAndPorts) {
  LoadMachine(kAdapterA);
  int status = -1;
  auto adapter = Refreshed(0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(adapter->GetName(), "qlogic-A");
  // Tidied: manufacturer, serial number, description, hardware,
  // option-ROM and firmware versions.
  EXPECT_EQ(adapter->GetManufacturer(), " QLogic Corporation");
  EXPECT_EQ(adapter->GetSerialNumber(), "RFD0912K12345");
  EXPECT_EQ(adapter->GetModelDescription(), "8Gb FC Dual-port HBA");
  EXPECT_EQ(adapter->GetHardwareVersion(), "HW 2");
  EXPECT_EQ(adapter->GetOptionROMVersion(), "3.21");
  EXPECT_EQ(adapter->GetFirmwareVersion(), "7.03.00");
  // Kept as delivered: model, symbolic name, driver version and name.
  EXPECT_EQ(adapter->GetModel(), "QLE2562  ");
  EXPECT_EQ(adapter->GetNodeSymbolicName(), " node  name ");
  EXPECT_EQ(adapter->GetDriverVersion(), "8.07.00.08.06.0-k  ");
  EXPECT_EQ(adapter->GetDriverName(), "qla2xxx ");
  // The WWN is printed as upper-case hex bytes separated by colons, whatever case the description
  // used.
  EXPECT_EQ(adapter->GetNodeWWNText(), "20:00:00:1B:32:0A:0B:0C");
  EXPECT_EQ(adapter->GetNumberOfPorts(), 2u);
  EXPECT_EQ(adapter->GetSubsystemIds(), 0x015D1077u);  // VendorSpecificID until located
  // The "pci 0001 0b 1" line is not applied by Refresh alone; the bus stays 0 until ReadPciInfo.
  EXPECT_EQ(adapter->GetPciBus(), 0);

  ASSERT_EQ(adapter->GetPorts().size(), 2u);
  const FcHbaPort& first = adapter->GetPorts()[0];
  EXPECT_EQ(first.GetPortWWNText(), "21:00:00:1B:32:0A:0B:0C");
  EXPECT_EQ(first.GetStateText(), "Online");
  EXPECT_EQ(first.GetTypeText(), "Fabric");
  EXPECT_EQ(first.GetInvalidCRCCount(), 15);
  const FcHbaPort& second = adapter->GetPorts()[1];
  EXPECT_EQ(second.GetPortIndex(), 1u);
  EXPECT_EQ(second.GetTxFrames(), 20);
  // In the stats line, -1 leaves the counter at 0.
  EXPECT_EQ(second.GetSecondsSinceLastReset(), 0);  // not supplied
}

// Each row names which reads fail and what must survive. Index 1 is past the single described
// adapter, so even the name is not read. A failed open leaves no CloseAdapter requirement, while
// every later failure must still close the adapter.
TEST_F(FcHbaAdapterTest, FailedReadsKeepWhatWasNotRead) {
  const struct {
    const char* what;
    std::string description;
    HBA_UINT32 index;
    const char* name;
    const char* model;
    std::size_t ports;
    std::vector<std::string> calls;  // that must have been made
  } rows[] = {
      {"name read fails", "adapter qlogic-A\nmodel M\n", 1, "Undefined", "Undefined", 0, {}},
      {"open fails", "adapter qlogic-A\nmodel M\nfail OpenAdapter\n", 0, "qlogic-A", "Undefined",
       0, {}},
      {"attribute read fails", "adapter qlogic-A\nmodel M\nfail GetAdapterAttributes\n", 0,
       "qlogic-A", "Undefined", 0, {"CloseAdapter 1"}},
      {"vendor handle wider than 16 bits", "adapter qlogic-A\nmodel M\nhandle 0x30001\n", 0,
       "qlogic-A", "Undefined", 0, {"CloseAdapter 196609"}},
      {"second port unreadable",
       "adapter qlogic-A\nmodel M\nport\nport\nfail GetAdapterPortAttributes\n", 0, "qlogic-A", "M",
       1, {"CloseAdapter 1"}},
      {"statistics unreadable", "adapter qlogic-A\nmodel M\nport\nfail GetPortStatistics\n", 0,
       "qlogic-A", "M", 1, {"CloseAdapter 1"}},
      {"more ports claimed than described", "adapter qlogic-A\nmodel M\nnumberofports 3\nport\n",
       0, "qlogic-A", "M", 1, {"GetAdapterPortAttributes 1 2"}},
  };
  // Gives every row its own call log, so one row's calls are never counted for another's.
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string log = CallLog("failed" + std::to_string(++serial));
    LoadMachine("calls " + log + "\n" + row.description);
    int status = -1;
    auto adapter = Refreshed(row.index, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(adapter->GetName(), row.name);
    EXPECT_EQ(adapter->GetModel(), row.model);
    EXPECT_EQ(adapter->GetPorts().size(), row.ports);
    const auto calls = Calls("failed" + std::to_string(serial));
    for (const std::string& call : row.calls) EXPECT_TRUE(Called(calls, call)) << call;
    if (row.ports == 1) {
      // The port read before the failure has no statistics described, so its counters stay 0.
      EXPECT_EQ(adapter->GetPorts()[0].GetTxFrames(), 0);
    }
    adapter.reset();  // unloads the libraries before the next row
  }
}

// Fields over-long in the description come back cut to a fixed length: the untidied model is cut
// to 256 characters. Tidied texts are cut one character shorter than the longest raw text, 255 for
// the firmware, and 63 of the manufacturer's 70.
TEST_F(FcHbaAdapterTest, UnterminatedTextsStayInTheirFields) {
  LoadMachine("adapter qlogic-A\nmodel " + std::string(300, 'm') + "\nfirmware " +
              std::string(300, 'f') + "\nmanufacturer " + std::string(70, 'q') + "\n");
  int status = -1;
  auto adapter = Refreshed(0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(adapter->GetModel(), std::string(256, 'm'));
  // Tidied texts end within their field.
  EXPECT_EQ(adapter->GetFirmwareVersion(), std::string(255, 'f'));
  EXPECT_EQ(adapter->GetManufacturer(), std::string(63, 'q'));
}

// Handle 4 is what the extension and close calls must carry in the call log; the node WWN is what
// the management library is matched on.
const char* const kLocatedAdapter =
    "adapter qlogic-A\nhandle 4\nnodewwn 20:00:00:1b:32:0a:0b:0c\nvendorspecific 0x015d1077\n"
    "subsystem 0xabcd1234\npci 0001 0b 1\n";

// Only a working extension moves the subsystem ids from the VendorSpecificID 0x015D1077 to
// 0xABCD1234 and the bus to 0x0B. A failing or absent extension leaves both as Refresh set them.
TEST_F(FcHbaAdapterTest, PciInfoThroughTheHbaApiLibrarysExtension) {
  const struct {
    const char* what;
    const char* built;
    const char* extra;
    HBA_UINT32 subsystemIds;
    HBA_UINT8 bus;
  } rows[] = {
      {"extension", SimBuild::HbaApiExtensionLibrary(), "", 0xABCD1234, 0x0B},
      {"extension fails", SimBuild::HbaApiExtensionLibrary(), "fail ZELTFC_GetAdapterAttributes2\n",
       0x015D1077, 0},
      {"extension missing", SimBuild::HbaApiLibrary(), "", 0x015D1077, 0},
  };
  int serial = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = "extension" + std::to_string(++serial);
    LoadMachine("calls " + CallLog(name) + "\n" + kLocatedAdapter + row.extra, row.built,
                "libqlsdm");
    int status = -1;
    auto adapter = Refreshed(0, &status);
    adapter->ReadPciInfo();
    EXPECT_EQ(adapter->GetSubsystemIds(), row.subsystemIds);
    EXPECT_EQ(adapter->GetPciBus(), row.bus);
    // Locating through the extension never frees the HBA API library, unlike the
    // management-library path.
    EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryLoaded);  // never unloaded
    const auto calls = Calls(name);
    EXPECT_FALSE(Called(calls, "FreeLibrary"));
    if (row.built == SimBuild::HbaApiExtensionLibrary()) {
      // The last three calls must be: open by name, the extension call with handle 4, then close
      // with the same handle.
      EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
                (std::vector<std::string>{"OpenAdapter qlogic-A", "ZELTFC_GetAdapterAttributes2 4",
                                          "CloseAdapter 4"}));
      // Segment 1 and function 1 come from "pci 0001 0b 1" only in the row where the extension
      // succeeded (bus nonzero).
      EXPECT_EQ(adapter->GetPciSegment(), row.bus ? 1 : 0);
      EXPECT_EQ(adapter->GetPciFunction(), row.bus ? 1 : 0);
    }
    adapter.reset();
  }
}

TEST_F(FcHbaAdapterTest, PciInfoDirectlyFromTheManagementLibrary) {
  const std::string hbaLog = CallLog("hbaapi");
  const std::string managementLog = CallLog("management");
  LoadMachine("calls " + hbaLog + "\n" + kLocatedAdapter);
  // Two adapters in the management library; only "mine" shares the node WWN of kLocatedAdapter, so
  // its "pci 0003 44 5" gives segment 3, bus 0x44 and function 5.
  InstallLibrary("/usr/lib/libqlsdm.so", SimBuild::ManagementLibrary(),
                 "calls " + managementLog + "\nadapter other\nnodewwn 01:00:00:00:00:00:00:00\n" +
                     "adapter mine\nnodewwn 20:00:00:1b:32:0a:0b:0c\nsubsystem 0x42421111\n" +
                     "pci 0003 44 5\n");
  int status = -1;
  auto adapter = Refreshed(0, &status);
  adapter->ReadPciInfo();
  EXPECT_EQ(adapter->GetSubsystemIds(), 0x42421111u);
  EXPECT_EQ(adapter->GetPciSegment(), 3);
  EXPECT_EQ(adapter->GetPciBus(), 0x44);
  EXPECT_EQ(adapter->GetPciFunction(), 5);

  // The HBA API libraries were unloaded around the lookup and loaded again
  // at their former entries; the adapter table stayed as it was.
  const auto calls = Calls("hbaapi");
  // A LoadLibrary logged after the FreeLibrary shows the libraries were loaded again after being
  // unloaded for the lookup.
  const auto freed = std::find(calls.begin(), calls.end(), "FreeLibrary");
  ASSERT_NE(freed, calls.end());
  EXPECT_NE(std::find(freed, calls.end(), "LoadLibrary"), calls.end());
  EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryLoaded);
  EXPECT_EQ(HbaAdapterCount, 1u);
  // The management library is released with its own free call as the last step.
  EXPECT_EQ(Calls("management").back(), "ZELTFC_FreeLibrary");

  // Without a management library the adapter keeps its VendorSpecificID.
  RemoveInstalled("/usr/lib/libqlsdm.so");
  // With the management library removed, the lookup finds nothing and the values read by Refresh
  // stay.
  auto unlocated = Refreshed(0, &status);
  unlocated->ReadPciInfo();
  EXPECT_EQ(unlocated->GetSubsystemIds(), 0x015D1077u);
  EXPECT_EQ(unlocated->GetPciBus(), 0);
  EXPECT_EQ(HbaLibraryTable[1].status, kHbaLibraryLoaded);
}

TEST_F(FcHbaAdapterTest, EnumeratorHandsOutEachAdapterOnce) {
  {
    // Without hba.conf there is nothing to hand out, and the status is still written, set from 9
    // to 0.
    FcHbaMRA none;  // no /etc/hba.conf
    EXPECT_EQ(none.AdapterCount, 0u);
    HBA_UINT32 status = 9;
    EXPECT_EQ(none.GetFirstAdapter(&status), nullptr);
    EXPECT_EQ(status, 0u);
  }
  const std::string path = NewLibraryPath("libqlsdm");
  // One library with two adapters, the second failing its attribute read, so the enumerator
  // reports status 1 for it.
  InstallLibrary(path, SimBuild::HbaApiExtensionLibrary(),
                 std::string(kLocatedAdapter) + "adapter qlogic-B\nfail GetAdapterAttributes\n");
  WriteHbaConf("sim\t" + path + "\n");
  FcHbaMRA enumerator;
  ASSERT_EQ(enumerator.AdapterCount, 2u);
  HBA_UINT32 status = 9;
  // The enumerator's adapters are owned by the caller, hence the unique_ptr wrappers.
  std::unique_ptr<FcHbaAdapter> first(enumerator.GetFirstAdapter(&status));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(first->GetName(), "qlogic-A");
  // The first adapter arrives already refreshed and located through the extension.
  EXPECT_EQ(first->GetSubsystemIds(), 0xABCD1234u);  // refreshed and located
  std::unique_ptr<FcHbaAdapter> second(enumerator.GetNextAdapter(first.get(), &status));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(second->Index, 1u);
  EXPECT_EQ(enumerator.GetNextAdapter(second.get(), &status), nullptr);
  EXPECT_EQ(status, 1u);  // left as the previous adapter set it
  // A null previous adapter yields nothing.
  EXPECT_EQ(enumerator.GetNextAdapter(nullptr, &status), nullptr);
}

}  // namespace
