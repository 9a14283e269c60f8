// Faults of the Emulex kit's inventory report, end to end through the
// Emulex test driver: a report that is empty, holds a megabyte line, binary
// bytes or a thousand adapters, or does not end with a line feed. The run
// reads every adapter line it can, reports them, and never loses the
// earlier log.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/FaultMachine.h"
#include "tests/support/LazyText.h"
#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

namespace {

const std::string kAdapter =
    "adapter: HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
    "Firmware=US2.02A0, Boot Code=UU5.02A1";
const std::string kDiscovered =
    testsupport::kDiscovering +
    "Preparing the Emulex Kit...done\n"
    "Generating self-discovery XML...done.\n";
constexpr std::size_t kMegabyte = 1 << 20;

// The report line without line breaks among its binary bytes.
std::string BinaryLine(std::size_t size) {
  std::string bytes = faulttest::Binary(size);
  for (char& c : bytes) {
    if (c == '\n') c = ' ';
  }
  return bytes;
}

std::string Times(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\n";
  return text;
}

struct EmulexInventoryCase {
  std::string name;
  testsupport::LazyText description;  // the kit's description: its report lines
  std::size_t devices;      // devices in the report
};

void PrintTo(const EmulexInventoryCase& c, std::ostream* os) { *os << c.name; }

class EmulexInventoryFaultE2e : public testing::TestWithParam<EmulexInventoryCase> {};

TEST_P(EmulexInventoryFaultE2e, ReportsEveryReadableAdapter) {
  REQUIRE_SANDBOX();
  const EmulexInventoryCase& c = GetParam();
  testsupport::Sandbox box("emulex-one");
  box.WriteEmulexKit(c.description());
  box.WriteLog(faulttest::kEarlierLog);
  testsupport::RunOptions options;
  options.program = EMULEX_DRIVER;
  const testsupport::RunResult r = box.Run({"/s", "/d", "report.xml"}, options);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(box.Log(), faulttest::kEarlierLog + kDiscovered);
  const auto devices = faulttest::ReportedDevices(box.ReadWorkFile("report.xml"));
  ASSERT_EQ(devices.size(), c.devices);
  for (const auto& device : devices) {
    EXPECT_EQ(device.device_id, "10df.f100.10df.f100");
    EXPECT_EQ(device.active_version, "2.02A0");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reports, EmulexInventoryFaultE2e,
    testing::Values(
        EmulexInventoryCase{"PrintsNothing", "", 0},
        EmulexInventoryCase{"MegabyteLineBeforeTheAdapter", testsupport::LazyText([] {
                              return "adapter: " + std::string(kMegabyte, 'x') + "\n" + kAdapter +
                                     "\n";
                            }),
                            1},
        // A model name of a megabyte: the line still matches, the catalogue
        // gives the product.
        EmulexInventoryCase{"MegabyteModel", testsupport::LazyText([] {
                              return "adapter: HBA=" + std::string(kMegabyte, 'M') +
                                     kAdapter.substr(21) + "\n";
                            }),
                            1},
        EmulexInventoryCase{"BinaryBytesBeforeTheAdapter", testsupport::LazyText([] {
                              return "adapter: " + BinaryLine(65536) + "\n" + kAdapter + "\n";
                            }),
                            1},
        EmulexInventoryCase{"ThousandAdapters",
                            testsupport::LazyText([] { return Times(1000, kAdapter); }), 1000},
        EmulexInventoryCase{"NoFinalLineFeed", kAdapter, 1}),
    [](const testing::TestParamInfo<EmulexInventoryCase>& info) { return info.param.name; });

}  // namespace
