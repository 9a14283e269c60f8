/*
 * Builds a temporary directory tree for each end-to-end sandbox and drives sim/machines/machine.sh
 * against it. The constructor lays out a scenario, and the writer methods place work, system and
 * log files under the root. Run writes a script, executes it through machine.sh enter, and reads
 * back its output files. The commands collected by AddSetupCommand are replayed on every Run, in
 * order. Each run overwrites the stdout and stderr files, while the var directory persists across
 * runs.
 */
#include "tests/support/Sandbox.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

namespace testsupport {

namespace {

// Quotes a text for the POSIX shell.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
    // 'it'\''s'.
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

// machine.sh with its build tree, and one of its commands.
std::string MachineCommand(const std::string& command) {
  return "FCHBA_BUILD_DIR=" + Quote(FCHBA_BUILD_DIR) + " sh " +
         Quote(std::string(FCHBA_MACHINES) + "/machine.sh") + " " + command;
}

// mkdir -p, without a process: the sandbox makes directories for most of
// the files it writes.
void MakeDirs(const std::string& path) {
  // Starting the search at index 1 skips a leading slash: for /tmp/x/work this makes /tmp and
  // /tmp/x, then /tmp/x/work below. Errors such as an existing directory are ignored.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

}  // namespace

std::string ComponentBinary() { return FCHBA_BINARY; }

std::string ScenarioFile(const std::string& scenario, const std::string& name) {
  return ReadFile(std::string(FCHBA_MACHINES) + "/" + scenario + "/" + name);
}

bool Sandbox::Available(std::string* why) {
  if (geteuid() != 0) {
    *why = "end-to-end tests need root for a private mount namespace";
    return false;
  }
  if (access("/usr/bin/unshare", X_OK) != 0) {
    *why = "unshare is not installed";
    return false;
  }
  return true;
}

Sandbox::Sandbox(const std::string& scenario) {
  char templ[] = "/tmp/fchba-e2e-XXXXXX";
  const char* made = mkdtemp(templ);
  // An empty root on failure keeps the destructor from walking anything.
  root_ = made != nullptr ? made : "";
  if (!scenario.empty()) {
    const std::string command =
        MachineCommand("layout") + " " + Quote(scenario) + " " + Quote(root_);
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot lay out " << scenario;
  }
  // Readable by the unprivileged user of some tests.
  chmod(root_.c_str(), 0755);
  MakeDirs(WorkDir());
  MakeDirs(VarDir());
  // The work directory is world-writable so that a run as uid 65534 can create files in it.
  chmod(WorkDir().c_str(), 0777);
}

// With FTW_DEPTH, nftw visits children before their directory, so each directory is already empty
// when remove reaches it. FTW_PHYS keeps symbolic links from being followed out of the tree.
Sandbox::~Sandbox() {
  // rm -rf, without a process.
  if (!root_.empty()) {
    (void)nftw(
        root_.c_str(),
        [](const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); },
        16, FTW_DEPTH | FTW_PHYS);
  }
}

std::string Sandbox::SysDir() {
  MakeDirs(root_ + "/sys");
  return root_ + "/sys";
}

void Sandbox::SetPciDevices(const std::string& lines) {
  WriteFile(root_ + "/pci-devices", lines);
  const std::string command = MachineCommand("sysfs") + " " + Quote(root_);
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot build " << SysDir();
}

void Sandbox::WriteWorkFile(const std::string& name,
                            const std::string& content, int mode) {
  const std::string path = WorkDir() + "/" + name;
  // Names may contain subdirectories, such as cim/x.xml, whose parents are created first.
  const size_t slash = path.rfind('/');
  MakeDirs(path.substr(0, slash));
  WriteFile(path, content);
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

void Sandbox::WriteEmulexKit(const std::string& description, const std::string& zip) {
  WriteWorkFile("elxflash.desc", description);
  const std::string command =
      "sh " + Quote(std::string(FCHBA_SIM_TOOLS) + "/make-elxflash-kit.sh") + " " +
      Quote(WorkDir() + "/elxflash.desc") + " " + Quote(WorkDir() + "/" + zip);
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot make " << zip;
}

std::string Sandbox::ReadWorkFile(const std::string& name) const {
  return ReadFile(WorkDir() + "/" + name);
}

bool Sandbox::WorkFileExists(const std::string& name) const {
  return access((WorkDir() + "/" + name).c_str(), F_OK) == 0;
}

unsigned Sandbox::WorkFileMode(const std::string& name) const {
  struct stat info;
  if (stat((WorkDir() + "/" + name).c_str(), &info) != 0) return 0;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type bits.
  return info.st_mode & 07777;
}

std::string Sandbox::SystemDir(const std::string& dir) {
  const std::string upper = root_ + dir;
  MakeDirs(upper);
  return upper;
}

void Sandbox::WriteSystemFile(const std::string& dir, const std::string& name,
                              const std::string& content, int mode) {
  const std::string path = SystemDir(dir) + "/" + name;
  MakeDirs(path.substr(0, path.rfind('/')));
  WriteFile(path, content);
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

void Sandbox::CopySystemFile(const std::string& dir, const std::string& name,
                             const std::string& source) {
  const std::string path = SystemDir(dir) + "/" + name;
  MakeDirs(path.substr(0, path.rfind('/')));
  struct stat info;
  if (stat(source.c_str(), &info) != 0) ADD_FAILURE() << "cannot copy " << source;
  WriteFile(path, ReadFile(source));
  chmod(path.c_str(), info.st_mode & 07777);
}

void Sandbox::AddSetupCommand(const std::string& command) {
  setup_.push_back(command);
}

RunResult Sandbox::Run(const std::vector<std::string>& args,
                       const RunOptions& options) {
  // Runs inside the namespace, in the work directory, after the mounts.
  std::ostringstream script;
  // Under set -e, any failing setup command ends the script before the program starts. set +e then
  // lifts that rule for the line that runs the program.
  script << "set -e\n";
  for (const std::string& command : setup_) script << command << "\n";
  script << "set +e\n";
  if (options.unprivileged) {
    // setpriv drops to uid and gid 65534 with no supplementary groups before the program starts.
    script << "exec setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    script << "exec ";
  }
  script << Quote(options.program.empty() ? ComponentBinary()
                                          : options.program);
  for (const std::string& arg : args) script << " " << Quote(arg);
  // Output goes to files at the sandbox root, which are read back after the child exits; stdin is
  // empty.
  script << " >" << Quote(root_ + "/stdout") << " 2>"
         << Quote(root_ + "/stderr") << " </dev/null\n";
  WriteFile(root_ + "/run.sh", script.str());

  RunResult result;
  const std::string command =
      MachineCommand("enter") + " " + Quote(root_) + " sh " + Quote(root_ + "/run.sh");
  // As system() would, but waited for with wait4: the kernel's account of
  // the exited shell covers every process of the run it waited for.
  const pid_t child = fork();
  // A failed fork leaves exit_code at -1 and both texts empty.
  if (child == -1) return result;
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // 127 is the shell's code for a command that could not be run.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited == -1 && errno == EINTR);
  if (waited == -1) return result;
  // On Linux, ru_maxrss is in kilobytes, the unit of peak_rss_kb.
  result.peak_rss_kb = usage.ru_maxrss;
  // A shell killed by a signal reports 128 plus the signal number, so SIGKILL gives 137.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
  result.out = ReadFile(root_ + "/stdout");
  result.err = ReadFile(root_ + "/stderr");
  return result;
}

// kLogPath is absolute, so appending it to the root gives root/var/zelt/Component.log, the file
// the program sees as its log under /var.
std::string Sandbox::LogPath() const { return root_ + kLogPath; }

std::string Sandbox::Log() const { return ReadFile(LogPath()); }

void Sandbox::WriteLog(const std::string& content) {
  MakeDirs(root_ + kLogDirectory);
  WriteFile(LogPath(), content);
}

}  // namespace testsupport
