// The Emulex component: the model rules, the split comparison, the line
// pattern and the exit-code table as tables; its Discover and Flash run in a
// private /var against the simulated flash kit of sim/tools.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "component/vendors/EmulexComp.h"
#include "tests/component/FakeCommands.h"
#include "tests/component/FreshWorkDir.h"
#include "tests/component/PrivateVarOnly.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The directory of the simulated kit's tools, fixed at build time by FCHBA_SIM_TOOLS; MakeKit runs
// its kit-building script from there.
const std::string kSimTools = FCHBA_SIM_TOOLS;

// Bases are constructed in declaration order, so the private PrivateVarOnly base is built before
// the component. The using-declarations make catalogue, discovery_info, force and log public, so
// tests can set the inputs and read the results directly.
class TestableEmulex : private PrivateVarOnly, public EmulexComp::CComponent {
 public:
  using CBaseCmp::catalogue;
  using CBaseCmp::discovery_info;
  using CBaseCmp::force;
  using CBaseCmp::log;
};

// Builds the simulated kit from `description` in the current directory.
void MakeKit(const std::string& description) {
  // Both file names are relative, so the description and the built zip land in the current
  // directory, where Discover's unzip step looks for the kit.
  WriteFile("kit.desc", description);
  const std::string command =
      "sh '" + kSimTools + "/make-elxflash-kit.sh' kit.desc elxflashStandaloneSim.zip";
  // An ASSERT in a void helper only returns from MakeKit; the calling test carries on after a
  // failed build, and its own expectations then report the failure.
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// ---- Model rules and the two-character cut ----

struct ModelCase {
  // The model name decides which rule all four functions apply; each row pairs one model with two
  // raw groups from an inventory line.
  const char* model;
  const char* firmware_group;
  const char* boot_group;
  const char* active_firmware;
  // The expected active texts after the model's cut; an empty text is valid when the group is two
  // characters or shorter.
  const char* active_boot;
  bool fixed_version;
  bool split_firmware;
};

// gtest uses this overload to name a failing parameter by its model and groups instead of dumping
// its bytes.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.model << " " << c.firmware_group << " " << c.boot_group;
}

class EmulexModelRules : public testing::TestWithParam<ModelCase> {};

TEST_P(EmulexModelRules, CutsAndComparesByModel) {
  const ModelCase& c = GetParam();
  EXPECT_EQ(EmulexComp::ActiveFirmwareText(c.model, c.firmware_group), c.active_firmware);
  EXPECT_EQ(EmulexComp::ActiveBootText(c.model, c.boot_group), c.active_boot);
  EXPECT_EQ(EmulexComp::HasFixedFirmwareVersion(c.model), c.fixed_version);
  EXPECT_EQ(EmulexComp::UsesSplitFirmwareComparison(c.model), c.split_firmware);
}

INSTANTIATE_TEST_SUITE_P(
    Models, EmulexModelRules,
    testing::Values(
        // Newer models keep the firmware whole and take the fixed version;
        // their boot code still loses two characters.
        ModelCase{"LPe16002", "11.2.156.27", "UB11.2.1", "11.2.156.27", "11.2.1", true, false},
        ModelCase{"LPe32002-M2", "12.0.193.13", "UB12.0.1", "12.0.193.13", "12.0.1", true, false},
        ModelCase{"LPe31002", "12.0.193.13", "UB12.0.1", "12.0.193.13", "12.0.1", true, false},
        // OCe keeps both whole.
        ModelCase{"OCe14102", "10.2.370.19", "10.2.370.19", "10.2.370.19", "10.2.370.19", false,
                  false},
        ModelCase{"OCe-LPe16000", "11.0", "11.0", "11.0", "11.0", true, false},
        // The oldest models lose two characters of both and use the split
        // comparison.
        ModelCase{"LPe12002", "US2.02A0", "UU5.02A1", "2.02A0", "5.02A1", false, true},
        ModelCase{"LPe11002", "ZS2.82X6", "ZU1.71A0", "2.82X6", "1.71A0", false, true},
        // Any other model loses two characters and compares plainly.
        ModelCase{"LP9802", "HS1.91A1", "HU1.70A2", "1.91A1", "1.70A2", false, false},
        // The model tests are case-sensitive.
        ModelCase{"lpe16002", "11.2.156.27", "UB11.2.1", ".2.156.27", "11.2.1", false, false},
        // Groups of two characters or fewer become empty; nothing throws.
        ModelCase{"LP9802", "US", "UU", "", "", false, false},
        ModelCase{"LP9802", "U", "1", "", "", false, false},
        ModelCase{"LPe16002", "1", "B", "1", "", true, false}));

