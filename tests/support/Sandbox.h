#pragma once
// End-to-end sandbox: runs a real program (fchba-update, or a test driver)
// on a simulated machine inside a private mount namespace, through
// sim/machines/machine.sh, so that the fixed paths it uses are the test's
// own:
//   /var       a directory of the sandbox (kept across runs: the log appends)
//   /etc       the machine's /etc with the sandbox's files laid over it
//   /usr/lib   the machine's /usr/lib with the sandbox's files laid over it
//   /usr/lib64 the same (/lib is /usr/lib on this system, so /lib/cim files
//              go to "/usr/lib", "cim/...")
//   /sys       a tree of the sandbox, when one was made
// and the working directory is the sandbox's work directory. A sandbox
// starts from a scenario of sim/machines ("qlogic-one"; by default "bare",
// a machine without adapters); a test then changes only the files its case
// is about.
// Nothing of the machine's real /etc, /var, /sys or /usr/lib is changed: the
// overlays and binds live and die with the namespace.

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  int exit_code = -1;   // the program's exit status, or 128+signal
  std::string out;      // standard output
  std::string err;      // standard error
  long peak_rss_kb = 0;  // the largest peak resident set of the run's processes, KiB
};

struct RunOptions {
  bool unprivileged = false;  // run as nobody (uid/gid 65534)
  std::string program;        // empty: the fchba-update binary
};

class Sandbox {
 public:
  // `scenario`: a directory of sim/machines to lay out; "bare" is a
  // machine without adapters; "" none at all (the machine's own /etc,
  // /usr/lib and /sys).
  explicit Sandbox(const std::string& scenario = "bare");
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // True when the sandbox can run (root, unshare available).
  static bool Available(std::string* why);

  // The sandbox's own directories, as seen from outside the namespace.
  const std::string& root() const { return root_; }
  std::string WorkDir() const { return root_ + "/work"; }
  std::string VarDir() const { return root_ + "/var"; }
  // A tree mounted over /sys; created on first use.
  std::string SysDir();
  // Builds the tree over /sys again from PCI device lines (the format of
  // sim/sysfs/make-sysfs-tree.sh), in place of the scenario's.
  void SetPciDevices(const std::string& lines);

  // A file in the working directory (reference.xml, tools, kits).
  void WriteWorkFile(const std::string& name, const std::string& content,
                     int mode = 0644);
  std::string ReadWorkFile(const std::string& name) const;
  bool WorkFileExists(const std::string& name) const;
  // The permission bits of a work file (0 when there is none).
  unsigned WorkFileMode(const std::string& name) const;

  // The Emulex flash kit `zip` of the working directory, made by
  // sim/tools/make-elxflash-kit.sh with `description` (elxflash.desc).
  void WriteEmulexKit(const std::string& description,
                      const std::string& zip = "elxflashStandalone-11.2.zip");

  // Files laid over a system directory inside the namespace. `dir` is one of
  // "/etc", "/usr/lib", "/usr/lib64"; `name` is relative to it.
  void WriteSystemFile(const std::string& dir, const std::string& name,
                       const std::string& content, int mode = 0644);
  void CopySystemFile(const std::string& dir, const std::string& name,
                      const std::string& source);

  // Shell commands run inside the namespace after the mounts, in the work
  // directory, before the program (for instance to make /var full).
  void AddSetupCommand(const std::string& command);

  // Runs the program with `args` in the sandbox.
  RunResult Run(const std::vector<std::string>& args,
                const RunOptions& options = RunOptions());

  // The component log of the sandbox, as seen from outside the namespace,
  // and its text ("" when there is none).
  std::string LogPath() const;
  std::string Log() const;
  // Lays out a log as an earlier run left it.
  void WriteLog(const std::string& content);

 private:
  std::string SystemDir(const std::string& dir);

  std::string root_;
  std::vector<std::string> setup_;
};

// Path of the fchba-update binary under test.
std::string ComponentBinary();

// A file of a scenario of sim/machines, as checked in ("" when missing).
std::string ScenarioFile(const std::string& scenario, const std::string& name);

}  // namespace testsupport

// Skips the current test when the sandbox cannot run here (outside CI).
#define REQUIRE_SANDBOX()                                                   \
  do {                                                                      \
    std::string why_;                                                       \
    if (!::testsupport::Sandbox::Available(&why_)) {                        \
      if (::testsupport::RunningInCi()) FAIL() << "CI must run this: " << why_; \
      GTEST_SKIP() << why_;                                                 \
    }                                                                       \
  } while (0)
