#pragma once
// The simulated machine of the fault-injection tests: the scenario
// sim/machines/qlogic-one, one QLogic adapter that the whole chain finds
// when nothing is broken, so that each test breaks exactly one link and
// sees what the run makes of it.
//
// When nothing is changed: /etc/hba.conf lists the HBA API library
// /usr/lib/libsimql0.so (adapter "qlogic-0"); the QLogic management library
// /usr/lib/libqlsdm.so places it at PCI 0000:05:00.0 with subsystem ids
// 1077/015d; the sysfs tree holds that function with ids 1077 2532; the
// catalogue lists the key 1077.2532.1077.015D with boot version 3.10 (and
// the key an adapter gets when sysfs fails, kSubsystemOnlyKey); the
// working directory holds the simulated update tool, whose inventory gives
// the adapter's port the flash image 3.05. A run with /d then reports one
// device with active version 3.05.
//
// Every run starts on the traces of an earlier one: a log line and a report
// that the run must not lose.

#include <optional>
#include <string>
#include <vector>

#include "tests/support/Sandbox.h"

namespace faulttest {

extern const char* const kKey;            // the adapter's catalogue key
extern const char* const kSubsystemOnlyKey;  // its key when sysfs gave no ids
extern const char* const kPortName;       // its first port, as the tool prints it
extern const std::string kEarlierLog;     // what the log held before the run
extern const std::string kEarlierReport;  // what report.xml held before the run
extern const std::string kDiscovered;     // the log of a run up to discovery
extern const std::string kNoAdapters;     // ... when no adapter was found
extern const std::string kReported;       // ... of a /d run that wrote its report
extern const std::string kFailedStatus;   // console line of an incomplete adapter read

// `size` bytes of every value, line feeds and NULs among them, the same on
// every run.
std::string Binary(std::size_t size);

// The five-line instance block of the tool's inventory.
std::string Instance(int number, const std::string& image, const std::string& port);

// The scenario of the machine, and one of its files as checked in.
extern const char* const kScenario;
std::string ScenarioFile(const std::string& name);

// The parts of the machine a test may change before Build; each one left
// unset is the scenario's.
struct MachineLayout {
  std::optional<std::string> hba_conf;
  std::optional<std::string> library_desc;        // of libsimql0.so
  std::optional<std::string> management_desc;     // of libqlsdm.so
  std::optional<std::string> management_library;  // built module to install as libqlsdm.so
  std::optional<std::string> pci_devices;         // lines of sim/sysfs/make-sysfs-tree.sh
  std::optional<std::string> inventory;           // what "/q" prints, byte for byte
  std::optional<std::string> flash_exit;          // exit code of a flash run, or a signal name
};

// A /d run's report as (device_id, active_version) pairs, in order.
struct ReportedDevice {
  std::string device_id;
  std::string active_version;
  bool operator==(const ReportedDevice& other) const {
    return device_id == other.device_id && active_version == other.active_version;
  }
};
std::vector<ReportedDevice> ReportedDevices(const std::string& report);
void PrintTo(const ReportedDevice& device, std::ostream* os);

class FaultMachine {
 public:
  FaultMachine();
  // Lays the machine out as `layout` says, with the earlier log and report.
  void Build(const MachineLayout& layout = MachineLayout());

  // Makes /var usable for the unprivileged user (the log exists and is
  // writable by all), for runs as nobody.
  void OpenVarToAll();

  testsupport::RunResult Run(const std::vector<std::string>& args, bool as_nobody = false);
  // The log text the run added after the earlier line; the whole log when
  // the earlier line is gone (which a test then sees as a mismatch).
  std::string NewLog() const;
  bool EarlierLogKept() const;

  testsupport::Sandbox& box() { return box_; }

 private:
  testsupport::Sandbox box_;
};

}  // namespace faulttest