// ---- Split comparison halves ----

struct SplitCase {
  // The version text and the two halves SplitAtFirstNonDigit must return; the character at the cut
  // belongs to neither half.
  const wchar_t* version;
  const wchar_t* head;
  const wchar_t* tail;
};

// Each wide character is narrowed to char for the test's name; the versions in these rows are all
// plain ASCII.
void PrintTo(const SplitCase& c, std::ostream* os) {
  for (const wchar_t* p = c.version; *p != L'\0'; ++p) *os << static_cast<char>(*p);
}

class EmulexSplit : public testing::TestWithParam<SplitCase> {};

// For "2.02A0" the first non-digit is the '.' at index 1, so head is "2" and tail is "02A0". For
// "10a" the 'a' at index 2 gives head "10" and an empty tail. For "202" nothing is cut, so both
// halves are empty and head is not "202".
TEST_P(EmulexSplit, CutsAtFirstNonDigit) {
  const SplitCase& c = GetParam();
  const EmulexComp::SplitVersion split = EmulexComp::SplitAtFirstNonDigit(c.version);
  EXPECT_EQ(split.head, c.head);
  EXPECT_EQ(split.tail, c.tail);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, EmulexSplit,
    testing::Values(SplitCase{L"2.02A0", L"2", L"02A0"},
                    SplitCase{L"11.2.1", L"11", L"2.1"},
                    // No non-digit character: both halves empty.
                    SplitCase{L"202", L"", L""}, SplitCase{L"", L"", L""},
                    // A leading non-digit: empty head, the rest as tail.
                    SplitCase{L"A1.2", L"", L"1.2"},
                    // A trailing non-digit: empty tail.
                    SplitCase{L"10a", L"10", L""}));

// ---- Inventory line pattern ----

