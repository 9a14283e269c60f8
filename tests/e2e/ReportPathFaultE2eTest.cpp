// Where the self-discovery report cannot go, end to end: a read-only or
// missing directory, a full file system, a path that is a directory or a
// pipe; and destinations that must be written through rather than
// replaced: a device and a symbolic link. A failed write ends the run with
// exit code 3 and "FAILED!", leaves no stray file, and never costs the
// earlier report.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/FaultMachine.h"
#include "tests/support/Namespace.h"

using faulttest::FaultMachine;

namespace {

const std::string kReportFailed =
    faulttest::kDiscovered + "Generating self-discovery XML...FAILED!\n";

struct ReportPathCase {
  std::string name;
  std::string setup;   // shell commands in the work directory, inside the namespace
  std::string path;    // the /d argument
  bool written;        // whether a report is written
  std::string earlier; // where an earlier report lies, relative to the work directory
  std::string report;  // where the new report is read back (when written)
};

void PrintTo(const ReportPathCase& c, std::ostream* os) { *os << c.name; }

class ReportPathFaultE2e : public testing::TestWithParam<ReportPathCase> {};

std::string Listing(FaultMachine& machine, const std::string& directory) {
  return testsupport::ReadFile(machine.box().root() + "/listing-" + directory);
}

TEST_P(ReportPathFaultE2e, EndsWithNothingDoneAndKeepsTheEarlierReport) {
  REQUIRE_SANDBOX();
  const ReportPathCase& c = GetParam();
  FaultMachine machine;
  machine.Build();
  // The program runs under a shell that afterwards copies what is visible
  // only inside the namespace (a read-only bind, a tmpfs) out of it.
  const std::string root = machine.box().root();
  const std::string script =
      c.setup + "\n'" + testsupport::ComponentBinary() + "' /d '" + c.path + "'\nstatus=$?\n" +
      "cp '" + c.earlier + "' '" + root + "/earlier-after' 2>/dev/null\n" +
      (c.report.empty() ? "" : "cp '" + c.report + "' '" + root + "/report-after'\n") +
      "ls -A \"$(dirname '" + c.earlier + "')\" > '" + root + "/listing-earlier'\n" +
      "exit $status\n";
  testsupport::RunOptions options;
  options.program = "/bin/sh";
  const testsupport::RunResult r = machine.box().Run({"-c", script}, options);

  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_TRUE(machine.EarlierLogKept());
  EXPECT_EQ(machine.NewLog(), c.written ? faulttest::kReported : kReportFailed);
  EXPECT_EQ(testsupport::ReadFile(root + "/earlier-after"), faulttest::kEarlierReport);
  if (!c.report.empty()) {
    EXPECT_EQ(faulttest::ReportedDevices(testsupport::ReadFile(root + "/report-after")),
              (std::vector<faulttest::ReportedDevice>{{faulttest::kKey, "3.05"}}));
  }
  // No half-written report or temporary file is left beside the earlier one.
  EXPECT_EQ(Listing(machine, "earlier").find(".xml."), std::string::npos)
      << Listing(machine, "earlier");
}

// Replaces the earlier report of the work directory into `dir`.
std::string EarlierIn(const std::string& dir) { return "mkdir -p " + dir + " && mv report.xml " + dir + "/\n"; }

INSTANTIATE_TEST_SUITE_P(
    Paths, ReportPathFaultE2e,
    testing::Values(
        ReportPathCase{"ReadOnlyDirectory",
                       EarlierIn("out") + "mount --bind out out && mount -o remount,bind,ro out",
                       "out/report.xml", false, "out/report.xml", ""},
        ReportPathCase{"MissingDirectory", "", "missing/report.xml", false, "report.xml", ""},
        ReportPathCase{"FullFileSystem",
                       "mkdir out && mount -t tmpfs -o size=16k tmpfs out && "
                       "cp report.xml out/ && "
                       "{ dd if=/dev/zero of=out/fill bs=1k count=64 2>/dev/null || true; }",
                       "out/report.xml", false, "out/report.xml", ""},
        ReportPathCase{"PathIsADirectory", "mkdir out.xml", "out.xml", false, "report.xml", ""},
        ReportPathCase{"EmptyPath", "", "", false, "report.xml", ""},
        // A pipe nobody reads: the write fails at once instead of waiting.
        ReportPathCase{"PipeWithoutReader", "mkfifo pipe.xml", "pipe.xml", false, "report.xml",
                       ""},
        // Written through, never replaced: a device (a private copy of
        // /dev/null) and a link whose target receives the report.
        ReportPathCase{"DeviceIsWrittenThrough", "mknod null c 1 3", "null", true, "report.xml",
                       ""},
        ReportPathCase{"LinkIsFollowed",
                       "mkdir -p real && cp report.xml real/earlier.xml && "
                       "ln -s real/report.xml link.xml && touch real/report.xml",
                       "link.xml", true, "real/earlier.xml", "real/report.xml"}),
    [](const testing::TestParamInfo<ReportPathCase>& info) { return info.param.name; });

// After writing through, the device and the link are still what they were;
// a link whose target does not exist yet creates it.
TEST(ReportPathFaultE2e, DeviceAndLinkStayWhatTheyWere) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  machine.box().AddSetupCommand(
      "{ [ -e null ] || mknod null c 1 3; } && mkdir -p real && ln -sfn real/report.xml link.xml");
  ASSERT_EQ(machine.Run({"/s", "/d", "null"}).exit_code, 3);
  ASSERT_EQ(machine.Run({"/s", "/d", "link.xml"}).exit_code, 3);
  struct stat info;
  ASSERT_EQ(lstat((machine.box().WorkDir() + "/null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(lstat((machine.box().WorkDir() + "/link.xml").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("real/report.xml")).size(), 1u);
}

}  // namespace
