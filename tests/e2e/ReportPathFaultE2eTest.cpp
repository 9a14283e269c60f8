// Where the self-discovery report cannot go, end to end: a read-only or
// missing directory, a full file system, a path that is a directory, a
// report the run may not write; and destinations that must be written
// through rather than replaced: a device, a symbolic link (also one that
// another user planted in a sticky directory), a pipe, a file of several
// names, a report in a directory that takes no new file. A failed write ends
// the run with exit code 3 and "FAILED!", leaves no stray file, and never
// costs the earlier report; a replaced report keeps its owner and mode; and
// the report is well-formed whatever the tool printed.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

// An existing destination, end to end: what is replaced keeps its owner
// and mode, what may not be written stays as it was, and what is written in
// place stays the same file.
struct SaveCase {
  std::string name;
  std::string prepare;  // shell commands in the work directory, as root, before the run
  std::string during;   // shell commands inside the namespace, right before the program
  std::string path;     // the /d argument
  bool as_nobody;
  bool written;                       // "done." (else "FAILED!")
  std::vector<std::string> reports;   // files that hold the new report afterwards
  std::vector<std::string> earlier;   // files that still hold the earlier report
  std::string file;                   // keeps its owner and mode...
  bool same_file;                     // ... and is still the same file
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class ReportSaveE2e : public testing::TestWithParam<SaveCase> {};

struct FileIdentity {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mode, info.st_uid, info.st_gid};
}

// Temporary files of a save ("NAME.XXXXXX") anywhere under `dir`.
std::string StrayFiles(const std::string& dir) {
  const std::string list = dir + "/../stray";
  const std::string command = "find '" + dir + "' -name '*.xml.[A-Za-z0-9]*' > '" + list + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return testsupport::ReadFile(list);
}

const std::vector<faulttest::ReportedDevice> kOneDevice = {{faulttest::kKey, "3.05"}};

TEST_P(ReportSaveE2e, WritesOrKeepsAsTheDestinationAllows) {
  REQUIRE_SANDBOX();
  const SaveCase& c = GetParam();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  ASSERT_EQ(std::system(("cd '" + work + "' && " + c.prepare).c_str()), 0);
  if (c.as_nobody) machine.OpenVarToAll();
  if (!c.during.empty()) machine.box().AddSetupCommand(c.during);
  const FileIdentity before = IdentityOf(work + "/" + c.file);

  const testsupport::RunResult r = machine.Run({"/d", c.path}, c.as_nobody);
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(machine.NewLog(), c.written ? faulttest::kReported : kReportFailed);
  for (const std::string& name : c.reports) {
    // A pipe's reader may still be writing down what it read.
    for (int i = 0; i < 50 && faulttest::ReportedDevices(machine.box().ReadWorkFile(name)).empty();
         ++i) {
      usleep(100000);
    }
    EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile(name)), kOneDevice) << name;
  }
  for (const std::string& name : c.earlier) {
    EXPECT_EQ(machine.box().ReadWorkFile(name), faulttest::kEarlierReport) << name;
  }
  const FileIdentity after = IdentityOf(work + "/" + c.file);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_EQ(after.gid, before.gid);
  if (c.same_file) {
    EXPECT_EQ(after.inode, before.inode);
  }
  EXPECT_EQ(StrayFiles(work), "");
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ReportSaveE2e,
    testing::Values(
        SaveCase{"ReplacedReportKeepsOwnerAndMode",
                 "chown 1234:5678 report.xml && chmod 640 report.xml", "", "report.xml", false,
                 true, {"report.xml"}, {}, "report.xml", false},
        // The work directory lets anybody create files; the report is root's.
        SaveCase{"ReadOnlyReportOfAnotherUser", "true", "", "report.xml", true, false, {},
                 {"report.xml"}, "report.xml", true},
        SaveCase{"WritableReportOfAnotherUser", "chmod 666 report.xml", "", "report.xml", true,
                 true, {"report.xml"}, {}, "report.xml", true},
        SaveCase{"WritableReportInClosedDirectory",
                 "mkdir out && cp report.xml out/ && chmod 666 out/report.xml && chmod 755 out",
                 "", "out/report.xml", true, true, {"out/report.xml"}, {}, "out/report.xml", true},
        SaveCase{"HardLinkedReport", "ln report.xml other.xml", "", "report.xml", false, true,
                 {"report.xml", "other.xml"}, {}, "report.xml", true},
        // The run waits for the pipe's reader, who comes a second later.
        SaveCase{"PipeWaitsForItsReader", "mkfifo pipe.xml",
                 "(sleep 1; cat pipe.xml > piped.xml) &", "pipe.xml", false, true, {"piped.xml"},
                 {"report.xml"}, "pipe.xml", true}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

// A link that another user planted in a sticky, world-writable directory,
// naming a file root may write. The link is never resolved by the run: the
// kernel decides at the open (with protected links on, root may not follow
// it and the save fails), and the target is at most written into, never
// replaced: it stays the same file with its mode and owner.
TEST(ReportSaveE2e, PlantedLinkNeverReplacesItsTarget) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  ASSERT_EQ(std::system(("cd '" + work +
                         "' && mkdir -m 1777 shared && mkdir -m 755 protected && "
                         "printf 'precious\\n' > protected/target && chmod 640 protected/target && "
                         "setpriv --reuid=65534 --regid=65534 --clear-groups "
                         "ln -s ../protected/target shared/report.xml")
                            .c_str()),
            0);
  const FileIdentity before = IdentityOf(work + "/protected/target");
  const bool protected_links =
      testsupport::ReadFile("/proc/sys/fs/protected_symlinks").compare(0, 1, "0") != 0;

  const testsupport::RunResult r = machine.Run({"/d", "shared/report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  const FileIdentity after = IdentityOf(work + "/protected/target");
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(after.mode, before.mode);
  EXPECT_EQ(after.uid, before.uid);
  EXPECT_TRUE(S_ISLNK(IdentityOf(work + "/shared/report.xml").mode));
  EXPECT_EQ(StrayFiles(work), "");
  if (protected_links) {
    EXPECT_EQ(machine.NewLog(), kReportFailed);
    EXPECT_EQ(machine.box().ReadWorkFile("protected/target"), "precious\n");
  } else {
    // The machine lets root follow the link: written into, as any open would.
    EXPECT_EQ(machine.NewLog(), faulttest::kReported);
    EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("protected/target")),
              kOneDevice);
  }
}

// Control characters in what the update tool prints reach the report's
// values as "?"; the report parses as XML 1.0 and the run says "done.".
TEST(ReportSaveE2e, ControlCharactersFromTheToolKeepTheReportWellFormed) {
  REQUIRE_SANDBOX();
  faulttest::MachineLayout layout;
  layout.inventory = faulttest::Instance(0, "3.05\x01\x02\x1b[0m\x7f", faulttest::kPortName);
  FaultMachine machine;
  machine.Build(layout);
  const testsupport::RunResult r = machine.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(machine.NewLog(), faulttest::kReported);
  const std::string report = machine.box().ReadWorkFile("report.xml");
  xmlDocPtr doc = xmlReadMemory(report.data(), static_cast<int>(report.size()), "report.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(doc, nullptr) << report;
  xmlFreeDoc(doc);
  EXPECT_EQ(faulttest::ReportedDevices(report),
            (std::vector<faulttest::ReportedDevice>{{faulttest::kKey, "3.05???[0m\x7f"}}));
}

}  // namespace
