// The Brocade component: version normalisation, kernel releases and the
// exit-code table as tables; BuildDeviceList on adapter records the test
// lays in; Flash in a private /var against the simulated bcu_bootupdate of
// sim/tools.

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "component/vendors/BrocadeComp.h"
#include "tests/component/AdapterRecord.h"
#include "tests/component/FakeCommands.h"
#include "tests/component/FreshWorkDir.h"
#include "tests/component/PrivateVarOnly.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The directory of the simulated tools, given to the build as FCHBA_SIM_TOOLS; the flash tests
// copy bcu_bootupdate from there.
const std::string kSimTools = FCHBA_SIM_TOOLS;

// Bases are constructed in the order listed, so PrivateVarOnly is built before the component. The
// using lines make the shared members public, so the tests can lay in records and read the
// results.
class TestableBrocade : private PrivateVarOnly, public BrocadeComp::CComponent {
 public:
  using CBaseCmp::adapters;
  using CBaseCmp::catalogue;
  using CBaseCmp::discovery_info;
  using CBaseCmp::force;
  using CBaseCmp::silent;

  void AddAdapter(const char* pci_ids, const char* subsystem_ids, const char* option_rom) {
    // The port WWN stays empty, since the Brocade code under test does not need it; the record
    // passes to the adapter list.
    adapters.Records.push_back(NewAdapterRecord(pci_ids, subsystem_ids, "", option_rom));
  }
};

using BrocadeComponent = FreshWorkDir;

// ---- Exit codes ----

TEST(BrocadeExitCodes, OnlyZeroIsSuccess) {
  const ExitCodeTable& table = BrocadeComp::FlashExitCodes();
  // Result 1 is success; each code from 1 to 255 must map to 7 and carry no messages.
  EXPECT_EQ(table.Map(0).result, 1);
  for (int code = 1; code <= 255; ++code) {
    const ExitOutcome outcome = table.Map(code);
    EXPECT_EQ(outcome.result, 7) << "exit code " << code;
    EXPECT_TRUE(outcome.messages.empty()) << "exit code " << code;
  }
}

// ---- Version normalisation ----

struct NormalizeCase {
  const wchar_t* option_rom;
  const wchar_t* active;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
  // Test names hold no blanks or line ends.
  for (const wchar_t* p = c.option_rom; *p != L'\0'; ++p) {
    *os << (std::iswalnum(*p) || *p == L'.' ? static_cast<char>(*p) : '_');
  }
}

class BrocadeNormalize : public BrocadeComponent,
                         public testing::WithParamInterface<NormalizeCase> {};

TEST_P(BrocadeNormalize, TakesTheLastFourNumberRun) {
  REQUIRE_PRIVATE_VAR();
  TestableBrocade component;
  EXPECT_EQ(component.NormalizeVersion(GetParam().option_rom), GetParam().active);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, BrocadeNormalize,
    testing::Values(NormalizeCase{L"3.0.0.0", L"3.0.0.0"},
                    NormalizeCase{L"BIOS 3.0.2.1 (build 5)", L"3.0.2.1"},
                    // The greedy start leaves the first number its last digit.
                    NormalizeCase{L"12.0.1.3", L"2.0.1.3"},
                    NormalizeCase{L"1.2.3.4.5", L"2.3.4.5"},
                    // Fewer than four numbers: unchanged.
                    NormalizeCase{L"3.0.0", L"3.0.0"}, NormalizeCase{L"", L""},
                    NormalizeCase{L"v3.0.0.0\nbuild", L"3.0.0.0"}));

// ---- Kernel releases ----

struct KernelCase {
  const char* release;
  bool supported;
  // The whole content the log file must hold after the call.
  std::string log;
};

void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.release; }

class BrocadeKernel : public BrocadeComponent, public testing::WithParamInterface<KernelCase> {};

TEST_P(BrocadeKernel, AnswersFromTheRelease) {
  REQUIRE_PRIVATE_VAR();
  const KernelCase& c = GetParam();
  TestableBrocade component;
  // The component also writes to standard output; capturing it keeps the test output clean, and
  // only the log is checked.
  testing::internal::CaptureStdout();
  const bool supported = component.IsKernelReleaseSupported(c.release);
  (void)testing::internal::GetCapturedStdout();
  EXPECT_EQ(supported, c.supported);
  EXPECT_EQ(ReadFile(testsupport::kLogPath), c.log);
}

std::string FormatMessage(const std::string& release) {
  // The log line expected for a release the component cannot read.
  return "uname -r: " + release + " is not in a proper format.\n";
}

