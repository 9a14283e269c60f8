/*
 * Builds and runs the simulated machine of the fault-injection tests. Constants name the
 * qlogic-one scenario and the texts its runs log; helpers make the same binary bytes on every
 * call, build inventory instance blocks and pull device entries out of a report. FaultMachine
 * wraps one Sandbox: Build lays the machine out and must come before Run. It writes only the
 * layout fields that are set over the scenario, then seeds report.xml and the log with earlier
 * content. NewLog and EarlierLogKept then read the log and compare it with that seeded line.
 */
#include "tests/e2e/FaultMachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

namespace faulttest {

const char* const kScenario = "qlogic-one";
const char* const kKey = "1077.2532.1077.015D";
const char* const kSubsystemOnlyKey = "1077.015D";
const char* const kPortName = "21-00-00-1B-32-0A-0B-0C";
const std::string kEarlierLog = "an earlier run's line\n";
const std::string kEarlierReport = "<orvik_rom_discovery>earlier</orvik_rom_discovery>\n";
const std::string kDiscovered = testsupport::kDiscovering;
const std::string kNoAdapters = testsupport::kNoAdapters;
const std::string kReported = kDiscovered + "Generating self-discovery XML...done.\n";
const std::string kFailedStatus = "MRA get returned failed status!\n";

namespace {

// The value of the first `name value="..."` at or after `from`.
std::string ValueAfter(const std::string& text, const std::string& name, std::size_t from) {
  const std::string open = "<" + name + " value=\"";
  const std::size_t start = text.find(open, from);
  // No such element yields "". When no closing quote follows, find gives npos and substr takes the
  // rest of the text.
  if (start == std::string::npos) return "";
  const std::size_t begin = start + open.size();
  return text.substr(begin, text.find('"', begin) - begin);
}

}  // namespace

std::string Binary(std::size_t size) {
  std::string bytes;
  // The fixed seed makes equal sizes give equal bytes. Each byte is bits 16 to 23 of the state, so
  // any value, line feeds and NULs included, can appear.
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;  // a linear congruential step
    bytes.push_back(static_cast<char>(state >> 16));
  }
  return bytes;
}

std::string Instance(int number, const std::string& image, const std::string& port) {
  return "HBA Instance    : " + std::to_string(number) + "\n  Adapter Model : QLE2562\n" +
         "Flash Image     : " + image + "\nPort Name       : " + port + "\n\n";
}

std::vector<ReportedDevice> ReportedDevices(const std::string& report) {
  std::vector<ReportedDevice> devices;
  const std::string tag = "<device>";
  // Each "<device>" starts a new entry. ValueAfter scans forward from that tag, so a device
  // without a device_id takes the next value found after it.
  for (std::size_t at = report.find(tag); at != std::string::npos;
       at = report.find(tag, at + tag.size())) {
    devices.push_back({ValueAfter(report, "device_id", at), ValueAfter(report, "active_version", at)});
  }
  return devices;
}

void PrintTo(const ReportedDevice& device, std::ostream* os) {
  *os << "{" << device.device_id << ", active " << device.active_version.substr(0, 40)
      << (device.active_version.size() > 40 ? "..." : "") << "}";
}

std::string ScenarioFile(const std::string& name) {
  return testsupport::ScenarioFile(kScenario, name);
}

FaultMachine::FaultMachine() : box_(kScenario) {}

void FaultMachine::Build(const MachineLayout& layout) {
  if (layout.hba_conf) box_.WriteSystemFile("/etc", "hba.conf", *layout.hba_conf);
  if (layout.library_desc) {
    box_.WriteSystemFile("/usr/lib", "libsimql0.so.desc", *layout.library_desc);
  }
  if (layout.management_library) {
    box_.CopySystemFile("/usr/lib", "libqlsdm.so", *layout.management_library);
  }
  if (layout.management_desc) {
    box_.WriteSystemFile("/usr/lib", "libqlsdm.so.desc", *layout.management_desc);
  }
  if (layout.pci_devices) box_.SetPciDevices(*layout.pci_devices);
  // Unless one of these two fields is set, the scenario's own steering file stays as it is.
  if (layout.inventory || layout.flash_exit) {
    // The tool's steering: the scenario's inventory lines, or a file
    // printed byte for byte; a flash ends with a code or a signal.
    std::string steering = ScenarioFile("work/orvikqlafwupdate.desc");
    if (layout.inventory) {
      box_.WriteWorkFile("orvikqlafwupdate.inventory", *layout.inventory);
      // A set inventory replaces the scenario's steering entirely; the ending line is appended in
      // either case.
      steering = "inventory-file: orvikqlafwupdate.inventory\n";
    }
    const std::string ending = layout.flash_exit.value_or("0");
    // An uppercase first character means a signal name: "SEGV" gives "signal: SEGV", "2" gives
    // "exit: 2", and no flash_exit gives "exit: 0".
    const bool signal = !ending.empty() && ending[0] >= 'A' && ending[0] <= 'Z';
    steering += (signal ? "signal: " : "exit: ") + ending + "\n";
    box_.WriteWorkFile("orvikqlafwupdate.desc", steering);
  }
  // Written after the layout on every Build, so each run starts on an earlier report and log line.
  box_.WriteWorkFile("report.xml", kEarlierReport);
  box_.WriteLog(kEarlierLog);
}

void FaultMachine::OpenVarToAll() {
  box_.AddSetupCommand("chmod 777 " + testsupport::kLogDirectory + " && chmod 666 " +
                       testsupport::kLogPath);
}

testsupport::RunResult FaultMachine::Run(const std::vector<std::string>& args, bool as_nobody) {
  testsupport::RunOptions options;
  options.unprivileged = as_nobody;
  return box_.Run(args, options);
}

bool FaultMachine::EarlierLogKept() const {
  // Checks only the prefix; whatever follows it is left to NewLog.
  return box_.Log().compare(0, kEarlierLog.size(), kEarlierLog) == 0;
}

std::string FaultMachine::NewLog() const {
  const std::string log = box_.Log();
  return EarlierLogKept() ? log.substr(kEarlierLog.size()) : log;
}

}  // namespace faulttest
