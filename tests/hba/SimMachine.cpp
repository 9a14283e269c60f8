/*
 * Builds and tears down the simulated machine for SimMachineTest. SetUp checks the mount table
 * before anything is written and zeroes the loader's global tables. WriteFile, NewLibraryPath and
 * CallLog record each path they create in written_. TearDown frees the libraries, zeroes the
 * tables again, removes those paths and empties /sys. Writable is the check every WriteFile passes
 * first.
 */
#include "tests/hba/SimMachine.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hba/HbaLibrary.h"
#include "tests/support/Namespace.h"

const char* SimBuild::HbaApiLibrary() { return SIM_HBAAPI_LIBRARY; }
const char* SimBuild::HbaApiExtensionLibrary() { return SIM_HBAAPI_EXT_LIBRARY; }
const char* SimBuild::ManagementLibrary() { return SIM_MANAGEMENT_LIBRARY; }
// One static string serves every call, so each call overwrites the path the previous one returned,
// e.g. .../libsimmgmt_without_CloseAdapter.so.
const char* SimBuild::ManagementWithout(const char* function) {
  static std::string path;
  path = std::string(SIM_MANAGEMENT_WITHOUT_DIR) + "/libsimmgmt_without_" + function + ".so";
  return path.c_str();
}
const char* SimBuild::SysfsGenerator() { return SIM_SYSFS_GENERATOR; }

namespace {

// The file system type last mounted on `mountPoint`, from /proc/self/mounts.
std::string MountedType(const std::string& mountPoint) {
  // The loop keeps the type from the last line for the point, which is the mount on top when
  // several are stacked; an unmounted point gives the empty string.
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, type, rest, found;
  while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
    if (point == mountPoint) found = type;
  }
  return found;
}

void RemoveTree(const std::string& path) {
  // lstat, so a symbolic link is unlinked itself and never followed; a path that does not exist is
  // a no-op.
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void MakeParents(const std::string& path) {
  // Starting at 1 skips the root's slash. Each leading directory is made in turn, with failures on
  // existing ones ignored, so /usr/lib/a/b.so makes /usr, /usr/lib and /usr/lib/a.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

}  // namespace

std::string ReadFileText(const std::string& path) {
  // A file that cannot be opened gives the empty string, which Calls relies on for a log never
  // written.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SimMachineTest::SetUp() {
  // In CI an unavailable machine fails the test; elsewhere it skips. FAIL and the ASSERTs below
  // return from SetUp with verified_ still false, so TearDown touches nothing.
  if (const char* reason = std::getenv("FCHBA_MACHINE_UNAVAILABLE")) {
    if (testsupport::RunningInCi()) FAIL() << "CI must run this: " << reason;
    GTEST_SKIP() << "simulated machine unavailable: " << reason;
  }
  // Refuse to write anything unless /etc and /usr/lib are overlays and
  // /sys is not the kernel's.
  ASSERT_NE(std::getenv("FCHBA_MACHINE"), nullptr) << "run through sim/machines/machine.sh";
  ASSERT_EQ(MountedType("/etc"), "overlay");
  ASSERT_EQ(MountedType("/usr/lib"), "overlay");
  ASSERT_NE(MountedType("/sys"), "sysfs");
  ASSERT_NE(MountedType("/sys"), "");

  std::memset(HbaLibraryTable, 0, sizeof HbaLibraryTable);
  std::memset(HbaAdapterTable, 0, sizeof HbaAdapterTable);
  HbaAdapterCount = 0;
  verified_ = true;
  // Whatever the machine's own list holds, a test starts without one.
  unlink(kHbaConfPath);
}

void SimMachineTest::TearDown() {
  if (!verified_) return;
  HBA_FreeLibrary();
  std::memset(HbaLibraryTable, 0, sizeof HbaLibraryTable);
  std::memset(HbaAdapterTable, 0, sizeof HbaAdapterTable);
  HbaAdapterCount = 0;
  for (const std::string& path : written_) RemoveTree(path);
  // SetUp found /sys is not sysfs, so all of it was generated here; the names are gathered first
  // and removed only after closedir.
  if (DIR* sys = opendir("/sys")) {
    std::vector<std::string> entries;
    while (dirent* entry = readdir(sys)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") entries.push_back("/sys/" + name);
    }
    closedir(sys);
    for (const std::string& entry : entries) RemoveTree(entry);
  }
}

bool SimMachineTest::Writable(const std::string& path) {
  std::string resolved = path;
  // /lib and /lib64 are links into /usr on a merged-/usr system.
  for (const char* link : {"/lib", "/lib64"}) {
    char target[64] = {};
    const std::string prefix = std::string(link) + "/";
    if (resolved.compare(0, prefix.size(), prefix) == 0 &&
        readlink(link, target, sizeof target - 1) > 0) {
      resolved = "/" + std::string(target) + resolved.substr(std::strlen(link));
    }
  }
  const char* sandbox = std::getenv("FCHBA_MACHINE");
  std::vector<std::string> roots = {"/etc/", "/usr/lib/", "/sys/"};
  if (sandbox != nullptr) roots.push_back(std::string(sandbox) + "/");
  if (MountedType("/usr/lib64") == "overlay") roots.push_back("/usr/lib64/");
  for (const std::string& root : roots) {
    // A path holding /../ is refused even under a root, since it could climb out of it.
    if (resolved.compare(0, root.size(), root) == 0 && resolved.find("/../") == std::string::npos) {
      return true;
    }
  }
  return false;
}

void SimMachineTest::RemoveInstalled(const std::string& path) {
  RemoveTree(path);
  RemoveTree(path + ".desc");
}

void SimMachineTest::WriteFile(const std::string& path, const std::string& text) {
  // ASSERT_TRUE returns from WriteFile only, not from the test; the path joins written_ only after
  // a good write.
  ASSERT_TRUE(verified_ && Writable(path)) << "refusing to write outside the sandbox: " << path;
  MakeParents(path);
  std::ofstream out(path, std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
  written_.push_back(path);
}

void SimMachineTest::InstallLibrary(const std::string& path, const char* built,
                                    const std::string& description) {
  WriteFile(path, ReadFileText(built));
  WriteFile(path + ".desc", description);
}

std::string SimMachineTest::NewLibraryPath(const std::string& stem) {
  // Static, so directories stay distinct across every test of the process; the directory itself
  // joins written_ and is removed with the library in TearDown.
  static int serial = 0;
  const std::string dir = "/usr/lib/simhba" + std::to_string(++serial);
  written_.push_back(dir);
  return dir + "/" + stem + ".so";
}

void SimMachineTest::WriteHbaConf(const std::string& text) { WriteFile(kHbaConfPath, text); }

void SimMachineTest::BuildSysfs(const std::string& devices) {
  // The lines reach the generator on its standard input; std::system gives 0 only when the shell
  // exited with 0.
  const std::string input = std::string(std::getenv("FCHBA_MACHINE")) + "/sysfs-devices";
  {
    std::ofstream out(input);
    out << devices;
  }
  const std::string command =
      std::string("bash ") + SimBuild::SysfsGenerator() + " /sys < " + input;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string SimMachineTest::CallLog(const std::string& name) {
  // Recorded up front, so the log the simulated library writes is removed in TearDown even if the
  // test never reads it.
  const std::string path = std::string(std::getenv("FCHBA_MACHINE")) + "/calls-" + name + ".log";
  written_.push_back(path);
  return path;
}

std::vector<std::string> SimMachineTest::Calls(const std::string& name) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileText(CallLog(name)));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
