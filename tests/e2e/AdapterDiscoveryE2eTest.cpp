// Discovery through the simulated machine: the real binary finds adapters
// through simulated SNIA HBA API libraries listed in /etc/hba.conf, locates
// them through the vendor extension (in the HBA API library itself, or in
// the management library loaded directly) and a generated sysfs tree, and
// ends as the run flow says for adapters that match no catalogue device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

const char* const kScenario = "qlogic-emulex";
const std::string& kLoaded = testsupport::kDiscovering;
const std::string& kNoAdapters = testsupport::kNoAdaptersWarning;
const std::string kFailedStatus = "MRA get returned failed status!\n";
const std::string kEmptyReport =
    "<?xml version=\"1.0\"?>\n"
    "<orvik_rom_discovery version=\"2.0.0.0\">\n"
    "  <type value=\"FC\"/>\n"
    "  <alt_name value=\"\"/>\n"
    "  <version value=\"\"/>\n"
    "  <takes_effect value=\"\"/>\n"
    "  <devices/>\n"
    "</orvik_rom_discovery>\n";

// The machine is the scenario qlogic-emulex: the QLogic adapter's HBA API
// library is its management library and carries the extension; the Emulex
// adapter's is not, so its management library is loaded directly. Each
// library logs its calls under /var. The catalogue's one device is none of
// the adapters.

// Adds `lines` to the QLogic library's description.
void AddToQLogicLibrary(Sandbox& box, const std::string& lines) {
  const std::string desc = "usr/lib/libqlsdm.so.desc";
  box.WriteSystemFile("/usr/lib", "libqlsdm.so.desc",
                      testsupport::ScenarioFile(kScenario, desc) + lines);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct NoMatchCase {
  const char* name;
  std::vector<std::string> args;
  std::string last;  // the run's last log line
  bool report;
};

void PrintTo(const NoMatchCase& c, std::ostream* os) { *os << c.name; }

class AdaptersMatchingNoDevice : public testing::TestWithParam<NoMatchCase> {};

TEST_P(AdaptersMatchingNoDevice, RunEndsWithNothingDone) {
  REQUIRE_SANDBOX();
  const NoMatchCase& c = GetParam();
  Sandbox box(kScenario);
  const RunResult r = box.Run(c.args);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(StartsWith(r.out, kLoaded)) << r.out;
  EXPECT_TRUE(EndsWith(r.out, c.last)) << r.out;
  EXPECT_EQ(r.out.find(kNoAdapters), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(kFailedStatus), std::string::npos) << r.out;
  EXPECT_EQ(box.Log(), r.out);
  if (c.report) {
    EXPECT_EQ(box.ReadWorkFile("report.xml"), kEmptyReport);
  } else {
    EXPECT_FALSE(box.WorkFileExists("report.xml"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    SimulatedAdapters, AdaptersMatchingNoDevice,
    testing::Values(
        NoMatchCase{"Discovery", {"/d", "report.xml"}, "Generating self-discovery XML...done.\n",
                    true},
        NoMatchCase{"Update", {}, "NOTICE : No operation was done.\n", false},
        NoMatchCase{"ForcedUpdate", {"/f"}, "ERROR! : No supported hardware was found.\n",
                    false}),
    [](const testing::TestParamInfo<NoMatchCase>& info) { return std::string(info.param.name); });

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (std::string::size_type end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& candidate : lines) {
    if (candidate == line) return true;
  }
  return false;
}

TEST(AdapterDiscoveryE2e, BothVendorRoutesAreTaken) {
  REQUIRE_SANDBOX();
  Sandbox box(kScenario);
  ASSERT_EQ(box.Run({"/s", "/d", "report.xml"}).exit_code, 3);

  // The QLogic adapter: the extension of its own HBA API library, with the
  // library's own handle; that library is never unloaded during discovery.
  const auto qlogic = Lines(testsupport::ReadFile(box.VarDir() + "/qlogic.calls"));
  EXPECT_TRUE(Contains(qlogic, "ZELTFC_GetAdapterAttributes2 1"));
  // The Emulex adapter: its vendor's management library, opened directly,
  // searched and released, around which the HBA API libraries were
  // unloaded and loaded again.
  const auto management = Lines(testsupport::ReadFile(box.VarDir() + "/emsdm.calls"));
  EXPECT_EQ(management,
            (std::vector<std::string>{"ZELTFC_LoadLibrary", "ZELTFC_GetNumberOfAdapters",
                                      "ZELTFC_GetAdapterName 0", "ZELTFC_OpenAdapter e0",
                                      "ZELTFC_GetAdapterAttributes2 1", "ZELTFC_CloseAdapter 1",
                                      "ZELTFC_FreeLibrary"}));
  const auto emulex = Lines(testsupport::ReadFile(box.VarDir() + "/emulex.calls"));
  // Loaded, unloaded around the direct lookup, loaded again, and unloaded
  // when discovery released its adapters.
  const std::vector<std::string> lifecycle = {"LoadLibrary", "FreeLibrary", "LoadLibrary",
                                              "FreeLibrary"};
  std::vector<std::string> seen;
  for (const std::string& call : emulex) {
    if (call == "LoadLibrary" || call == "FreeLibrary") seen.push_back(call);
  }
  EXPECT_EQ(seen, lifecycle);
}

TEST(AdapterDiscoveryE2e, FailedAdapterReadIsReportedOnTheConsoleOnly) {
  REQUIRE_SANDBOX();
  Sandbox box(kScenario);
  AddToQLogicLibrary(box, "adapter qlogic-QLE2562-1\nfail GetAdapterAttributes\n");
  const RunResult r = box.Run({"/s", "/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3);
  // Also when silent, and never into the log.
  EXPECT_EQ(r.out, kFailedStatus);
  EXPECT_EQ(box.Log().find(kFailedStatus), std::string::npos);
  EXPECT_EQ(box.ReadWorkFile("report.xml"), kEmptyReport);
}

}  // namespace
