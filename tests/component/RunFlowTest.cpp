// The run flow: the order of the steps, the exit codes and the log text of
// each way a run can end, through a component whose vendor steps the test
// steers.

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "component/ComponentMain.h"
#include "tests/component/EmptyHbaConf.h"
#include "tests/component/TestComponent.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

using testsupport::ReadFile;
using testsupport::ScopedChdir;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Written as reference.xml in the temporary working directory for each case that should load
// references; it lists one FC HBA device.
const char* const kCatalogue =
    "<tessel_fchba_reference><devices><device>"
    "<type value=\"FC HBA\"/><device_id value=\"1077.2532.1077.015D\"/>"
    "</device></devices></tessel_fchba_reference>";

using testsupport::kDiscovering;
using testsupport::kNoCatalogue;
using testsupport::kSeparator;

// Every case that gets past loading references expects the log to start with this text, so a
// change to it shows up in each of those expectations at once.
const std::string& kLoaded = kDiscovering;

// One run scenario. with_catalogue decides whether reference.xml exists. discover_result, actions
// and flash_result steer TestComponent's Discover, BuildDeviceList and Flash. args go to Parse
// without the program name. The last three fields are what the run must produce.
struct RunCase {
  const char* name;
  bool with_catalogue;
  bool discover_result;
  std::vector<std::wstring> actions;
  std::vector<std::string> args;
  int flash_result;
  int expected_exit;
  std::string expected_log;
  std::vector<std::string> expected_calls;
};

// gtest shows a parameter in failure messages through PrintTo; printing only the name keeps those
// messages readable.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunFlowTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunFlowTest, EndsWithItsExitCodeAndLogText) {
  REQUIRE_PRIVATE_VAR();
  const RunCase& c = GetParam();
  TempDir dir;
  if (c.with_catalogue) WriteFile(dir / "reference.xml", kCatalogue);
  ScopedChdir cd(dir.path());
  // Removing any earlier log makes the log check below read only what this run writes.
  std::remove(testsupport::kLogPath.c_str());

  TestComponent component;
  component.discover_result = c.discover_result;
  component.actions = c.actions;
  component.flash_result = c.flash_result;
  // ASSERT stops the case when the arguments do not lead to a run, since Run's results would then
  // mean nothing.
  ASSERT_EQ(component.Parse(c.args), kParseRun);
  testing::internal::CaptureStdout();
  const int exit_code = component.Run();
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(exit_code, c.expected_exit);
  EXPECT_EQ(ReadFile(testsupport::kLogPath), c.expected_log);
  // The console must equal the log, so each log line is echoed to stdout when the run is not
  // silent; no case in this table passes /s.
  EXPECT_EQ(console, c.expected_log);
  // Shows which vendor steps the framework reached, and in what order. For example, DiscoverFails
  // stops after Discover because TestComponent::Discover builds the device list only when
  // discover_result is true.
  EXPECT_EQ(component.calls, c.expected_calls);
}

const std::vector<std::string> kDiscoverOnly = {"Discover"};
const std::vector<std::string> kDiscovered = {"Discover", "BuildDeviceList"};
const std::vector<std::string> kFlashed = {"Discover", "BuildDeviceList",
                                           "Flash"};

