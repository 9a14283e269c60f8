#include "hba/FcHbaList.h"

#include <gtest/gtest.h>

#include <string>

#include "hba/HbaLibrary.h"
#include "tests/hba/SimMachine.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char* const kFailedStatus = "MRA get returned failed status!\n";

// Where the management library places an adapter: the one PCI function of
// BuildMachine's sysfs tree.
const char* const kPlaced = "subsystem 0x015d1077\npci 0000 0b 1\n";

class FcHbaListTest : public SimMachineTest {
 protected:
  // One HBA API library with `adapters`, the QLogic management library with
  // `management`, and sysfs with the function 0000:0b:00.1 (1077 2532,
  // subsystem 1077 015d).
  void BuildMachine(const std::string& adapters, const std::string& management) {
    const std::string library = NewLibraryPath();
    InstallLibrary(library, SimBuild::HbaApiLibrary(), adapters);
    InstallLibrary("/usr/lib/libqlsdm.so", SimBuild::ManagementLibrary(), management);
    WriteHbaConf("qla\t" + library + "\n");
    BuildSysfs("0000:0b:00.1 1077 2532 1077 015d\n");
  }

  // Collects into `list`; returns what that printed.
  static std::string CollectInto(FcHbaList& list) {
    CaptureStdout();
    list.Collect();
    return GetCapturedStdout();
  }
};

// The record of an adapter whose attributes were never read.
void ExpectUnread(const FcHbaInfo& record) {
  EXPECT_STREQ(record.NodeWWN, "00:00:00:00:00:00:00:00");
  EXPECT_STREQ(record.PortWWN, "");
  for (const char* text :
       {record.DriverVersion, record.FirmwareVersion, record.OptionROMVersion, record.Model}) {
    EXPECT_STREQ(text, "Undefined");
  }
  EXPECT_STREQ(record.PciIds, "N/A");
  EXPECT_STREQ(record.SubsystemIds, "00000000");
}

TEST_F(FcHbaListTest, MachineWithoutAdaptersYieldsNoRecord) {
  FcHbaList list;
  CaptureStdout();
  EXPECT_EQ(list.Collect(), 1);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(list.Records.empty());

  WriteHbaConf("sim\t" + NewLibraryPath() + "\n");  // a library that is not there
  CaptureStdout();
  list.Collect();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_TRUE(list.Records.empty());
}

TEST_F(FcHbaListTest, RecordsFollowTheAdapterTable) {
  // A QLogic adapter located through its HBA API library's extension, an
  // Emulex adapter located directly through the management library, and a
  // Brocade adapter without ports that no vendor library locates.
  const std::string qlogic = NewLibraryPath("libqlsdm");
  InstallLibrary(qlogic, SimBuild::HbaApiExtensionLibrary(),
                 "adapter qlogic-QLE2562-0\n"
                 "nodewwn 20:00:00:1b:32:0a:0b:0c\n"
                 "driver 8.07.00.08.06.0-k\n"
                 "firmware 7.03.00 \n"
                 "optionrom 3.21\n"
                 "model QLE2562\n"
                 "vendorspecific 0x1\n"
                 "subsystem 0x015d1077\n"
                 "pci 0000 0b 1\n"
                 "port\nportwwn 21:00:00:1b:32:0a:0b:0c\n"
                 "port\nportwwn 21:01:00:1b:32:0a:0b:0c\n");
  const std::string emulex = NewLibraryPath();
  InstallLibrary(emulex, SimBuild::HbaApiLibrary(),
                 "adapter Emulex-LPe12002\n"
                 "nodewwn 20:00:00:00:c9:aa:bb:cc\n"
                 "model LPe12002\n"
                 "vendorspecific 0x2\n"
                 "port\nportwwn 10:00:00:00:c9:aa:bb:cc\n"
                 "adapter Brocade-825\n"
                 "nodewwn 20:00:00:05:1e:01:02:03\n"
                 "model 825\n"
                 "vendorspecific 0xabcd1234\n");
  InstallLibrary("/usr/lib/libemsdm.so", SimBuild::ManagementLibrary(),
                 "adapter e0\nnodewwn 20:00:00:00:c9:aa:bb:cc\nsubsystem 0xf10010df\n"
                 "pci 0000 05 0\n");
  WriteHbaConf("qla\t" + qlogic + "\nelx\t" + emulex + "\n");
  BuildSysfs("0000:0b:00.1 1077 2532 1077 015d\n"
             "0000:05:00.0 10df f100 10df f100\n");

  FcHbaList list;
  CaptureStdout();
  list.Collect();
  EXPECT_EQ(GetCapturedStdout(), "");
  ASSERT_EQ(list.Records.size(), 3u);

  const struct {
    const char* nodeWwn;
    const char* portWwn;
    const char* pciIds;
    const char* subsystemIds;
    const char* model;
    const char* firmware;
  } rows[] = {
      {"20:00:00:1B:32:0A:0B:0C", "21:00:00:1B:32:0A:0B:0C", "10772532", "1077015d", "QLE2562",
       "7.03.00"},
      {"20:00:00:00:C9:AA:BB:CC", "10:00:00:00:C9:AA:BB:CC", "10dff100", "10dff100", "LPe12002",
       ""},
      // No port: PortWWN stays empty. Low half of the word first.
      {"20:00:00:05:1E:01:02:03", "", "N/A", "1234abcd", "825", ""},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const FcHbaInfo& record = *list.Records[i];
    EXPECT_STREQ(record.NodeWWN, rows[i].nodeWwn) << i;
    EXPECT_STREQ(record.PortWWN, rows[i].portWwn) << i;
    EXPECT_STREQ(record.PciIds, rows[i].pciIds) << i;
    EXPECT_STREQ(record.SubsystemIds, rows[i].subsystemIds) << i;
    EXPECT_STREQ(record.Model, rows[i].model) << i;
    EXPECT_STREQ(record.FirmwareVersion, rows[i].firmware) << i;
  }
  EXPECT_STREQ(list.Records[0]->DriverVersion, "8.07.00.08.06.0-k");
  EXPECT_STREQ(list.Records[0]->OptionROMVersion, "3.21");

  // A second collection appends.
  CaptureStdout();
  list.Collect();
  GetCapturedStdout();
  EXPECT_EQ(list.Records.size(), 6u);
  EXPECT_STREQ(list.Records[3]->NodeWWN, rows[0].nodeWwn);
}

