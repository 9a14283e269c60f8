// The program's run flow from the outside: options, usage, exit codes, the
// console and the log file, on a machine without adapters.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

using testsupport::kNoAdapters;
using testsupport::kNoCatalogue;
using testsupport::kParseError;
using testsupport::kSeparator;
using testsupport::kUsage;

// One FC device with a lowercase key. On this sandbox no adapter matches it, so runs that load it
// end with kNoAdapters.
const char* const kCatalogue =
    "<tessel_fchba_reference><devices><device><type value=\"FC\"/>"
    "<device_id value=\"1077.2532.1077.015d\"/></device></devices>"
    "</tessel_fchba_reference>";

// A command line, whether reference.xml is written, and the exit code, console text and log text
// expected.
struct E2eCase {
  const char* name;
  std::vector<std::string> args;
  bool with_catalogue;
  int exit_code;
  std::string out;
  std::string log;
};

void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

class CommandLineE2e : public testing::TestWithParam<E2eCase> {};

TEST_P(CommandLineE2e, ExitCodeConsoleAndLog) {
  REQUIRE_SANDBOX();
  const E2eCase& c = GetParam();
  Sandbox box;
  if (c.with_catalogue) box.WriteWorkFile("reference.xml", kCatalogue);
  const RunResult r = box.Run(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.out, c.out);
  // The log directory and file exist even after a run that only parsed.
  struct stat info;
  // The log path must exist even in the usage cases, whose expected log is empty.
  EXPECT_EQ(stat(box.LogPath().c_str(), &info), 0);
  EXPECT_EQ(box.Log(), c.log);
  // No case writes a report, not even /d report.xml, since no adapter is found.
  EXPECT_FALSE(box.WorkFileExists("report.xml"));
}

// /h wins wherever it stands: exit 3, usage, empty log. /d without a path prints usage plus the
// parse error and exits 7. Unknown arguments are ignored. In "/d /s" the /s is taken as the path,
// so that run still echoes to the console.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineE2e,
    testing::Values(
        E2eCase{"Usage", {"/h"}, true, 3, kUsage, ""},
        E2eCase{"UsageDash", {"-h"}, true, 3, kUsage, ""},
        E2eCase{"UsageAfterSilent", {"/s", "/h"}, true, 3, kUsage, ""},
        E2eCase{"UsageEndsParse", {"/h", "/d"}, true, 3, kUsage, ""},
        E2eCase{"UsageAfterPath", {"/d", "report.xml", "/h"}, true, 3, kUsage,
                ""},
        E2eCase{"DiscoveryWithoutPath", {"/d"}, true, 7, kUsage + kParseError,
                ""},
        E2eCase{"DiscoveryWithoutPathSilent", {"/s", "-d"}, true, 7,
                kUsage + kParseError, ""},
        E2eCase{"NoCatalogue", {}, false, 7, kNoCatalogue, kNoCatalogue},
        E2eCase{"NoCatalogueSilent", {"-s"}, false, 7, "", kNoCatalogue},
        E2eCase{"UnknownArgumentsIgnored", {"/S", "--s", "s", "/silent"},
                false, 7, kNoCatalogue, kNoCatalogue},
        E2eCase{"NoAdapters", {}, true, 7, kNoAdapters, kNoAdapters},
        E2eCase{"NoAdaptersDiscovery", {"/d", "report.xml"}, true, 7,
                kNoAdapters, kNoAdapters},
        E2eCase{"NoAdaptersForced", {"/f", "/e", "-g"}, true, 7, kNoAdapters,
                kNoAdapters},
        E2eCase{"PathIsNotAnOption", {"/d", "/s"}, true, 7, kNoAdapters,
                kNoAdapters}),
    [](const testing::TestParamInfo<E2eCase>& info) {
      return std::string(info.param.name);
    });

// The first run has no catalogue and logs kNoCatalogue. The silent second run appends kNoAdapters,
// so the log holds both in that order.
TEST(FrameworkE2e, SecondRunAppendsToTheLog) {
  REQUIRE_SANDBOX();
  Sandbox box;
  EXPECT_EQ(box.Run({}).exit_code, 7);
  box.WriteWorkFile("reference.xml", kCatalogue);
  EXPECT_EQ(box.Run({"/s"}).exit_code, 7);
  EXPECT_EQ(box.Log(), kNoCatalogue + kNoAdapters);
}

TEST(FrameworkE2e, MalformedCatalogueFailsWithParserMessages) {
  REQUIRE_SANDBOX();
  Sandbox box;
  box.WriteWorkFile("reference.xml", "<tessel_fchba_reference><devices>");
  const RunResult r = box.Run({});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(r.out, kNoCatalogue);
  // The parser's messages go to stderr and name the file.
  EXPECT_NE(r.err.find("reference.xml"), std::string::npos) << r.err;
}

TEST(FrameworkE2e, UnprivilegedUserGetsTheErrorLineOnEveryWrite) {
  REQUIRE_SANDBOX();
  const std::string error = "ERROR : Unable to write to log file\n";
  for (bool silent : {false, true}) {
    Sandbox box;
    box.WriteWorkFile("reference.xml", kCatalogue);
    RunOptions as_nobody;
    as_nobody.unprivileged = true;
    // Run as nobody, who cannot write the log, once with /s and once without.
    const RunResult r =
        box.Run(silent ? std::vector<std::string>{"/s"}
                       : std::vector<std::string>{},
                as_nobody);
    EXPECT_EQ(r.exit_code, 7);
    // Every write of the run prints the error line after its echo:
    // separator, "Loading references...", "done.\n", discovery, warning.
    const std::vector<std::string> items = {
        kSeparator, "Loading references...", "done.\n",
        "Performing discovery...\n",
        "WARNING! : No supported adapters found.\n"};
    std::string expected;
    for (const std::string& item : items) {
      // Silent runs drop the echo but not the error line: the silent case expects five error lines
      // and nothing else.
      expected += (silent ? "" : item) + error;
    }
    EXPECT_EQ(r.out, expected);
    // Nothing reaches the log, since every write to it failed.
    EXPECT_EQ(box.Log(), "");
  }
}

}  // namespace