// A missing catalogue ends with 7 before any vendor step runs, and a failed discovery also ends
// with 7. A /d report, a run with no upgrade to do, or /f with no devices ends with 3 without
// Flash. Action words match exactly, so "Upgrade" counts as no operation. An upgrade, or a rewrite
// with -g, reaches Flash, whose result becomes the exit code: FlashResultPassedOn returns -1 and
// logs "Flash complete [-1]".
INSTANTIATE_TEST_SUITE_P(
    EveryExit, RunFlowTest,
    testing::Values(
        RunCase{"NoCatalogue", false, true, {L"upgrade"}, {}, 1, 7,
                kSeparator + "Loading references...FAILED!\n", {}},
        RunCase{"DiscoverFails", true, false, {}, {}, 1, 7, kLoaded,
                kDiscoverOnly},
        RunCase{"ReportWritten", true, true, {L"upgrade"},
                {"/d", "report.xml"}, 1, 3,
                kLoaded + "Generating self-discovery XML...done.\n",
                kDiscovered},
        RunCase{"ReportUnwritable", true, true, {L"upgrade"},
                {"/d", "missing-dir/report.xml"}, 1, 3,
                kLoaded + "Generating self-discovery XML...FAILED!\n",
                kDiscovered},
        RunCase{"OnlyRewrite", true, true, {L"rewrite"}, {}, 1, 3,
                kLoaded + "NOTICE : No operation was done.\n", kDiscovered},
        RunCase{"OnlyDowngrade", true, true, {L"downgrade", L"rewrite"}, {},
                1, 3, kLoaded + "NOTICE : No operation was done.\n",
                kDiscovered},
        RunCase{"UnknownActionWordsOnly", true, true, {L"Upgrade", L"x"}, {},
                1, 3, kLoaded + "NOTICE : No operation was done.\n",
                kDiscovered},
        RunCase{"ForcedWithoutDevices", true, true, {}, {"/f"}, 1, 3,
                kLoaded + "ERROR! : No supported hardware was found.\n",
                kDiscovered},
        RunCase{"ForcedRewrite", true, true, {L"rewrite"}, {"-g"}, 1, 1,
                kLoaded + "Performing flash -- DO NOT INTERRUPT!\n"
                          "Flash complete [1]\n",
                kFlashed},
        RunCase{"UpgradeFlashes", true, true, {L"rewrite", L"upgrade"}, {},
                1, 1,
                kLoaded + "Performing flash -- DO NOT INTERRUPT!\n"
                          "Flash complete [1]\n",
                kFlashed},
        RunCase{"FlashResultPassedOn", true, true, {L"upgrade"}, {}, -1, -1,
                kLoaded + "Performing flash -- DO NOT INTERRUPT!\n"
                          "Flash complete [-1]\n",
                kFlashed}),
    [](const testing::TestParamInfo<RunCase>& info) {
      // gtest takes this as the test-name suffix, so each name must be unique and use only
      // letters, digits and underscores.
      return std::string(info.param.name);
    });

// Runs the framework's own Discover with an HBA configuration that loads no library, so discovery
// finds no adapter. It logs a warning and returns 7 before BuildDeviceList, even though /d asks
// for a report; /s keeps the console out of the check.
TEST(RunFlow, FrameworkDiscoverWithoutAdaptersWarnsAndFails) {
  REQUIRE_PRIVATE_VAR();
  EmptyHbaConf conf;  // no library: no adapter, whatever the machine has
  REQUIRE_EMPTY_HBA_CONF(conf);
  TempDir dir;
  WriteFile(dir / "reference.xml", kCatalogue);
  ScopedChdir cd(dir.path());
  std::remove(testsupport::kLogPath.c_str());

  TestComponent component;
  component.use_base_discover = true;
  component.Parse({"/d", "report.xml", "/s"});
  EXPECT_EQ(component.Run(), 7);
  EXPECT_EQ(ReadFile(testsupport::kLogPath), kLoaded + "WARNING! : No supported adapters found.\n");
  EXPECT_EQ(component.calls, kDiscoverOnly);
  EXPECT_EQ(ReadFile("report.xml"), "");  // no report without adapters
}

// A component whose discovery throws what the test names, as exhausted
// memory anywhere in a run would.
enum class Thrown { kBadAlloc, kLengthError, kOther };

// Discover records its call before throwing, so the exception leaves from inside the framework's
// run. throw 42 is no std::exception and exercises the catch-all path.
template <Thrown kind>
class ThrowingComponent : public TestComponent {
 public:
  bool Discover() override {
    calls.push_back("Discover");
    if (kind == Thrown::kBadAlloc) throw std::bad_alloc();
    if (kind == Thrown::kLengthError) throw std::length_error("too long");
    throw 42;
  }
};

