// Where the self-discovery report cannot go, and what it may and may not be
// written into, end to end. A failed save ends the run with exit code 3 and
// "FAILED!" and leaves no stray file. The report is written in place, so
// whatever it is written into stays the same file with its owner and mode.
// A path that another user could have laid (a link of theirs; in a
// directory that they may write, their file or pipe, a device, a socket or a
// second name of a file) is refused whatever the machine's fs.protected_*
// settings say, with nothing written; the attacker is the unprivileged user
// 65534. The sandbox's work directory is root's with mode 0777, so that it is
// itself a shared directory; a case that means a directory only root writes
// closes it first.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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
  std::string setup;    // shell commands in the work directory, inside the namespace
  std::string path;     // the /d argument
  bool written;         // whether a report is written
  std::string earlier;  // where an earlier report lies, relative to the work directory
  std::string report;   // where the new report is read back (when written)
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
  // No temporary file is left beside the earlier report.
  EXPECT_EQ(Listing(machine, "earlier").find(".xml."), std::string::npos)
      << Listing(machine, "earlier");
}

// Moves the earlier report of the work directory into `dir`.
std::string EarlierIn(const std::string& dir) {
  return "mkdir -p " + dir + " && mv report.xml " + dir + "/\n";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReportPathFaultE2e,
    testing::Values(
        ReportPathCase{"ReadOnlyDirectory",
                       EarlierIn("out") + "mount --bind out out && mount -o remount,bind,ro out",
                       "out/report.xml", false, "out/report.xml", ""},
        ReportPathCase{"MissingDirectory", "", "missing/report.xml", false, "report.xml", ""},
        ReportPathCase{"FullFileSystem",
                       "mkdir out && mount -t tmpfs -o size=16k tmpfs out && "
                       "{ dd if=/dev/zero of=out/fill bs=1k count=64 2>/dev/null || true; }",
                       "out/report.xml", false, "report.xml", ""},
        ReportPathCase{"PathIsADirectory", "mkdir out.xml", "out.xml", false, "report.xml", ""},
        ReportPathCase{"EmptyPath", "", "", false, "report.xml", ""},
        // Written through, never replaced: a device (a private copy of
        // /dev/null) and a link whose target receives the report.
        ReportPathCase{"DeviceIsWrittenThrough", "chmod 755 . && mknod null c 1 3", "null", true,
                       "report.xml", ""},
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
      "chmod 755 . && { [ -e null ] || mknod null c 1 3; } && mkdir -p real && "
      "ln -sfn real/report.xml link.xml");
  ASSERT_EQ(machine.Run({"/s", "/d", "null"}).exit_code, 3);
  ASSERT_EQ(machine.Run({"/s", "/d", "link.xml"}).exit_code, 3);
  struct stat info;
  ASSERT_EQ(lstat((machine.box().WorkDir() + "/null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  ASSERT_EQ(lstat((machine.box().WorkDir() + "/link.xml").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("real/report.xml")).size(), 1u);
}

// Shell words that lay out what the cases of the save share. Commands given
// to AsNobody run as the attacker, user 65534.
std::string AsNobody(const std::string& command) {
  return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "'";
}
const std::string kSticky = "mkdir -m 1777 shared && ";  // like /tmp
const std::string kPrecious =                            // a file only root may write
    "mkdir -m 755 protected && printf 'precious\\n' > protected/target && "
    "chmod 640 protected/target && ";
const std::string kRootOnly = "mkdir -m 700 rootonly && ";  // like a cron directory
const std::string kUserDir = "mkdir -m 755 user && chown 65534:65534 user && ";
const std::string kOpen = "mkdir -m 777 open && ";             // root's, not sticky
const std::string kClosed = "chmod 755 . && ";                 // the work directory, root's alone
const std::string kLongName = std::string(251, 'r') + ".xml";  // 255 bytes

// One destination of the report: what lies at the path, who runs, and what
// must hold afterwards.
struct SaveCase {
  std::string name;
  std::string prepare;  // shell commands in the work directory, as root, before the run
  std::string during;   // shell commands inside the namespace, right before the program
  std::string path;     // the /d argument
  bool as_nobody;
  bool written;                      // "done." (else "FAILED!")
  std::vector<std::string> reports;  // files that hold the new report afterwards
  std::vector<std::string> kept;     // files whose bytes do not change
  std::vector<std::string> absent;   // names that must not appear
  std::string file;                  // stays the same file, with its owner and mode
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class ReportSaveE2e : public testing::TestWithParam<SaveCase> {};

struct FileIdentity {
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const FileIdentity& o) const {
    return inode == o.inode && mode == o.mode && uid == o.uid && gid == o.gid;
  }
};

void PrintTo(const FileIdentity& f, std::ostream* os) {
  *os << "{inode " << f.inode << ", mode " << std::oct << f.mode << std::dec << ", owner " << f.uid
      << ":" << f.gid << "}";
}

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

// Runs the program with /d `path` on `machine`, as root or as the attacker,
// under a time limit: a run that waits for ever ends with 124.
testsupport::RunResult RunWithLimit(FaultMachine& machine, const std::string& path,
                                    bool as_nobody) {
  testsupport::RunOptions options;
  options.unprivileged = as_nobody;
  options.program = "timeout";
  return machine.box().Run({"10", testsupport::ComponentBinary(), "/d", path}, options);
}

TEST_P(ReportSaveE2e, WritesOnlyWhatTheRunMayWrite) {
  REQUIRE_SANDBOX();
  const SaveCase& c = GetParam();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  ASSERT_EQ(std::system(("cd '" + work + "' && " + c.prepare).c_str()), 0);
  if (c.as_nobody) machine.OpenVarToAll();
  if (!c.during.empty()) machine.box().AddSetupCommand(c.during);
  std::vector<std::string> kept_bytes;
  for (const std::string& name : c.kept) kept_bytes.push_back(machine.box().ReadWorkFile(name));
  const FileIdentity before = c.file.empty() ? FileIdentity() : IdentityOf(work + "/" + c.file);

  const testsupport::RunResult r = RunWithLimit(machine, c.path, c.as_nobody);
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
  for (std::size_t i = 0; i < c.kept.size(); ++i) {
    EXPECT_EQ(machine.box().ReadWorkFile(c.kept[i]), kept_bytes[i]) << c.kept[i];
  }
  for (const std::string& name : c.absent) {
    struct stat info;
    EXPECT_NE(lstat((work + "/" + name).c_str(), &info), 0) << name;
  }
  if (!c.file.empty()) {
    EXPECT_EQ(IdentityOf(work + "/" + c.file), before) << c.file;
  }
  EXPECT_EQ(StrayFiles(work), "");
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ReportSaveE2e,
    testing::Values(
        // Written in place: the same file, with its owner and mode.
        SaveCase{"OwnReportRewrittenInPlace",
                 kClosed + "chown 1234:5678 report.xml && chmod 640 report.xml",
                 "",
                 "report.xml",
                 false,
                 true,
                 {"report.xml"},
                 {},
                 {},
                 "report.xml"},
        SaveCase{"ReadOnlyReportOfAnotherUser",
                 "true",
                 "",
                 "report.xml",
                 true,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "report.xml"},
        SaveCase{"WritableReportOfAnotherUser",
                 "chmod 666 report.xml",
                 "",
                 "report.xml",
                 true,
                 true,
                 {"report.xml"},
                 {},
                 {},
                 "report.xml"},
        SaveCase{"WritableReportInClosedDirectory",
                 "mkdir out && cp report.xml out/ && chmod 666 out/report.xml && chmod 755 out",
                 "",
                 "out/report.xml",
                 true,
                 true,
                 {"out/report.xml"},
                 {},
                 {},
                 "out/report.xml"},
        SaveCase{"HardLinkedReportInPlainDirectory",
                 kClosed + "ln report.xml other.xml",
                 "",
                 "report.xml",
                 false,
                 true,
                 {"report.xml", "other.xml"},
                 {},
                 {},
                 "report.xml"},
        SaveCase{"NullDevice", "true", "", "/dev/null", false, true, {}, {"report.xml"}, {}, ""},
        SaveCase{
            "NullDeviceAsNobody", "true", "", "/dev/null", true, true, {}, {"report.xml"}, {}, ""},
        SaveCase{"DeviceInRootOnlyDirectory",
                 kRootOnly + "mknod rootonly/null c 1 3",
                 "",
                 "rootonly/null",
                 false,
                 true,
                 {},
                 {"report.xml"},
                 {},
                 "rootonly/null"},
        // A new report whose name is as long as a name may be.
        SaveCase{"NewReportOf255ByteName",
                 "true",
                 "",
                 kLongName,
                 false,
                 true,
                 {kLongName},
                 {"report.xml"},
                 {},
                 ""},
        // The report is a file bound over another: the bound file is written.
        SaveCase{"BindMountedReport",
                 "mkdir real && cp report.xml real/",
                 "mount --bind real/report.xml report.xml",
                 "report.xml",
                 false,
                 true,
                 {"real/report.xml"},
                 {"report.xml"},
                 {},
                 "real/report.xml"},

        // Links: the running user's are followed, another user's never.
        SaveCase{"OwnLinkInStickyDirectory",
                 kSticky + "mkdir real && cp report.xml real/ && "
                           "ln -s ../real/report.xml shared/report.xml",
                 "",
                 "shared/report.xml",
                 false,
                 true,
                 {"real/report.xml"},
                 {},
                 {},
                 "real/report.xml"},
        SaveCase{"OwnDanglingLinkCreatesItsTarget",
                 "mkdir real && ln -s real/new.xml link.xml",
                 "",
                 "link.xml",
                 false,
                 true,
                 {"real/new.xml"},
                 {"report.xml"},
                 {},
                 "link.xml"},
        SaveCase{"OwnLinkAsDirectoryOfThePath",
                 "mkdir real && cp report.xml real/ && ln -s real reallink",
                 "",
                 "reallink/report.xml",
                 false,
                 true,
                 {"real/report.xml"},
                 {},
                 {},
                 "real/report.xml"},
        SaveCase{"OtherUsersLinkInStickyDirectory",
                 kSticky + kPrecious + AsNobody("ln -s ../protected/target shared/report.xml"),
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"protected/target"},
                 {},
                 "protected/target"},
        SaveCase{"OtherUsersDanglingLinkInStickyDirectory",
                 kSticky + kRootOnly + AsNobody("ln -s ../rootonly/job shared/report.xml"),
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {},
                 {"rootonly/job"},
                 "rootonly"},
        SaveCase{"OtherUsersLinkInTheirOwnDirectory",
                 kPrecious + kUserDir + AsNobody("ln -s ../protected/target user/report.xml"),
                 "",
                 "user/report.xml",
                 false,
                 false,
                 {},
                 {"protected/target"},
                 {},
                 "protected/target"},
        SaveCase{"OtherUsersLinkAsDirectoryOfThePath",
                 kRootOnly + kUserDir + AsNobody("ln -s ../rootonly user/dir"),
                 "",
                 "user/dir/report.xml",
                 false,
                 false,
                 {},
                 {},
                 {"rootonly/report.xml"},
                 "rootonly"},

        // Directories that others may write, sticky or not: only a regular
        // file of one name or a pipe, of the running user's or the
        // directory's owner's, is written there.
        SaveCase{"OtherUsersFileInStickyDirectory",
                 kSticky + AsNobody("cp report.xml shared/report.xml"),
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"shared/report.xml"},
                 {},
                 "shared/report.xml"},
        SaveCase{"DirectoryOwnersFileInStickyDirectory",
                 kSticky + "cp report.xml shared/ && chown 65534:65534 shared shared/report.xml",
                 "",
                 "shared/report.xml",
                 false,
                 true,
                 {"shared/report.xml"},
                 {},
                 {},
                 "shared/report.xml"},
        SaveCase{"OwnFileInStickyDirectory",
                 kSticky + "cp report.xml shared/",
                 "",
                 "shared/report.xml",
                 false,
                 true,
                 {"shared/report.xml"},
                 {},
                 {},
                 "shared/report.xml"},
        SaveCase{"SecondNameOfRootsFileInStickyDirectory",
                 kSticky + kPrecious + "ln protected/target shared/report.xml",
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"protected/target"},
                 {},
                 "protected/target"},
        SaveCase{"OwnFileInOpenDirectory",
                 kOpen + "cp report.xml open/",
                 "",
                 "open/report.xml",
                 false,
                 true,
                 {"open/report.xml"},
                 {},
                 {},
                 "open/report.xml"},
        SaveCase{"OwnFileInOtherUsersDirectory",
                 kUserDir + "cp report.xml user/",
                 "",
                 "user/report.xml",
                 false,
                 true,
                 {"user/report.xml"},
                 {},
                 {},
                 "user/report.xml"},
        // Where fs.protected_hardlinks is 0, the attacker gives root's file a
        // second name in a directory they may write; it is 1 here, so root
        // makes the name in their stead.
        SaveCase{"SecondNameOfRootsFileInOtherUsersDirectory",
                 kPrecious + kUserDir + "ln protected/target user/report.xml",
                 "",
                 "user/report.xml",
                 false,
                 false,
                 {},
                 {"protected/target"},
                 {},
                 "protected/target"},
        SaveCase{"SecondNameOfRootsFileInOpenDirectory",
                 kPrecious + kOpen + "ln protected/target open/report.xml",
                 "",
                 "open/report.xml",
                 false,
                 false,
                 {},
                 {"protected/target"},
                 {},
                 "protected/target"},
        // Devices: the attacker makes one with CAP_MKNOD (a container's
        // root) or gives root's a second name; root makes it in their stead.
        SaveCase{"OtherUsersDeviceInStickyDirectory",
                 kSticky + "mknod shared/report.xml c 1 3 && chown 65534:65534 shared/report.xml",
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "shared/report.xml"},
        SaveCase{"SecondNameOfRootsDeviceInStickyDirectory",
                 kSticky + kRootOnly + "mknod rootonly/disk c 1 3 && " +
                     "ln rootonly/disk shared/report.xml",
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "rootonly/disk"},
        SaveCase{"OtherUsersDeviceInTheirDirectory",
                 kUserDir + "mknod user/report.xml c 1 3 && chown 65534:65534 user/report.xml",
                 "",
                 "user/report.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "user/report.xml"},
        SaveCase{"RootsDeviceInOpenDirectory",
                 kOpen + "mknod open/report.xml c 1 3",
                 "",
                 "open/report.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "open/report.xml"},
        SaveCase{"OtherUsersSocketInStickyDirectory",
                 kSticky + AsNobody(std::string(REPORT_PATH_HELPER) + " socket shared/report.xml"),
                 "",
                 "shared/report.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "shared/report.xml"},

        // Pipes: opened without waiting. Descriptor 3, open for reading and
        // writing in the shell that becomes the program, is a reader that
        // never reads; a reader that does is `cat`.
        SaveCase{"OtherUsersPipeWithoutReader",
                 AsNobody("mkfifo pipe.xml"),
                 "",
                 "pipe.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "pipe.xml"},
        SaveCase{"OwnPipeWithoutReader",
                 "mkfifo pipe.xml",
                 "",
                 "pipe.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "pipe.xml"},
        SaveCase{"OtherUsersPipeWithReaderInStickyDirectory",
                 kSticky + AsNobody("mkfifo shared/pipe.xml"),
                 "exec 3<>shared/pipe.xml",
                 "shared/pipe.xml",
                 false,
                 false,
                 {},
                 {"report.xml"},
                 {},
                 "shared/pipe.xml"},
        SaveCase{"OwnPipeWithReader",
                 "mkfifo pipe.xml",
                 "exec 3<>pipe.xml && { cat pipe.xml > piped.xml 3<&- & }",
                 "pipe.xml",
                 false,
                 true,
                 {"piped.xml"},
                 {"report.xml"},
                 {},
                 "pipe.xml"}),
    [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

// A new report is created with mode 0666 less the umask, as a plain create
// gives it.
TEST(ReportSaveE2e, NewReportTakesTheUmask) {
  REQUIRE_SANDBOX();
  const struct {
    const char* umask;
    unsigned mode;
  } rows[] = {{"022", 0644}, {"027", 0640}, {"077", 0600}, {"0", 0666}};
  for (const auto& row : rows) {
    FaultMachine machine;
    machine.Build();
    machine.box().AddSetupCommand(std::string("umask ") + row.umask);
    EXPECT_EQ(machine.Run({"/d", "new.xml"}).exit_code, 3);
    EXPECT_EQ(machine.box().WorkFileMode("new.xml"), row.mode) << "umask " << row.umask;
    EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("new.xml")), kOneDevice);
  }
}

// The report's access-control list and extended attributes stay: a user
// whom the list lets read the report still reads the new one.
TEST(ReportSaveE2e, AccessControlListAndExtendedAttributesStay) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  const std::string report = work + "/report.xml";
  ASSERT_EQ(
      std::system(("chmod 600 '" + report + "' && setfacl -m u:65534:r '" + report + "'").c_str()),
      0);
  ASSERT_EQ(setxattr(report.c_str(), "user.origin", "kit", 3, 0), 0);
  const std::string acl_command = "getfacl -n '" + report + "' > '" + work + "/../acl'";
  ASSERT_EQ(std::system(acl_command.c_str()), 0);
  const std::string acl = testsupport::ReadFile(work + "/../acl");
  ASSERT_NE(acl.find("user:65534:r--"), std::string::npos) << acl;

  const testsupport::RunResult r = machine.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(machine.NewLog(), faulttest::kReported);
  ASSERT_EQ(std::system(acl_command.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(work + "/../acl"), acl);
  char value[16] = {};
  EXPECT_EQ(getxattr(report.c_str(), "user.origin", value, sizeof value), 3);
  EXPECT_STREQ(value, "kit");
  const std::string read_as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups cat '" +
                                     report + "' > '" + work + "/../read'";
  ASSERT_EQ(std::system(read_as_nobody.c_str()), 0);
  EXPECT_EQ(faulttest::ReportedDevices(testsupport::ReadFile(work + "/../read")), kOneDevice);
}

// A report larger than a pipe holds (an image text of 100,000 bytes from
// the tool): the running user's pipe is waited on until its reader has read
// it all; another user's pipe whose reader never reads fails the save rather
// than holding the run.
TEST(ReportSaveE2e, OnlyTheRunningUsersPipeIsWaitedOn) {
  REQUIRE_SANDBOX();
  const std::string image = "3.05" + std::string(100000, 'x');
  faulttest::MachineLayout layout;
  layout.inventory = faulttest::Instance(0, image, faulttest::kPortName);
  const std::vector<faulttest::ReportedDevice> whole = {{faulttest::kKey, image}};
  {
    FaultMachine machine;
    machine.Build(layout);
    ASSERT_EQ(std::system(("mkfifo '" + machine.box().WorkDir() + "/pipe.xml'").c_str()), 0);
    machine.box().AddSetupCommand("exec 3<>pipe.xml && { cat pipe.xml > piped.xml 3<&- & }");
    const testsupport::RunResult r = RunWithLimit(machine, "pipe.xml", false);
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(machine.NewLog(), faulttest::kReported);
    for (int i = 0;
         i < 50 && faulttest::ReportedDevices(machine.box().ReadWorkFile("piped.xml")) != whole;
         ++i) {
      usleep(100000);
    }
    EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("piped.xml")), whole);
  }
  {
    FaultMachine machine;
    machine.Build(layout);
    ASSERT_EQ(std::system(("cd '" + machine.box().WorkDir() + "' && " + kUserDir +
                           AsNobody("mkfifo user/pipe.xml"))
                              .c_str()),
              0);
    machine.box().AddSetupCommand("exec 3<>user/pipe.xml");
    const testsupport::RunResult r = RunWithLimit(machine, "user/pipe.xml", false);
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(machine.NewLog(), kReportFailed);
  }
}

// The report sent down the program's own standard output, into another
// tool or into a file, as administrators do: /dev/stdout, /proc/self/fd/1
// and /dev/fd/1 lead to descriptor 1, whose link text ("pipe:[N]") is no
// path. The report is larger than a pipe holds (an image text of 100,000
// bytes from the tool), and arrives whole.
struct StdoutCase {
  std::string name;
  std::string path;  // the /d argument
  bool as_nobody;    // the whole command line, pipe and file included, runs as user 65534
  bool into_file;    // "> file", else "| cat > file"
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class ReportToStdoutE2e : public testing::TestWithParam<StdoutCase> {};

TEST_P(ReportToStdoutE2e, DeliversTheWholeReport) {
  REQUIRE_SANDBOX();
  const StdoutCase& c = GetParam();
  const std::string image = "3.05" + std::string(100000, 'x');
  faulttest::MachineLayout layout;
  layout.inventory = faulttest::Instance(0, image, faulttest::kPortName);
  FaultMachine machine;
  machine.Build(layout);
  ASSERT_EQ(std::system(("cd '" + machine.box().WorkDir() + "' && mkdir -m 777 out").c_str()), 0);
  if (c.as_nobody) machine.OpenVarToAll();
  const std::string run = "timeout 10 " + testsupport::ComponentBinary() + " /s /d " + c.path;
  const std::string line = c.into_file
                               ? "{ " + run + " > out/report.xml; echo $? > out/status; }"
                               : "{ " + run + "; echo $? > out/status; } | cat > out/report.xml";
  testsupport::RunOptions options;
  options.program = "/bin/sh";
  const testsupport::RunResult r =
      machine.box().Run({"-c", c.as_nobody ? AsNobody(line) : line}, options);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  EXPECT_EQ(machine.box().ReadWorkFile("out/status"), "3\n") << r.err;
  EXPECT_EQ(machine.NewLog(), faulttest::kReported);
  EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("out/report.xml")),
            (std::vector<faulttest::ReportedDevice>{{faulttest::kKey, image}}));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReportToStdoutE2e,
    testing::Values(StdoutCase{"StdoutIntoPipe", "/dev/stdout", false, false},
                    StdoutCase{"ProcSelfFdIntoPipe", "/proc/self/fd/1", false, false},
                    StdoutCase{"DevFdIntoPipe", "/dev/fd/1", false, false},
                    StdoutCase{"StdoutIntoFile", "/dev/stdout", false, true},
                    StdoutCase{"ProcSelfFdIntoFile", "/proc/self/fd/1", false, true},
                    StdoutCase{"DevFdIntoFile", "/dev/fd/1", false, true},
                    StdoutCase{"StdoutIntoPipeAsNobody", "/dev/stdout", true, false},
                    StdoutCase{"StdoutIntoFileAsNobody", "/dev/stdout", true, true}),
    [](const testing::TestParamInfo<StdoutCase>& info) { return info.param.name; });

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