struct LineCase {
  // The name serves only PrintTo. The fields are the seven values expected when matches is true
  // and are ignored otherwise.
  const char* name;
  const char* line;
  bool matches;
  EmulexComp::InventoryLine fields;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class EmulexInventoryLine : public testing::TestWithParam<LineCase> {};

// The fields are compared only after a match, because a failed parse leaves no promise about what
// the out-structure holds.
TEST_P(EmulexInventoryLine, ReadsSevenFields) {
  const LineCase& c = GetParam();
  EmulexComp::InventoryLine fields;
  ASSERT_EQ(EmulexComp::ParseInventoryLine(c.line, &fields), c.matches);
  if (!c.matches) return;
  EXPECT_EQ(fields.model, c.fields.model);
  EXPECT_EQ(fields.device_id, c.fields.device_id);
  EXPECT_EQ(fields.vendor_id, c.fields.vendor_id);
  EXPECT_EQ(fields.subsystem_id, c.fields.subsystem_id);
  EXPECT_EQ(fields.subsystem_vendor_id, c.fields.subsystem_vendor_id);
  EXPECT_EQ(fields.firmware, c.fields.firmware);
  EXPECT_EQ(fields.boot_code, c.fields.boot_code);
}

// Ids of one to four characters match and five do not. Text after Boot Code is tolerated, but text
// before HBA= is not, so the pattern is tied to the start of the line and not to its end. A line
// without Boot Code fails, so all seven fields are required.
INSTANTIATE_TEST_SUITE_P(
    Lines, EmulexInventoryLine,
    testing::Values(
        LineCase{"Full",
                 "HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
                 "Firmware=US2.02A0, Boot Code=UU5.02A1",
                 true,
                 {"LPe12002", "f100", "10df", "f100", "10df", "US2.02A0", "UU5.02A1"}},
        LineCase{"TextAfterBootCode",
                 "HBA=OCe14102, PCI ID=e200, VID=10df, SSID=e20c, SVID=10df, "
                 "Firmware=10.2.370.19, Boot Code=10.2.370.19, Port=0",
                 true,
                 {"OCe14102", "e200", "10df", "e20c", "10df", "10.2.370.19", "10.2.370.19"}},
        LineCase{"ShortIds",
                 "HBA=LP9802, PCI ID=f1, VID=df, SSID=1, SVID=10df, Firmware=HS1.91A1, "
                 "Boot Code=HU1.70A2",
                 true,
                 {"LP9802", "f1", "df", "1", "10df", "HS1.91A1", "HU1.70A2"}},
        LineCase{"IdOfFiveCharacters",
                 "HBA=LP9802, PCI ID=f1000, VID=10df, SSID=f100, SVID=10df, "
                 "Firmware=HS1.91A1, Boot Code=HU1.70A2",
                 false, {}},
        LineCase{"NoBootCode",
                 "HBA=LP9802, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, Firmware=HS1.91A1",
                 false, {}},
        LineCase{"TextBeforeModel",
                 "1: HBA=LP9802, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
                 "Firmware=HS1.91A1, Boot Code=HU1.70A2",
                 false, {}},
        LineCase{"Empty", "", false, {}},
        LineCase{"CommandFailed", "ERROR", false, {}}));

// ---- Flash command and exit-code table ----

TEST(EmulexFlashCommand, HasTwoBlanksBeforeTheOption) {
  // The command has two blanks between /sysfs and the option, and the same log redirections end
  // both forms. The force flag swaps only the option, /f in place of /update.
  EXPECT_EQ(
      EmulexComp::FlashCommand(false),
      "./elxflashStandalone*/lx/elxflash.sh /sysfs  /update " + testsupport::kLogRedirections);
  EXPECT_EQ(EmulexComp::FlashCommand(true),
            "./elxflashStandalone*/lx/elxflash.sh /sysfs  /f " + testsupport::kLogRedirections);
}

// The advice line follows each "Skipped" message, codes 11 to 16, as a separate message.
const std::string kAdvice =
    "For RX730LNK or TV2000G CNAs, please use the \"Firmware image for offline update\" "
    "(OneConnect ISO) tool available on https://support.example.com/fchba\n";

// One row per range of exit codes; a result of -1 means "the code itself".
struct ExitRow {
  int first;
  int last;
  std::vector<std::string> messages;
  int result;
};

// Each code from 0 to 16 has a row, alone or in a range; codes 7 to 10 and 17 to 255 carry no
// message and pass the code through.
const std::vector<ExitRow> kEmulexExitTable = {
    {0, 0, {"All updates were successful.  Reboot needed.\n"}, 1},
    {1, 1, {"No operation performed.  No updates needed or discovery command executed.\n"}, 3},
    {2, 6, {"All updates failed.\n"}, 7},
    {7, 10, {}, -1},
    {11, 11, {"All updates were successful.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {12, 12, {"No updates needed.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {13, 13, {"All updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {14, 14, {"Some updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {15, 15, {"No supported hardware found.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {16, 16, {"No updates available.  Skipped any RX730LNK or TV2000G CNAs.\n", kAdvice}, 7},
    {17, 255, {}, -1},
};

// Every code from 0 through 255 is mapped and checked against its row. For example, code 9 falls
// in the 7–10 row whose result is -1, so the expected result is 9 with no messages. Code 3 falls
// in 2–6, giving 7 and "All updates failed.".
TEST(EmulexExitCodes, EveryCodeMapsByItsRow) {
  for (const ExitRow& row : kEmulexExitTable) {
    for (int code = row.first; code <= row.last; ++code) {
      const ExitOutcome outcome = EmulexComp::FlashExitCodes().Map(code);
      EXPECT_EQ(outcome.messages, row.messages) << "exit code " << code;
      EXPECT_EQ(outcome.result, row.result == -1 ? code : row.result) << "exit code " << code;
    }
  }
}

// ---- The component in a private /var ----

using EmulexComponent = FreshWorkDir;

// ZeroPadId pads on the left to four characters and never truncates: "f10" becomes "0f10", ""
// becomes "0000", and the five-character "10dfa" comes back unchanged.
TEST_F(EmulexComponent, ZeroPadIdFillsToFourCharacters) {
  REQUIRE_PRIVATE_VAR();
  TestableEmulex component;
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", "0000"}, {"1", "0001"}, {"df", "00df"}, {"f10", "0f10"},
      {"10df", "10df"}, {"10dfa", "10dfa"}};
  for (const auto& row : rows) EXPECT_EQ(component.ZeroPadId(row.first), row.second);
}

// NormalizeVersion keeps the text before the first space, so a leading space leaves nothing and "
// 2.02A0" becomes empty, not "2.02A0".
TEST_F(EmulexComponent, NormalizeVersionKeepsTextBeforeFirstSpace) {
  REQUIRE_PRIVATE_VAR();
  TestableEmulex component;
  EXPECT_EQ(component.NormalizeVersion(L"2.02A0 (build 4)"), L"2.02A0");
  EXPECT_EQ(component.NormalizeVersion(L"2.02A0"), L"2.02A0");
  EXPECT_EQ(component.NormalizeVersion(L" 2.02A0"), L"");
  EXPECT_EQ(component.NormalizeVersion(L""), L"");
}

// ---- Discover through the simulated kit ----

struct Item {
  // Item holds only the fields that vary between rows; the rest of each FirmwareItem is checked
  // against fixed values in the test body.
  std::wstring type;
  std::wstring version;
  std::wstring active_version;
  std::wstring action;
  std::wstring shared;
};

struct Device {
  std::wstring device_id;
  std::wstring product_id;
  std::vector<Item> items;
};

struct DiscoverCase {
  const char* name;
  // These are report lines without their newlines; the test adds a header and a blank line before
  // them.
  std::vector<std::string> lines;       // the kit's report lines
  std::vector<ReferenceDevice> catalogue;
  std::vector<Device> expected;
};

void PrintTo(const DiscoverCase& c, std::ostream* os) { *os << c.name; }

// Each catalogue entry carries duration "120", which the test expects on every discovered item, so
// an item's duration comes from its matched entry.
ReferenceDevice Ref(const wchar_t* device_id, const wchar_t* model, const wchar_t* firmware,
                    const wchar_t* bios, int32_t bios_flag = kBiosFlagDefault) {
  ReferenceDevice device;
  device.type = L"FC HBA";
  device.device_id = device_id;
  device.model = model;
  device.firmware = firmware;
  device.bios = bios;
  device.duration = L"120";
  device.bios_flag = bios_flag;
  return device;
}

// This builds a line in the exact seven-field shape that ParseInventoryLine accepts.
std::string Line(const char* model, const char* pci, const char* vid, const char* ssid,
                 const char* svid, const char* firmware, const char* boot) {
  return std::string("HBA=") + model + ", PCI ID=" + pci + ", VID=" + vid + ", SSID=" + ssid +
         ", SVID=" + svid + ", Firmware=" + firmware + ", Boot Code=" + boot;
}

// Firmware items expect shared "no" and boot items an empty shared, so the item type decides that
// field.
Item Fw(const wchar_t* version, const wchar_t* active, const wchar_t* action) {
  return {L"Firmware", version, active, action, L"no"};
}
Item Bios(const wchar_t* version, const wchar_t* active, const wchar_t* action) {
  return {L"Boot BIOS ROM", version, active, action, L""};
}

// The uppercase catalogue id is set against reports in lowercase: the match ignores case, while
// the device keeps the report's spelling.
const wchar_t* const kLpe12000Id = L"10DF.F100.10DF.F100";

const std::string kInventoryCommand = "./elxflashStandalone*/lx/elxflash.sh /q /sysfs";
// Unpack, make the script executable (writable by its owner alone: root
// runs it), read the inventory.
const std::vector<std::string> kDiscoverCommands = {
    "unzip -o elxflashStandalone*.zip", "chmod 755 ./elxflashStandalone*/lx/elxflash.sh",
    kInventoryCommand};

// The fixture combines FreshWorkDir's setup with a parameter per report case.
class EmulexDiscover : public FreshWorkDir, public testing::WithParamInterface<DiscoverCase> {};

TEST_P(EmulexDiscover, BuildsDevicesFromTheReport) {
  REQUIRE_PRIVATE_VAR();
  const DiscoverCase& c = GetParam();
  // The kit's report comes from a command runner in place of the shell.
  FakeCommands commands;
  // The header line and the blank line match no pattern, so every case also checks that Discover
  // passes over such lines.
  std::string report = "elxflash: adapter inventory\n\n";
  for (const std::string& line : c.lines) report += line + "\n";
  commands.outputs[kInventoryCommand] = report;

  TestableEmulex component;
  component.catalogue.devices = c.catalogue;
  testing::internal::CaptureStdout();
  // Discover's console output is captured and dropped; only the log, the recorded commands and
  // discovery_info are checked.
  ASSERT_TRUE(component.Discover());
  (void)testing::internal::GetCapturedStdout();

  // Commands come out exactly as listed: unzip, chmod, then the inventory.
  EXPECT_EQ(commands.commands, kDiscoverCommands);
  EXPECT_EQ(ReadFile(testsupport::kLogPath), "Preparing the Emulex Kit...done\n");
  // The component leaves discovery_info.type empty, and busnumber, funcnumber, firmware_id and
  // message are expected empty on every device and item.
  EXPECT_TRUE(component.discovery_info.type.empty());
  const std::vector<DiscoveredDevice>& devices = component.discovery_info.devices;
  ASSERT_EQ(devices.size(), c.expected.size());
  for (size_t d = 0; d < devices.size(); ++d) {
    SCOPED_TRACE("device " + std::to_string(d));
    EXPECT_EQ(devices[d].device_id, c.expected[d].device_id);
    EXPECT_EQ(devices[d].product_id, c.expected[d].product_id);
    EXPECT_TRUE(devices[d].busnumber.empty());
    EXPECT_TRUE(devices[d].funcnumber.empty());
    ASSERT_EQ(devices[d].fw_items.size(), c.expected[d].items.size());
    for (size_t i = 0; i < devices[d].fw_items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const FirmwareItem& got = devices[d].fw_items[i];
      const Item& want = c.expected[d].items[i];
      EXPECT_EQ(got.type, want.type);
      EXPECT_TRUE(got.firmware_id.empty());
      EXPECT_EQ(got.version, want.version);
      EXPECT_EQ(got.active_version, want.active_version);
      EXPECT_EQ(got.action, want.action);
      EXPECT_EQ(got.duration, L"120");
      EXPECT_TRUE(got.message.empty());
      EXPECT_EQ(got.shared, want.shared);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, EmulexDiscover,
    testing::Values(
        // Split comparison on both items; the device keeps the report's
        // letter case although the catalogue's differs.
        DiscoverCase{"OldModelSplitComparison",
                     {Line("LPe12002", "f100", "10df", "f100", "10df", "US2.02A0", "UU5.02A1")},
                     {Ref(kLpe12000Id, L"LPe12002", L"2.02A1", L"5.02A1")},
                     {{L"10df.f100.10df.f100",
                       L"LPe12002",
                       {Fw(L"2.02A1", L"2.02A0", L"upgrade"),
                        Bios(L"5.02A1", L"5.02A1", L"rewrite")}}}},
        // The split comparison decides on the heads first: 3 against 2.
        DiscoverCase{"SplitHeadsDecide",
                     {Line("LPe11002", "fe00", "10df", "fe00", "10df", "ZS2.82X6", "ZU1.71A0")},
                     {Ref(L"10df.fe00.10df.fe00", L"LPe11002", L"3.00A0", L"1.10A0")},
                     {{L"10df.fe00.10df.fe00",
                       L"LPe11002",
                       {Fw(L"3.00A0", L"2.82X6", L"upgrade"),
                        Bios(L"1.10A0", L"1.71A0", L"downgrade")}}}},
        // Newer models: the fixed version replaces the catalogue's.
        DiscoverCase{"FixedFirmwareVersion",
                     {Line("LPe16002", "e200", "10df", "e20c", "10df", "11.2.156.27", "UB11.2.1")},
                     {Ref(L"10df.e200.10df.e20c", L"LPe16002", L"99.0.0.0", L"11.2.1")},
                     {{L"10df.e200.10df.e20c",
                       L"LPe16002",
                       {Fw(L"11.2.254.11", L"11.2.156.27", L"upgrade"),
                        Bios(L"11.2.1", L"11.2.1", L"rewrite")}}}},
        // The fixed version is used also when the catalogue's has no dot:
        // no dot removal for these models.
        DiscoverCase{"FixedVersionNoDotRemoval",
                     {Line("LPe32002", "e300", "10df", "e300", "10df", "12.0.193.13", "UB12.0.1")},
                     {Ref(L"10df.e300.10df.e300", L"LPe32002", L"1200", L"12.0.1")},
                     {{L"10df.e300.10df.e300",
                       L"LPe32002",
                       {Fw(L"11.2.254.11", L"12.0.193.13", L"downgrade"),
                        Bios(L"12.0.1", L"12.0.1", L"rewrite")}}}},
        // OCe keeps both texts whole.
        DiscoverCase{"OceKeepsBothWhole",
                     {Line("OCe14102", "e200", "10df", "e20c", "10df", "10.2.370.19",
                           "10.2.370.19")},
                     {Ref(L"10df.e200.10df.e20c", L"OCe14102", L"10.2.370.19", L"10.2.370.20")},
                     {{L"10df.e200.10df.e20c",
                       L"OCe14102",
                       {Fw(L"10.2.370.19", L"10.2.370.19", L"rewrite"),
                        Bios(L"10.2.370.20", L"10.2.370.19", L"upgrade")}}}},
        // A catalogue firmware without dots removes the dots of the active
        // version; with a dot it does not.
        DiscoverCase{"DotRemoval",
                     {Line("LP9802", "f980", "10df", "f980", "10df", "HS1.91A1", "HU1.70A2"),
                      Line("LP9802", "f981", "10df", "f981", "10df", "HS1.91A1", "HU1.70A2")},
                     {Ref(L"10df.f980.10df.f980", L"LP9802", L"191A1", L"1.70A2"),
                      Ref(L"10df.f981.10df.f981", L"LP9802", L"1.91A1", L"1.70A2")},
                     {{L"10df.f980.10df.f980",
                       L"LP9802",
                       {Fw(L"191A1", L"191A1", L"rewrite"),
                        Bios(L"1.70A2", L"1.70A2", L"rewrite")}},
                      {L"10df.f981.10df.f981",
                       L"LP9802",
                       {Fw(L"1.91A1", L"1.91A1", L"rewrite"),
                        Bios(L"1.70A2", L"1.70A2", L"rewrite")}}}},
        // A catalogue device without a bios value yields the firmware item
        // alone.
        DiscoverCase{"NoBiosItem",
                     {Line("LPe12002", "f100", "10df", "f100", "10df", "US2.02A0", "UU5.02A1")},
                     {Ref(kLpe12000Id, L"LPe12002", L"2.02A0", L"", kBiosFlagEmptyBios)},
                     {{L"10df.f100.10df.f100",
                       L"LPe12002",
                       {Fw(L"2.02A0", L"2.02A0", L"rewrite")}}}},
        // Short ids are padded; a group of two characters to be cut gives an
        // empty active version, which is older than any catalogue version.
        DiscoverCase{"PaddedIdsAndShortGroups",
                     {Line("LP9802", "f1", "df", "1", "10df", "US", "U")},
                     {Ref(L"00df.00f1.10df.0001", L"LP9802", L"1.0", L"1.0")},
                     {{L"00df.00f1.10df.0001",
                       L"LP9802",
                       {Fw(L"1.0", L"", L"upgrade"), Bios(L"1.0", L"", L"upgrade")}}}},
        // Lines are never merged; unknown adapters and other lines are passed
        // over.
        DiscoverCase{"TwoLinesTwoDevices",
                     {"elxflash: some other line",
                      Line("LPe12002", "f100", "10df", "f100", "10df", "US2.02A0", "UU5.02A1"),
                      Line("LPe12002", "f999", "10df", "f999", "10df", "US2.02A0", "UU5.02A1"),
                      Line("LPe12002", "f100", "10df", "f100", "10df", "US2.02A0", "UU5.02A1")},
                     {Ref(kLpe12000Id, L"LPe12002", L"2.02A0", L"5.02A1")},
                     {{L"10df.f100.10df.f100",
                       L"LPe12002",
                       {Fw(L"2.02A0", L"2.02A0", L"rewrite"),
                        Bios(L"5.02A1", L"5.02A1", L"rewrite")}},
                      {L"10df.f100.10df.f100",
                       L"LPe12002",
                       {Fw(L"2.02A0", L"2.02A0", L"rewrite"),
                        Bios(L"5.02A1", L"5.02A1", L"rewrite")}}}},
        DiscoverCase{"NoAdapterInReport", {}, {Ref(kLpe12000Id, L"LPe12002", L"1", L"1")}, {}}));

// No kit exists in the fresh directory, yet Discover still succeeds and writes the same log line,
// only finding no devices.
TEST_F(EmulexComponent, MissingKitFindsNothingAndStillSucceeds) {
  REQUIRE_PRIVATE_VAR();
  TestableEmulex component;
  component.catalogue.devices = {Ref(kLpe12000Id, L"LPe12002", L"1", L"1")};
  testing::internal::CaptureStdout();
  // Both streams are captured and dropped, keeping the failing steps' output off the test's
  // console.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(component.Discover());
  (void)testing::internal::GetCapturedStdout();
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(testsupport::kLogPath), "Preparing the Emulex Kit...done\n");
  EXPECT_TRUE(component.discovery_info.devices.empty());
}

// ---- Flash ----

// The status of the script's run comes from a command runner in place of
// the shell.
struct FlashCase {
  const char* name;
  // The raw status as system returns it, built with FakeCommands::Exited or Killed; exit_code is
  // what the log must show after decoding.
  int status;  // as `system` returns it
  bool force;
  int result;
  int exit_code;
  std::vector<std::string> messages;
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class EmulexFlash : public FreshWorkDir, public testing::WithParamInterface<FlashCase> {};

TEST_P(EmulexFlash, LogsAndMapsTheScriptsStatus) {
  REQUIRE_PRIVATE_VAR();
  const FlashCase& c = GetParam();
  FakeCommands commands;
  const std::string command = EmulexComp::FlashCommand(c.force);
  // Only the flash command gets a status, and the runner records every command asked for, so the
  // check below also shows Flash runs nothing else.
  commands.statuses[command] = c.status;

  TestableEmulex component;
  component.force = c.force;
  testing::internal::CaptureStdout();
  const int result = component.Flash();
  (void)testing::internal::GetCapturedStdout();

  // The script was made executable by PrepareKit; Flash only runs it.
  EXPECT_EQ(commands.commands, std::vector<std::string>{command});
  // The expected log is the engine line, the decoded exit code, then the table's messages in
  // order, with nothing from the script because the runner stands in for it.
  std::string log = "Executing flash engine: " + command + "\n" + "Flash Engine exit code: " +
                    std::to_string(c.exit_code) + "\n";
  for (const std::string& message : c.messages) log += message;
  EXPECT_EQ(ReadFile(testsupport::kLogPath), log);
  EXPECT_EQ(result, c.result);
}

// A kill decodes as 128 plus the signal, so SIGKILL (9) gives 137 and SIGTERM (15) gives 143, both
// in the pass-through range. A status of -1 logs and returns 255.
INSTANTIATE_TEST_SUITE_P(
    Statuses, EmulexFlash,
    testing::Values(
        FlashCase{"Updated", FakeCommands::Exited(0), false, 1, 0,
                  {"All updates were successful.  Reboot needed.\n"}},
        FlashCase{"Forced", FakeCommands::Exited(0), true, 1, 0,
                  {"All updates were successful.  Reboot needed.\n"}},
        FlashCase{"NothingNeeded", FakeCommands::Exited(1), false, 3, 1,
                  {"No operation performed.  No updates needed or discovery command executed.\n"}},
        FlashCase{"Failed", FakeCommands::Exited(4), false, 7, 4, {"All updates failed.\n"}},
        FlashCase{"OwnCode", FakeCommands::Exited(8), false, 8, 8, {}},
        FlashCase{"SkippedButUpdated", FakeCommands::Exited(11), false, 7, 11,
                  {"All updates were successful.  Skipped any RX730LNK or TV2000G CNAs.\n",
                   kAdvice}},
        FlashCase{"OwnHighCode", FakeCommands::Exited(17), false, 17, 17, {}},
        // A script killed by a signal reads as 128 plus the signal, never as
        // a success.
        FlashCase{"Killed", FakeCommands::Killed(SIGKILL), false, 137, 137, {}},
        FlashCase{"Terminated", FakeCommands::Killed(SIGTERM), false, 143, 143, {}},
        FlashCase{"NoShell", -1, false, 255, 255, {}}));

// Through the shell and the simulated kit: the script's three output
// streams reach the log between the component's lines.
TEST_F(EmulexComponent, TheScriptsOutputIsAppendedToTheLog) {
  // Here the real shell runs the script, so its own output lines must appear between the engine
  // line and the exit-code line.
  REQUIRE_PRIVATE_VAR();
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "forced" : "update");
    const std::string option = force ? "/f" : "/update";
    // An empty description makes the simulated flash exit 0; "flash-exit: 1" makes it exit 1, as
    // the expected exit-code lines show.
    MakeKit(force ? "flash-exit: 1\n" : "");
    TestableEmulex component;
    component.force = force;
    testing::internal::CaptureStdout();
    // PrepareKit unpacks the kit and makes the script executable, which Flash does not do itself,
    // so it must succeed first.
    ASSERT_EQ(component.PrepareKit(), 0);
    // The log is removed here so that it starts with Flash's first line and holds nothing written
    // by PrepareKit.
    std::remove(testsupport::kLogPath.c_str());
    const int result = component.Flash();
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(testsupport::kLogPath),
              "Executing flash engine: " + EmulexComp::FlashCommand(force) + "\n" +
                  "elxflash: flashing all adapters (" + option + ")\n"
                  "elxflash: progress on standard error\n"
                  "elxflash: progress on descriptor 3\n"
                  "Flash Engine exit code: " + (force ? "1\n" : "0\n") +
                  (force ? "No operation performed.  No updates needed or discovery command "
                           "executed.\n"
                         : "All updates were successful.  Reboot needed.\n"));
    // From the table, code 0 gives 1 and code 1 gives 3.
    EXPECT_EQ(result, force ? 3 : 1);
  }
}

// Without PrepareKit no script exists, and the shell's code 127 falls in the 17–255 range, so it
// is passed through as the result.
TEST_F(EmulexComponent, FlashWithoutKitPassesTheShellsCodeOn) {
  REQUIRE_PRIVATE_VAR();
  TestableEmulex component;
  testing::internal::CaptureStdout();
  const int result = component.Flash();
  (void)testing::internal::GetCapturedStdout();
  // The shell cannot find the script: 127, its complaint in the log.
  EXPECT_EQ(result, 127);
  // Only the exit-code line is required, since the shell's wording of its complaint in the log is
  // not fixed.
  const std::string log = ReadFile(testsupport::kLogPath);
  EXPECT_NE(log.find("Flash Engine exit code: 127\n"), std::string::npos) << log;
}

}  // namespace