TEST_F(FcHbaListTest, NonsenseCostsOnlyTheAdapterConcerned) {
  const std::string broken = NewLibraryPath();
  InstallLibrary(broken, SimBuild::HbaApiLibrary(),
                 "count 6\n"  // more adapters than it names
                 "adapter broken-unterminated\nunterminated-name\n"
                 "adapter broken-attributes\nfail GetAdapterAttributes\n"
                 "adapter broken-nameless\nfail GetAdapterName\n"
                 "adapter fine\nnodewwn 20:00:00:00:00:00:00:01\nmodel Fine\nport\n");
  const std::string failing = NewLibraryPath();
  InstallLibrary(failing, SimBuild::HbaApiLibrary(), "fail LoadLibrary\nadapter never\n");
  WriteHbaConf("failing\t" + failing + "\nbroken\t" + broken + "\n");

  FcHbaList list;
  CaptureStdout();
  list.Collect();
  // Every adapter the library counts is listed; all but "fine" incompletely.
  std::string fiveTimes;
  for (int i = 0; i < 5; ++i) fiveTimes += kFailedStatus;
  EXPECT_EQ(GetCapturedStdout(), fiveTimes);
  ASSERT_EQ(list.Records.size(), 6u);
  for (std::size_t i : {0, 1, 2, 4, 5}) {
    SCOPED_TRACE(i);
    ExpectUnread(*list.Records[i]);
  }
  EXPECT_STREQ(list.Records[3]->Model, "Fine");
  EXPECT_STREQ(list.Records[3]->PortWWN, "00:00:00:00:00:00:00:00");
}

// An adapter whose name cannot be read is listed in its place: the
// adapters after it keep theirs, with everything read and located.
TEST_F(FcHbaListTest, AdapterWithoutReadableNameIsListedAsUndefined) {
  const char* const nameless[] = {
      "adapter qlogic-1\nfail GetAdapterName\n",
      "adapter\n",  // an empty name
      "adapter qlogic-1\nunterminated-name\n",
  };
  for (const char* adapter : nameless) {
    SCOPED_TRACE(adapter);
    BuildMachine(std::string("adapter qlogic-0\nnodewwn 20:00:00:1b:32:00:00:00\nmodel M0\n") +
                     adapter + "nodewwn 20:00:00:1b:32:00:00:01\nmodel M1\n"
                     "adapter qlogic-2\nnodewwn 20:00:00:1b:32:00:00:02\nmodel M2\n"
                     "port\nportwwn 21:00:00:1b:32:00:00:02\n",
                 std::string("adapter qlogic-2\nnodewwn 20:00:00:1b:32:00:00:02\n") + kPlaced);
    FcHbaList list;
    EXPECT_EQ(CollectInto(list), kFailedStatus);
    ASSERT_EQ(list.Records.size(), 3u);
    EXPECT_STREQ(list.Records[0]->Model, "M0");
    ExpectUnread(*list.Records[1]);
    EXPECT_STREQ(list.Records[2]->Model, "M2");
    EXPECT_STREQ(list.Records[2]->PortWWN, "21:00:00:1B:32:00:00:02");
    EXPECT_STREQ(list.Records[2]->PciIds, "10772532");
    EXPECT_STREQ(list.Records[2]->SubsystemIds, "1077015d");
    RemoveInstalled("/usr/lib/libqlsdm.so");
  }
}

// A management library that claims 2^32 - 1 adapters and answers for each
// index is searched only as far as the adapter table reaches: an adapter it
// does not know costs no more than that, and the one it knows is placed.
TEST_F(FcHbaListTest, ManagementCountOfFourBillionStillPlacesTheAdapter) {
  BuildMachine("adapter qlogic-unknown\nnodewwn 20:00:00:1b:32:99:99:99\nmodel Unknown\n"
               "adapter qlogic-0\nnodewwn 20:00:00:1b:32:0a:0b:0c\nmodel QLE2562\n",
               "calls " + CallLog("huge") + "\ncount 4294967295\nevery-index\n" +
                   "adapter m0\nnodewwn 20:00:00:1b:32:0a:0b:0c\n" + kPlaced);
  FcHbaList list;
  EXPECT_EQ(CollectInto(list), "");
  ASSERT_EQ(list.Records.size(), 2u);
  EXPECT_STREQ(list.Records[0]->PciIds, "N/A");
  EXPECT_STREQ(list.Records[1]->PciIds, "10772532");
  EXPECT_STREQ(list.Records[1]->SubsystemIds, "1077015d");

  std::size_t nameReads = 0;
  for (const std::string& call : Calls("huge")) {
    nameReads += call.compare(0, 22, "ZELTFC_GetAdapterName ") == 0;
  }
  // The table's worth for the unknown adapter, then one for the known.
  EXPECT_EQ(nameReads, kHbaMaxAdapters + 1);
}

}  // namespace
