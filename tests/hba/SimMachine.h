#pragma once
// A simulated machine for the HBA access library's tests, built inside the
// private mount namespace of the empty scenario "bare" (sim/machines, entered
// by tests/support/MachineMain.cpp): /etc/hba.conf, simulated vendor libraries with their
// description files under /usr/lib, and a generated PCI tree over /sys.
//
// SimMachineTest checks in SetUp that it really runs in that namespace
// (overlays on /etc and /usr/lib, no sysfs on /sys) before anything is
// written, skips where the namespace cannot be had, and in TearDown unloads
// the libraries, clears the loader's tables and removes what it wrote.

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The simulated pieces in the build tree.
struct SimBuild {
  static const char* HbaApiLibrary();           // exports HBA_RegisterLibrary
  static const char* HbaApiExtensionLibrary();  // also ZELTFC_GetAdapterAttributes2
  static const char* ManagementLibrary();       // the seven ZELTFC_ functions
  // The management library built without one of its ZELTFC_ functions
  // ("CloseAdapter"); the path stays valid until the next call.
  static const char* ManagementWithout(const char* function);
  static const char* SysfsGenerator();
};

class SimMachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Copies `built` to `path` and writes `description` to `path`.desc.
  void InstallLibrary(const std::string& path, const char* built, const std::string& description);
  // A fresh library path below /usr/lib, unique within the process, for
  // the simulated HBA API library; the dynamic loader never mistakes it
  // for a library an earlier test left loaded.
  std::string NewLibraryPath(const std::string& stem = "libsimhba");
  // Removes an installed library and its description.
  void RemoveInstalled(const std::string& path);
  // True when `path` lies in a part of the file system the namespace
  // replaced (an overlay or the sandbox's own directories); nothing else is
  // ever written.
  static bool Writable(const std::string& path);
  void WriteHbaConf(const std::string& text);
  void WriteFile(const std::string& path, const std::string& text);
  // Runs the sysfs generator over /sys with the given device lines.
  void BuildSysfs(const std::string& devices);
  // A call log path to name in a description ("calls PATH"), and its lines.
  std::string CallLog(const std::string& name);
  std::vector<std::string> Calls(const std::string& name);

 private:
  bool verified_ = false;  // SetUp found the private namespace
  std::vector<std::string> written_;
};

std::string ReadFileText(const std::string& path);
