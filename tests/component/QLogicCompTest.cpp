// The QLogic component's pure steps: reading the update tool's inventory,
// finding a port's active version, the flash command and the exit-code
// table.

#include "component/vendors/QLogicComp.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "component/ToolExitCode.h"
#include "tests/component/AdapterRecord.h"
#include "tests/component/FakeCommands.h"
#include "tests/component/PrivateVarOnly.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

namespace {

using QLogicComp::ActiveVersion;
using QLogicComp::Inventory;
using QLogicComp::ReadInventory;

// One instance as the tool prints it: five lines.
std::string Instance(const std::string& number, const std::string& image,
                     const std::string& port) {
  // Each instance is exactly five lines, blank line included, so the searched count, which is the
  // line count divided by five, equals the number of instances built here. Port names are written
  // with dashes and read back with colons.
  return "HBA Instance    : " + number + "\n" +
         "  Model         : QLE2562\n" +
         "Flash Image     : " + image + "\n" +
         "Port Name       : " + port + "\n" +
         "\n";
}

TEST(QLogicInventoryTest, InstanceLinesSayWhichEntryTheFollowingLinesFill) {
  // Ten lines give a searched count of 2. Each Flash Image and Port Name line fills the entry of
  // the instance line above it, with dashes turned into colons, so "21-00-…" is stored as
  // "21:00:…".
  const Inventory inventory = ReadInventory(Instance("0", "3.10", "21-00-00-1B-32-0A-0B-0C") +
                                            Instance("1", "3.20", "21-01-00-1B-32-0A-0B-0C"));
  EXPECT_EQ(inventory.searched, 2u);
  EXPECT_EQ(inventory.flash_images[0], L"3.10");
  EXPECT_EQ(inventory.port_names[0], "21:00:00:1B:32:0A:0B:0C");
  EXPECT_EQ(inventory.flash_images[1], L"3.20");
  EXPECT_EQ(inventory.port_names[1], "21:01:00:1B:32:0A:0B:0C");
}

TEST(QLogicInventoryTest, GroupOneIsTheTextAfterTheLastColonBlank) {
  struct Row {
    const char* line;      // follows "HBA Instance: 0"
    const wchar_t* image;  // the flash-image entry 0 then holds
  };
  // The value is whatever follows the last ": " that has at least one character after it. A
  // trailing carriage return is kept. A line that does not begin with the exact words in their
  // case fills nothing.
  const Row rows[] = {
      {"Flash Image: 1.2", L"1.2"},
      {"Flash Image Version : 1.2", L"1.2"},
      {"Flash Image: a: 1.2", L"1.2"},
      {"Flash Image: 1.2 : ", L"1.2 : "},  // the last ": " needs a character after it
      {"Flash Image: 1.2\r", L"1.2\r"},
      {"Flash Image:1.2", L""},            // no ": "
      {" Flash Image: 1.2", L""},          // the words must begin the line
      {"flash image: 1.2", L""},           // and keep their case
  };
  for (const Row& row : rows) {
    const Inventory inventory = ReadInventory(std::string("HBA Instance: 0\n") + row.line + "\n");
    EXPECT_EQ(inventory.flash_images[0], row.image) << row.line;
  }
}

TEST(QLogicInventoryTest, InstanceNumbersReadAsAtoiReadsThem) {
  struct Row {
    const char* value;  // group 1 of the instance line
    int instance;       // entry the following flash image fills; -1: none
  };
  // Values are read from their leading digits, so "5abc" reads as 5 and "port" reads as 0. Entries
  // 0 to 63 are filled. Any other value, including ones too large for an int, makes no entry
  // current.
  const Row rows[] = {
      {"1", 1},
      {"63", 63},
      {"  7", 7},
      {"+2", 2},
      {"-0", 0},
      {"5abc", 5},
      {"port", 0},     // no number at all reads as 0
      {"64", -1},      // outside the tables: passed over
      {"-1", -1},
      {"4294967296", -1},  // would wrap to 0 in a 32-bit integer
      {"99999999999999999999", -1},
  };
  for (const Row& row : rows) {
    const Inventory inventory =
        ReadInventory(std::string("HBA Instance: ") + row.value + "\nFlash Image: 9.9\n");
    // Every entry is checked, so a value stored in the wrong entry fails the row just as a missing
    // one does.
    for (int i = 0; i < QLogicComp::kInventoryInstances; ++i) {
      EXPECT_EQ(inventory.flash_images[static_cast<size_t>(i)], i == row.instance ? L"9.9" : L"")
          << row.value << " entry " << i;
    }
  }
}

TEST(QLogicInventoryTest, AnInstanceLineWithAWordAfterItsLastColonMakesInstanceZeroCurrent) {
  // Group 1 here is "port", the text after the last ": ". It reads as 0, so the following lines
  // fill entry 0 and entry 3 stays empty.
  const Inventory inventory =
      ReadInventory("HBA Instance: 3: port\nFlash Image: 1.0\nPort Name: 21-00\n");
  EXPECT_EQ(inventory.flash_images[0], L"1.0");
  EXPECT_EQ(inventory.port_names[0], "21:00");
  EXPECT_EQ(inventory.flash_images[3], L"");
}

TEST(QLogicInventoryTest, LinesThatBelongToNoInstanceFillNothing) {
  // Before the first instance line, and after an instance outside the
  // tables: the lines must not land in the entry of an earlier instance.
  const Inventory inventory = ReadInventory(
      "Flash Image: 0.1\nPort Name: 21-FF\n" + Instance("2", "3.10", "21-02") +
      "HBA Instance: 70\nFlash Image: 0.2\nPort Name: 21-70\n");
  // Entry 0 must stay empty even though "Flash Image: 0.1" comes before any instance line. Entry 2
  // must not take the lines after instance 70 either.
  for (int i = 0; i < QLogicComp::kInventoryInstances; ++i) {
    if (i == 2) continue;
    EXPECT_EQ(inventory.flash_images[static_cast<size_t>(i)], L"") << i;
    EXPECT_EQ(inventory.port_names[static_cast<size_t>(i)], "") << i;
  }
  EXPECT_EQ(inventory.flash_images[2], L"3.10");
  EXPECT_EQ(inventory.port_names[2], "21:02");
}

TEST(QLogicInventoryTest, TheSearchedCountIsTheLineCountByFiveAndStaysInTheTables) {
  struct Row {
    size_t lines;
    size_t searched;
  };
  // The line count is divided by five with integer division and capped at 64: 4 lines give 0, 9
  // give 1, 320 and 1000 both give 64.
  const Row rows[] = {{0, 0}, {4, 0}, {9, 1}, {10, 2}, {320, 64}, {1000, 64}};
  for (const Row& row : rows) {
    std::string output;
    for (size_t i = 0; i < row.lines; ++i) output += "x\n";
    EXPECT_EQ(ReadInventory(output).searched, row.searched) << row.lines;
  }
  // A single line without a newline is fewer than five lines, so nothing is searched.
  EXPECT_EQ(ReadInventory("ERROR").searched, 0u);
}

TEST(QLogicActiveVersionTest, SearchesOnlyTheCountedEntriesAndTakesTheLastEqualOne) {
  // Nine lines: only entry 0 is searched.
  const std::string nine_lines = Instance("0", "1.0", "21-00") +
                                 "HBA Instance: 1\nFlash Image: 2.0\nPort Name: 21-01\n  Model: QLE2562\n";
  // Nine lines give a searched count of 1. Entry 1 is filled but not searched until a tenth line
  // raises the count to 2.
  EXPECT_EQ(ActiveVersion(ReadInventory(nine_lines), "21:00"), L"1.0");
  EXPECT_EQ(ActiveVersion(ReadInventory(nine_lines), "21:01"), L"");
  EXPECT_EQ(ActiveVersion(ReadInventory(nine_lines + "\n"), "21:01"), L"2.0");

  // The same port name in two instances: the higher instance wins.
  const Inventory twice = ReadInventory(Instance("0", "1.0", "21-00") + Instance("1", "2.0", "21-00"));
  // The scan keeps the last matching entry, so instance 1 replaces instance 0's answer.
  EXPECT_EQ(ActiveVersion(twice, "21:00"), L"2.0");
}

TEST(QLogicActiveVersionTest, PortNamesCompareByteForByte) {
  const Inventory inventory = ReadInventory(Instance("0", "1.0", "21-00-00-1B-32-0A-0B-0C") +
                                            Instance("1", "2.0", "21-00-00-1b-32-0a-0b-0d") +
                                            Instance("2", "3.0", "21-00-00-1B-32-0A-0B-0E\r"));
  // The stored names keep their case and the carriage return from the tool's line. The lowercase
  // and "\r" entries therefore match no uppercase key, and an empty key matches nothing when every
  // searched entry has a name.
  EXPECT_EQ(ActiveVersion(inventory, "21:00:00:1B:32:0A:0B:0C"), L"1.0");
  EXPECT_EQ(ActiveVersion(inventory, "21:00:00:1B:32:0A:0B:0D"), L"");
  EXPECT_EQ(ActiveVersion(inventory, "21:00:00:1B:32:0A:0B:0E"), L"");
  EXPECT_EQ(ActiveVersion(inventory, ""), L"");
}

TEST(QLogicActiveVersionTest, AnEmptyPortNameEqualsASearchedEntryThatNoLineFilled) {
  // The instance-1 part is five lines: two filled lines and three blank ones. That makes ten lines
  // in all, so entry 1 is searched while its port name stays empty.
  const Inventory inventory =
      ReadInventory(Instance("0", "1.0", "21-00") + "HBA Instance: 1\nFlash Image: 5.0\n\n\n\n");
  EXPECT_EQ(inventory.searched, 2u);
  EXPECT_EQ(ActiveVersion(inventory, ""), L"5.0");
}

TEST(QLogicFlashTest, TheCommandCarriesSilentAndForceInThatOrder) {
  // Each flag is appended after one space, /s before /f.
  EXPECT_EQ(QLogicComp::FlashCommand(false, false), "./orvikqlafwupdate");
  EXPECT_EQ(QLogicComp::FlashCommand(true, false), "./orvikqlafwupdate /s");
  EXPECT_EQ(QLogicComp::FlashCommand(false, true), "./orvikqlafwupdate /f");
  EXPECT_EQ(QLogicComp::FlashCommand(true, true), "./orvikqlafwupdate /s /f");
  // The redirected form adds the log redirections after one more space. The flash run uses this
  // form.
  EXPECT_EQ(QLogicComp::RedirectedFlashCommand(true, true),
            "./orvikqlafwupdate /s /f " + testsupport::kLogRedirections);
}

TEST(QLogicFlashTest, EveryExitCodeMapsByTheTable) {
  // The tool's table, row by row; kToolCodeItself: the code is passed on.
  struct Row {
    int first;
    int last;
    int result;
  };
  const Row rows[] = {
      {0, 0, 1},   {1, 1, 3},    {2, 10, 7}, {11, 13, kToolCodeItself},
      {14, 14, 7}, {15, 15, kToolCodeItself}, {16, 17, 7}, {18, 255, kToolCodeItself},
  };
  for (const Row& row : rows) {
    for (int code = row.first; code <= row.last; ++code) {
      const ExitOutcome outcome = QLogicComp::FlashExitCodes().Map(code);
      EXPECT_EQ(outcome.result, row.result == kToolCodeItself ? code : row.result) << code;
      EXPECT_TRUE(outcome.messages.empty()) << code;
    }
  }
}

TEST(QLogicFlashTest, AToolKilledByASignalNeverEndsAsUpdated) {
  for (int signal = 1; signal < NSIG; ++signal) {
    // A kill by signal N reaches the table as 128+N. Every such value lies in the pass-through
    // range 18–255, so no signal ends as the table's 1.
    const int result = QLogicComp::FlashExitCodes().Map(ToolExitCode(W_EXITCODE(0, signal))).result;
    EXPECT_EQ(result, 128 + signal) << signal;
  }
}

// The component with its members open to the test.
class QLogicComponent : private PrivateVarOnly, public QLogicComp::CComponent {
 public:
  using QLogicComp::CComponent::adapters;
  using QLogicComp::CComponent::catalogue;
  using QLogicComp::CComponent::discovery_info;
  using QLogicComp::CComponent::force;
  using QLogicComp::CComponent::silent;

