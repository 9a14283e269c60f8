// Faults of the QLogic update tool, end to end: inventories that are empty,
// huge, binary, very long or unterminated, and flash runs that end with
// any code or a signal. The run ends as documented, reads what it can, and
// the earlier log and report are still there.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/FaultMachine.h"
#include "tests/support/LazyText.h"
#include "tests/support/Namespace.h"

using faulttest::Binary;
using faulttest::FaultMachine;
using faulttest::Instance;
using faulttest::kKey;
using faulttest::kPortName;
using faulttest::MachineLayout;
using faulttest::ReportedDevice;

namespace {

// A megabyte: far beyond any line a real inventory prints.
constexpr std::size_t kMegabyte = 1 << 20;

struct InventoryCase {
  std::string name;
  testsupport::LazyText inventory;
  testsupport::LazyText active;  // the active version the report shows
};

void PrintTo(const InventoryCase& c, std::ostream* os) { *os << c.name; }

class InventoryFaultE2e : public testing::TestWithParam<InventoryCase> {};

TEST_P(InventoryFaultE2e, ReportShowsWhatCouldBeRead) {
  REQUIRE_SANDBOX();
  const InventoryCase& c = GetParam();
  FaultMachine machine;
  MachineLayout layout;
  layout.inventory = c.inventory();
  machine.Build(layout);
  const testsupport::RunResult r = machine.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(machine.EarlierLogKept());
  EXPECT_EQ(machine.NewLog(), faulttest::kReported);
  EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("report.xml")),
            (std::vector<ReportedDevice>{{kKey, c.active()}}));
}

// `count` instances; instance `adapters_instance` carries the adapter's
// port and the flash image 3.05, the others ports of other adapters.
std::string ManyInstances(int count, int adapters_instance) {
  std::string inventory;
  for (int i = 0; i < count; ++i) {
    char port[32];
    std::snprintf(port, sizeof port, "21-00-00-1B-32-00-%02X-%02X", i / 256, i % 256);
    inventory += i == adapters_instance ? Instance(i, "3.05", kPortName) : Instance(i, "9.99", port);
  }
  return inventory;
}

std::vector<InventoryCase> InventoryCases() {
  using testsupport::LazyText;
  const auto adapter = [] { return Instance(0, "3.05", kPortName); };
  return {
      // Nothing known: empty, older than the catalogue's version.
      {"PrintsNothing", "", ""},
      {"MegabyteLineBeforeTheInstance",
       LazyText([=] { return std::string(kMegabyte, 'x') + "\n" + adapter(); }), "3.05"},
      {"MegabyteLineWithoutLineFeedAfterIt",
       LazyText([=] { return adapter() + std::string(kMegabyte, 'y'); }), "3.05"},
      {"MegabyteVersion", LazyText([] {
         return "HBA Instance    : 0\n  Adapter Model : QLE2562\nFlash Image     : " +
                std::string(kMegabyte, '7') + "\nPort Name       : " + kPortName + "\n\n";
       }),
       LazyText([] { return std::string(kMegabyte, '7'); })},
      {"BinaryBytesBeforeTheInstance", LazyText([=] { return Binary(65536) + "\n" + adapter(); }),
       "3.05"},
      // A version read up to its first NUL or byte the C locale cannot
      // convert.
      {"BinaryBytesInTheVersion",
       "HBA Instance    : 0\n  Adapter Model : QLE2562\nFlash Image     : 3.05" +
           std::string("\0\xff\x01", 3) + "\nPort Name       : " + kPortName + "\n\n",
       "3.05"},
      // The tables hold instances 0 to 63; later ones are passed over.
      {"ThousandInstancesAdapterEarly", LazyText([] { return ManyInstances(1000, 3); }), "3.05"},
      {"ThousandInstancesAdapterBeyondTheTables", LazyText([] { return ManyInstances(1000, 999); }),
       ""},
      // The last line, the adapter's port, has no line feed.
      {"NoFinalLineFeed",
       "HBA Instance    : 0\n  Adapter Model : QLE2562\nFlash Image     : 3.05\n  Status : OK\n"
       "Port Name       : " + std::string(kPortName),
       "3.05"},
  };
}

INSTANTIATE_TEST_SUITE_P(
    Inventories, InventoryFaultE2e, testing::ValuesIn(InventoryCases()),
    [](const testing::TestParamInfo<InventoryCase>& info) { return info.param.name; });

// What the simulated tool writes on its descriptors 1, 2 and 3 in a silent
// flash run.
const std::string kToolOutput =
    "orvikqlafwupdate: flashing on descriptor 1: [/s]\n"
    "orvikqlafwupdate: progress on descriptor 2\n"
    "orvikqlafwupdate: summary on descriptor 3\n";

struct FlashCase {
  std::string ending;  // the tool's exit code, or the signal that kills it
  int tool_code;       // what the log shows as the tool's code
  int exit_code;       // the program's
  std::string shell_says = "";  // the shell's word on a killed tool, in the log
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.ending; }

class FlashFaultE2e : public testing::TestWithParam<FlashCase> {};

// A representative set through the whole program; every code 0 to 255 goes
// through the mapping in the QLogic component's unit tests.
TEST_P(FlashFaultE2e, ExitCodeIsMappedAndEarlierTracesKept) {
  REQUIRE_SANDBOX();
  const FlashCase& c = GetParam();
  FaultMachine machine;
  MachineLayout layout;
  layout.flash_exit = c.ending;
  machine.Build(layout);
  const testsupport::RunResult r = machine.Run({"/s"});
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_TRUE(machine.EarlierLogKept());
  EXPECT_EQ(machine.NewLog(), faulttest::kDiscovered + "Performing flash -- DO NOT INTERRUPT!\n" +
                                  "Executing flash engine: ./orvikqlafwupdate /s\n" + kToolOutput +
                                  c.shell_says +
                                  "Flash Engine exit code: " + std::to_string(c.tool_code) + "\n" +
                                  "Flash complete [" + std::to_string(c.exit_code) + "]\n");
  EXPECT_EQ(machine.box().ReadWorkFile("report.xml"), faulttest::kEarlierReport);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FlashFaultE2e,
    testing::Values(FlashCase{"0", 0, 1}, FlashCase{"1", 1, 3}, FlashCase{"14", 14, 7},
                    FlashCase{"18", 18, 18}, FlashCase{"200", 200, 200},
                    FlashCase{"255", 255, 255}, FlashCase{"KILL", 137, 137, "Killed\n"},
                    FlashCase{"SEGV", 139, 139, "Segmentation fault\n"}),
    [](const testing::TestParamInfo<FlashCase>& info) { return "Ends" + info.param.ending; });

}  // namespace