// Support starts at 2.6.32: 2.6.31 and 2.5.99 are refused, while 2.7.0, 3.0.13 and 6.1.0 are
// accepted. Only the first three numbers are read, so "-5-amd64" is ignored, and a release must
// start with a digit.
INSTANTIATE_TEST_SUITE_P(
    Releases, BrocadeKernel,
    testing::Values(
        KernelCase{"2.6.32-5-amd64", true, "Kernel : 2  major : 6  minor : 32\n"},
        KernelCase{"2.6.31", false, "Kernel : 2  major : 6  minor : 31\n"},
        KernelCase{"2.6.18-194.el5", false, "Kernel : 2  major : 6  minor : 18\n"},
        KernelCase{"2.7.0", true, "Kernel : 2  major : 7  minor : 0\n"},
        KernelCase{"2.5.99", false, "Kernel : 2  major : 5  minor : 99\n"},
        KernelCase{"1.99.99", false, "Kernel : 1  major : 99  minor : 99\n"},
        KernelCase{"3.0.13", true, "Kernel : 3  major : 0  minor : 13\n"},
        KernelCase{"6.1.0-13-amd64", true, "Kernel : 6  major : 1  minor : 0\n"},
        KernelCase{"2.6", false, FormatMessage("2.6")},
        KernelCase{"", false, FormatMessage("")},
        KernelCase{"linux-2.6.32", false, FormatMessage("linux-2.6.32")},
        // The largest number of 64 bits is read and logged whole; one more
        // does not fit and the release is judged unreadable.
        KernelCase{"18446744073709551615.0.0", true,
                   "Kernel : 18446744073709551615  major : 0  minor : 0\n"},
        KernelCase{"18446744073709551616.0.0", false, FormatMessage("18446744073709551616.0.0")},
        KernelCase{"2.99999999999999999999.0", false,
                   FormatMessage("2.99999999999999999999.0")}));

// The running kernel differs from one machine to another, so only the start of the log line is
// checked, not the answer.
TEST_F(BrocadeComponent, RunningKernelIsRead) {
  REQUIRE_PRIVATE_VAR();
  TestableBrocade component;
  testing::internal::CaptureStdout();
  (void)component.IsKernelSupported();
  (void)testing::internal::GetCapturedStdout();
  // rfind with position 0 can only match at the very start, so this is a starts-with test.
  EXPECT_EQ(ReadFile(testsupport::kLogPath).rfind("Kernel : ", 0), 0u)
      << ReadFile(testsupport::kLogPath);
}

// ---- BuildDeviceList ----

struct Adapter {
  const char* pci_ids;
  const char* subsystem_ids;
  const char* option_rom;
};

struct Expected {
  std::wstring device_id;
  std::wstring product_id;
  std::wstring version;
  std::wstring active_version;
  std::wstring action;
};

struct BuildCase {
  const char* name;
  std::vector<Adapter> adapters;
  std::vector<Expected> devices;
};

void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

// firmware and boot are set to a value no expectation uses, so an item taking either of them would
// fail the comparison; the duration of 300 is checked on every item.
ReferenceDevice Ref(const wchar_t* device_id, const wchar_t* model, const wchar_t* bios,
                    int32_t bios_flag = kBiosFlagDefault) {
  ReferenceDevice device;
  device.type = L"FC HBA";
  device.device_id = device_id;
  device.model = model;
  device.firmware = L"9.9.9.9";  // never read by this component
  device.bios = bios;
  device.boot = L"9.9.9.9";  // never read by this component
  device.duration = L"300";
  device.bios_flag = bios_flag;
  return device;
}

// 1657.0013 with two subsystems; the second catalogue device has no bios.
const std::vector<ReferenceDevice> kCatalogue = {
    Ref(L"1657.0013.1657.0014", L"Brocade 825", L"3.0.2.1"),
    Ref(L"1657.0013.1657.0015", L"Brocade 815", L"", kBiosFlagEmptyBios),
    Ref(L"1657.0646.1657.0022", L"Brocade 1860", L"3.2.0.0"),
};

class BrocadeBuild : public BrocadeComponent, public testing::WithParamInterface<BuildCase> {};