// run is a RunComponentMain instantiation taking argc and argv as a program entry would. last_line
// is expected right after kLoaded, and echoed says whether the console must equal the log.
struct ThrowCase {
  const char* name;
  int (*run)(int, char**);
  std::vector<std::string> args;
  std::string last_line;
  bool echoed;
};

// No exception ends the process: the run ends with exit code 7 and a last
// log line that says why, shown on the console unless the run is silent.
TEST(RunFlow, AnExceptionEndsTheRunWithExitSevenAndALogLine) {
  REQUIRE_PRIVATE_VAR();
  const std::vector<ThrowCase> cases = {
      {"bad_alloc", &RunComponentMain<ThrowingComponent<Thrown::kBadAlloc>>, {}, kOutOfMemoryMessage,
       true},
      {"bad_alloc, silent", &RunComponentMain<ThrowingComponent<Thrown::kBadAlloc>>, {"/s"},
       kOutOfMemoryMessage, false},
      {"length_error", &RunComponentMain<ThrowingComponent<Thrown::kLengthError>>, {},
       kOutOfMemoryMessage, true},
      {"other", &RunComponentMain<ThrowingComponent<Thrown::kOther>>, {"-s"},
       kUnexpectedFailureMessage, false},
  };
  // Pins the out-of-memory text, so a change to it fails here as well as through the cases.
  EXPECT_EQ(std::string(kOutOfMemoryMessage), "ERROR! : Out of memory\n");
  for (const ThrowCase& c : cases) {
    TempDir dir;
    WriteFile(dir / "reference.xml", kCatalogue);
    ScopedChdir cd(dir.path());
    std::remove(testsupport::kLogPath.c_str());

    std::vector<std::string> args = c.args;
    // argv needs the program name first and a null terminator. The char pointers stay valid
    // because args is not resized after they are taken.
    args.insert(args.begin(), "fchba-update");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    // A throw reaching the test would fail it, so RunComponentMain must turn each kind thrown here
    // into exit 7 and a last log line.
    const int exit_code = c.run(static_cast<int>(args.size()), argv.data());
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(exit_code, 7) << c.name;
    const std::string log = kLoaded + c.last_line;
    EXPECT_EQ(ReadFile(testsupport::kLogPath), log) << c.name;
    // Both "/s" and "-s" silence the echo; bad_alloc and length_error share the out-of-memory
    // line.
    EXPECT_EQ(console, c.echoed ? log : "") << c.name;
  }
}

struct ActionCase {
  std::vector<std::vector<std::wstring>> devices;  // action words per device
  int expected;
};

// The result is the highest-ranked word over all items of all devices. Words match exactly, so
// "UPGRADE" and "upgrade " rank as none, and an empty word is passed over. HasDevices is true for
// any device, even one with no items, as in the second case.
TEST(RunFlow, GetUpdateActionRanksUpgradeThenDowngradeThenRewrite) {
  REQUIRE_PRIVATE_VAR();
  const std::vector<ActionCase> cases = {
      {{}, kUpdateActionNone},
      {{{}}, kUpdateActionNone},
      {{{L"rewrite"}}, kUpdateActionRewrite},
      {{{L"rewrite", L"downgrade"}}, kUpdateActionDowngrade},
      {{{L"downgrade"}, {L"upgrade"}}, kUpdateActionUpgrade},
      {{{L"UPGRADE", L"upgrade "}}, kUpdateActionNone},
      {{{L"", L"rewrite"}}, kUpdateActionRewrite},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TestComponent component;
    for (const auto& words : cases[i].devices) {
      DiscoveredDevice device;
      for (const auto& word : words) {
        FirmwareItem item;
        item.action = word;
        device.fw_items.push_back(item);
      }
      component.discovery_info.devices.push_back(device);
    }
    EXPECT_EQ(component.GetUpdateAction(), cases[i].expected) << "case " << i;
    EXPECT_EQ(component.HasDevices(), !cases[i].devices.empty())
        << "case " << i;
  }
}

}  // namespace