  void AddAdapter(const char* pci_ids, const char* subsystem_ids, const char* port_wwn) {
    // The fourth field is empty for every adapter built here.
    adapters.Records.push_back(NewAdapterRecord(pci_ids, subsystem_ids, port_wwn, ""));
  }
};

// The tool's inventory and flash runs come from a command runner in place of
// the shell: no tool and no shell are needed.
TEST(QLogicBuildDeviceListTest, PairsEachAdapterWithTheVersionOfItsPort) {
  REQUIRE_PRIVATE_VAR();
  // The fake must exist before BuildDeviceList runs so that both commands reach it. The inventory
  // output is keyed by the exact query command string.
  FakeCommands commands;
  commands.outputs["./orvikqlafwupdate /q"] =
      Instance("0", "3.05", "21-00-00-1B-32-0A-0B-0C") +
      Instance("1", "3.20", "21-00-00-1B-32-0D-0E-0F");
  QLogicComponent component;
  ReferenceDevice reference;
  reference.device_id = L"1077.2532.1077.015D";
  reference.model = L"QLE2562";
  reference.boot = L"3.10";
  reference.duration = L"120";
  component.catalogue.devices.push_back(reference);
  // The PCI and subsystem ids form the key "1077.2532.1077.015d". It matches the catalogue id
  // despite the case difference, as the reference-device test shows.
  component.AddAdapter("10772532", "1077015d", "21:00:00:1B:32:0A:0B:0C");
  component.AddAdapter("10772532", "1077015d", "21:00:00:1B:32:0D:0E:0F");
  // This adapter's ids match no catalogue device, so it yields no discovered device. Only two
  // devices result even though its port also appears in the inventory.
  component.AddAdapter("80860001", "00000000", "21:00:00:1B:32:0A:0B:0C");  // no catalogue device
  component.BuildDeviceList();

  EXPECT_EQ(commands.commands,
            (std::vector<std::string>{"chmod 755 ./orvikqlafwupdate", "./orvikqlafwupdate /q"}));
  struct Expected {
    const wchar_t* active_version;
    const wchar_t* action;
  };
  // The active versions come from the inventory by each adapter's port name. 3.05 is below the
  // catalogue's 3.10, so it upgrades; 3.20 is above, so it downgrades.
  const Expected expected[] = {{L"3.05", L"upgrade"}, {L"3.20", L"downgrade"}};
  const std::vector<DiscoveredDevice>& devices = component.discovery_info.devices;
  ASSERT_EQ(devices.size(), 2u);
  for (size_t d = 0; d < devices.size(); ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(devices[d].device_id, L"1077.2532.1077.015D");  // the catalogue's
    EXPECT_EQ(devices[d].product_id, L"QLE2562");
    ASSERT_EQ(devices[d].fw_items.size(), 1u);
    const FirmwareItem& item = devices[d].fw_items[0];
    EXPECT_EQ(item.type, L"Multiboot Image");
    EXPECT_EQ(item.version, L"3.10");
    EXPECT_EQ(item.active_version, expected[d].active_version);
    EXPECT_EQ(item.action, expected[d].action);
    EXPECT_EQ(item.duration, L"120");
    EXPECT_EQ(item.shared, L"no");
  }
}

TEST(QLogicFlashTest, MakesTheToolExecutableThenRunsItWithItsOutputInTheLog) {
  REQUIRE_PRIVATE_VAR();
  const std::string redirections = " " + testsupport::kLogRedirections;
  struct Row {
    bool silent;
    bool force;
    const char* command;
    int status;
    int result;
  };
  const Row rows[] = {
      {false, false, "./orvikqlafwupdate", FakeCommands::Exited(0), 1},
      {true, true, "./orvikqlafwupdate /s /f", FakeCommands::Exited(1), 3},
      {false, true, "./orvikqlafwupdate /f", FakeCommands::Exited(15), 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // The log is removed for each row so that it holds only the two lines this run writes.
    std::remove(testsupport::kLogPath.c_str());
    FakeCommands commands;
    // Statuses are keyed by the full command including the redirections. A different string would
    // fall back to an exit of 0.
    commands.statuses[row.command + redirections] = row.status;
    QLogicComponent component;
    component.silent = row.silent;
    component.force = row.force;
    testing::internal::CaptureStdout();
    // Exit 15 is in the pass-through range, so Flash returns 15. Exit 1 maps to 3 and exit 0 maps
    // to 1.
    EXPECT_EQ(component.Flash(), row.result);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(commands.commands, (std::vector<std::string>{"chmod 755 ./orvikqlafwupdate",
                                                           row.command + redirections}));
    EXPECT_EQ(testsupport::ReadFile(testsupport::kLogPath),
              std::string("Executing flash engine: ") + row.command + "\n" +
                  "Flash Engine exit code: " + std::to_string(WEXITSTATUS(row.status)) + "\n");
  }
}

TEST(QLogicFindReferenceDeviceTest, ExactIdFirstThenTheFirstIdThatContainsTheKey) {
  REQUIRE_PRIVATE_VAR();
  struct Row {
    const char* name;
    std::vector<const wchar_t*> device_ids;
    const wchar_t* key;
    int expected;
  };
  // The search makes an exact, case-ignoring pass over all ids first, then a pass for the first id
  // containing the key. With an empty key, the empty id at index 1 is an exact match and wins over
  // index 0, which only contains it. -1 means no device.
  const Row rows[] = {
      {"exact, case ignored", {L"8086.0001", L"1077.2532.1077.015D"}, L"1077.2532.1077.015d", 1},
      {"exact wins over an earlier containing id",
       {L"x1077.2532.1077.015dx", L"1077.2532.1077.015D"}, L"1077.2532.1077.015d", 1},
      {"contained, case ignored", {L"8086.0001", L"pci:1077.2532.1077.015D:a", L"1077.2532.1077.015d+"},
       L"1077.2532.1077.015d", 1},
      {"a part of a key", {L"1077.2532.1077.015D"}, L"2532", 0},
      {"none", {L"1077.2532.1077.015E"}, L"1077.2532.1077.015d", -1},
      {"empty catalogue", {}, L"1077.2532.1077.015d", -1},
      {"empty key equals an empty id", {L"1077.2532.1077.015D", L""}, L"", 1},
      {"empty key is contained in every id", {L"1077.2532.1077.015D", L"8086.0001"}, L"", 0},
  };
  for (const Row& row : rows) {
    QLogicComponent component;
    for (const wchar_t* id : row.device_ids) {
      ReferenceDevice device;
      device.device_id = id;
      component.catalogue.devices.push_back(device);
    }
    EXPECT_EQ(component.FindReferenceDevice(row.key), row.expected) << row.name;
  }
}

TEST(QLogicNormalizeVersionTest, CutsAtTheFirstBlankThenRemovesTheFirstVDot) {
  REQUIRE_PRIVATE_VAR();
  struct Row {
    const wchar_t* text;
    const wchar_t* normalized;
  };
  // "1v.2v.3" loses only its first "v.", giving "12v.3". A leading blank cuts the text to nothing
  // before any "v." is looked for.
  const Row rows[] = {
      {L"3.10", L"3.10"},           {L"v.3.10", L"3.10"},     {L"v.3.10 (build 7)", L"3.10"},
      {L"Version v.3.10", L"Version"}, {L"1v.2v.3", L"12v.3"}, {L"", L""},
      {L" v.3.10", L""},
  };
  QLogicComponent component;
  for (const Row& row : rows) {
    EXPECT_EQ(component.NormalizeVersion(row.text), row.normalized) << row.text;
  }
}

}  // namespace