// Each paired adapter must give exactly one device with one Boot BIOS ROM item: version is the
// catalogue bios, active version is the normalised option ROM, and action compares the two.
TEST_P(BrocadeBuild, OneBootItemPerPairedAdapter) {
  REQUIRE_PRIVATE_VAR();
  const BuildCase& c = GetParam();
  TestableBrocade component;
  component.catalogue.devices = kCatalogue;
  for (const Adapter& adapter : c.adapters) {
    component.AddAdapter(adapter.pci_ids, adapter.subsystem_ids, adapter.option_rom);
  }
  component.BuildDeviceList();

  EXPECT_EQ(ReadFile(testsupport::kLogPath), "");  // logs nothing
  const std::vector<DiscoveredDevice>& devices = component.discovery_info.devices;
  // ASSERT stops the test here, so the loop below never indexes past the shorter list.
  ASSERT_EQ(devices.size(), c.devices.size());
  for (size_t d = 0; d < devices.size(); ++d) {
    SCOPED_TRACE("device " + std::to_string(d));
    EXPECT_EQ(devices[d].device_id, c.devices[d].device_id);
    EXPECT_EQ(devices[d].product_id, c.devices[d].product_id);
    ASSERT_EQ(devices[d].fw_items.size(), 1u);
    const FirmwareItem& item = devices[d].fw_items[0];
    EXPECT_EQ(item.type, L"Boot BIOS ROM");
    EXPECT_TRUE(item.firmware_id.empty());
    EXPECT_EQ(item.version, c.devices[d].version);
    EXPECT_EQ(item.active_version, c.devices[d].active_version);
    EXPECT_EQ(item.action, c.devices[d].action);
    EXPECT_EQ(item.duration, L"300");
    EXPECT_TRUE(item.message.empty());
    EXPECT_EQ(item.shared, L"no");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, BrocadeBuild,
    testing::Values(
        BuildCase{"Upgrade",
                  {{"16570013", "16570014", "3.0.0.0"}},
                  {{L"1657.0013.1657.0014", L"Brocade 825", L"3.0.2.1", L"3.0.0.0", L"upgrade"}}},
        BuildCase{"NormalisedRewrite",
                  {{"16570013", "16570014", "BIOS 3.0.2.1 (build 5)"}},
                  {{L"1657.0013.1657.0014", L"Brocade 825", L"3.0.2.1", L"3.0.2.1", L"rewrite"}}},
        BuildCase{"GreedyNormalisation",
                  {{"16570646", "16570022", "13.2.0.0"}},
                  {{L"1657.0646.1657.0022", L"Brocade 1860", L"3.2.0.0", L"3.2.0.0",
                    L"rewrite"}}},
        // An empty catalogue bios: an item all the same, whatever its flag.
        BuildCase{"EmptyBiosAgainstVersion",
                  {{"16570013", "16570015", "3.0.0.0"}},
                  {{L"1657.0013.1657.0015", L"Brocade 815", L"", L"3.0.0.0", L"downgrade"}}},
        BuildCase{"EmptyBiosAgainstEmpty",
                  {{"16570013", "16570015", ""}},
                  {{L"1657.0013.1657.0015", L"Brocade 815", L"", L"", L"rewrite"}}},
        // Unpaired records are passed over; two of one kind give two devices.
        BuildCase{"TwoOfOneKindAndAStranger",
                  {{"16570013", "16570014", "3.0.2.1"},
                   {"10771077", "10770001", "3.0.2.1"},
                   {"16570013", "16570014", "4.0.0.0"}},
                  {{L"1657.0013.1657.0014", L"Brocade 825", L"3.0.2.1", L"3.0.2.1", L"rewrite"},
                   {L"1657.0013.1657.0014", L"Brocade 825", L"3.0.2.1", L"4.0.0.0",
                    L"downgrade"}}}));

TEST_F(BrocadeComponent, DeviceKeepsTheRecordsLetterCase) {
  REQUIRE_PRIVATE_VAR();
  TestableBrocade component;
  // The catalogue id is in upper case and the record in lower case, so the match must ignore
  // letter case, while the device keeps the record's spelling.
  component.catalogue.devices = {Ref(L"1657.00AB.1657.00CD", L"Brocade", L"1.0.0.0")};
  component.AddAdapter("165700ab", "165700cd", "1.0.0.0");
  component.BuildDeviceList();
  ASSERT_EQ(component.discovery_info.devices.size(), 1u);
  EXPECT_EQ(component.discovery_info.devices[0].device_id, L"1657.00ab.1657.00cd");
}

// ---- Flash through the simulated tool ----

struct FlashCase {
  const char* name;
  bool with_tool;
  bool with_image;
  // Written to bcu_bootupdate.desc beside the tool, to steer the simulated tool's exit.
  std::string steering;
  int exit_code;
  std::string tool_output;
  int result;
  bool exact = true;  // the log holds nothing but the tool's output between
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

// Output of the simulated tool on a run that goes through; the lines from standard error and from
// descriptor 3 both end up in the log.
const std::string kUpdated =
    "bcu_bootupdate: updating the boot code of all adapters from bfa_boot_fw\n"
    "bcu_bootupdate: progress on standard error\n"
    "bcu_bootupdate: progress on descriptor 3\n";

class BrocadeFlash : public BrocadeComponent, public testing::WithParamInterface<FlashCase> {};

TEST_P(BrocadeFlash, LogsAndMapsTheToolsStatus) {
  REQUIRE_PRIVATE_VAR();
  const FlashCase& c = GetParam();
  if (c.with_tool) {
    // Installed without execute bits: Flash makes the tool executable.
    const std::string copy = "cp '" + kSimTools + "/bcu_bootupdate' . && chmod 644 bcu_bootupdate";
    // Copied with mode 644, so the run works only if Flash adds the execute bits itself.
    ASSERT_EQ(std::system(copy.c_str()), 0);
  }
  if (c.with_image) WriteFile("bfa_boot_fw", "boot image");
  // Written even when empty, so each case steers the tool with its own file.
  WriteFile("bcu_bootupdate.desc", c.steering);

  // Each case runs twice; removing the log first leaves only the lines of this run.
  for (bool options : {false, true}) {
    SCOPED_TRACE(options ? "with /s and /f" : "without options");
    std::remove(testsupport::kLogPath.c_str());
    TestableBrocade component;
    component.silent = options;
    component.force = options;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int result = component.Flash();
    (void)testing::internal::GetCapturedStdout();
    (void)testing::internal::GetCapturedStderr();

    const std::string log = ReadFile(testsupport::kLogPath);
    // Flash logs the command line before it runs the tool.
    const std::string head =
        "Executing flash engine: ./bcu_bootupdate boot --update bfa_boot_fw -a\n";
    const std::string tail = "Flash Engine exit code: " + std::to_string(c.exit_code) + "\n";
    // Guards the substr calls below, since substr with a start past the end throws out_of_range.
    ASSERT_GE(log.size(), head.size() + tail.size()) << log;
    EXPECT_EQ(log.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    // Without the tool the shell's complaint stands between; a killed tool
    // may have the shell report the killing.
    EXPECT_EQ(log.substr(0, head.size() + c.tool_output.size()), head + c.tool_output);
    // Cases marked not exact may hold shell lines that vary, between the tool output and the
    // exit-code line.
    if (c.exact) {
      EXPECT_EQ(log, head + c.tool_output + tail);
    }
    EXPECT_EQ(result, c.result);
  }
}

// Exit 0 maps to result 1 and every other code to 7, so killing with KILL gives 137 and a missing
// tool gives 127.
INSTANTIATE_TEST_SUITE_P(
    Statuses, BrocadeFlash,
    testing::Values(
        FlashCase{"Updated", true, true, "", 0, kUpdated, 1},
        FlashCase{"ToolFailed", true, true, "exit: 3\n", 3, kUpdated, 7},
        FlashCase{"NoImage", true, false, "", 2,
                  "bcu_bootupdate: bfa_boot_fw: no boot image\n", 7},
        // Killed by a signal: 128 plus the signal, a failure.
        FlashCase{"Killed", true, true, "signal: KILL\n", 137, kUpdated, 7, false},
        // No tool: the shell's 127, its complaint in the log.
        FlashCase{"NoTool", false, true, "", 127, "", 7, false}));

}  // namespace

namespace {

// Through a command runner in place of the shell: the commands Flash runs.
TEST_F(BrocadeComponent, FlashMakesTheToolExecutableForItsOwnerAloneThenRunsIt) {
  // FakeCommands takes the place of the shell and records each command, so Flash returns 1 without
  // any tool present.
  REQUIRE_PRIVATE_VAR();
  for (bool options : {false, true}) {
    SCOPED_TRACE(options ? "with /s and /f" : "without options");
    FakeCommands commands;
    TestableBrocade component;
    component.silent = options;
    component.force = options;
    testing::internal::CaptureStdout();
    EXPECT_EQ(component.Flash(), 1);
    (void)testing::internal::GetCapturedStdout();
    // The tool's output goes to the log through the redirections in testsupport::kLogRedirections,
    // appended to the command line.
    EXPECT_EQ(commands.commands,
              (std::vector<std::string>{
                  "chmod 755 ./bcu_bootupdate",
                  "./bcu_bootupdate boot --update bfa_boot_fw -a " +
                      testsupport::kLogRedirections}));
  }
}

}  // namespace
