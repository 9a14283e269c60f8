// The option table: whole, exact, case-sensitive words; unknown arguments
// passed over; /h ends the parse; /d consumes its argument.

#include <gtest/gtest.h>

#include "tests/component/TestComponent.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

namespace {

using testsupport::kUsage;

// One row of the option table: the arguments handed to Parse, the result it must return, the three
// flags and the path it must leave on the component, and whether the usage text must be the whole
// of standard output.
struct ParseCase {
  std::vector<std::string> args;
  int result;
  bool silent, force, discovery;
  std::string path;
  bool usage_shown;
};

// Each row runs against a fresh TestComponent, so flags set by one row cannot carry into the next.
// For example, {"/d", "a", "-d", "b"} must end with path "b", so a later /d replaces the earlier
// path. A bare trailing /d sets discovery, fails, shows usage and leaves the path empty.
TEST(CommandLine, OptionTable) {
  REQUIRE_PRIVATE_VAR();
  const std::vector<ParseCase> cases = {
      {{}, kParseRun, false, false, false, "", false},
      {{"/s"}, kParseRun, true, false, false, "", false},
      {{"-s"}, kParseRun, true, false, false, "", false},
      {{"/f"}, kParseRun, false, true, false, "", false},
      {{"-f"}, kParseRun, false, true, false, "", false},
      {{"/e"}, kParseRun, false, true, false, "", false},
      {{"-e"}, kParseRun, false, true, false, "", false},
      {{"/g"}, kParseRun, false, true, false, "", false},
      {{"-g"}, kParseRun, false, true, false, "", false},
      {{"/d", "out.xml"}, kParseRun, false, false, true, "out.xml", false},
      {{"-d", "/tmp/x.xml"}, kParseRun, false, false, true, "/tmp/x.xml", false},
      // The word after /d is the path, never an option.
      {{"/d", "/s"}, kParseRun, false, false, true, "/s", false},
      {{"/d", "a", "-d", "b"}, kParseRun, false, false, true, "b", false},
      // No prefixes, combined letters, long forms or other cases.
      {{"/S", "--s", "s", "/silent", "/sf", "/f=1", "/F", "-H"}, kParseRun,
       false, false, false, "", false},
      {{"/h"}, kParseUsageShown, false, false, false, "", true},
      {{"-h"}, kParseUsageShown, false, false, false, "", true},
      {{"/s", "/h"}, kParseUsageShown, true, false, false, "", true},
      // Arguments after /h are never examined.
      {{"/h", "/d"}, kParseUsageShown, false, false, false, "", true},
      {{"/d", "report.xml", "/h"}, kParseUsageShown, false, false, true,
       "report.xml", true},
      {{"/d"}, kParseFailed, false, false, true, "", true},
      {{"/f", "-d"}, kParseFailed, false, true, true, "", true},
  };
  // The index is streamed into every expectation so that a failure names its row, because the rows
  // have no names of their own.
  for (size_t i = 0; i < cases.size(); ++i) {
    const ParseCase& c = cases[i];
    TestComponent component;
    // Capture wraps Parse alone, so console holds only what Parse printed; rows that show no usage
    // require it to be exactly empty.
    testing::internal::CaptureStdout();
    const int result = component.Parse(c.args);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result) << "case " << i;
    EXPECT_EQ(component.silent, c.silent) << "case " << i;
    EXPECT_EQ(component.force, c.force) << "case " << i;
    EXPECT_EQ(component.discovery, c.discovery) << "case " << i;
    EXPECT_EQ(component.discovery_path, c.path) << "case " << i;
    EXPECT_EQ(console, c.usage_shown ? kUsage : "") << "case " << i;
  }
}

}  // namespace
