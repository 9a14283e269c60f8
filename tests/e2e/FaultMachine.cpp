#include "tests/e2e/FaultMachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

namespace faulttest {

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

const char* const kAdapterLibrary =
    "adapter qlogic-0\nnodewwn 20:00:00:1b:32:0a:0b:0c\nport\nportwwn 21:00:00:1b:32:0a:0b:0c\n";
const char* const kAdapterPlaced =
    "adapter qlogic-0\nnodewwn 20:00:00:1b:32:0a:0b:0c\nsubsystem 0x015d1077\npci 0 5 0\n";

// Two devices: the adapter's own, and one whose device_id is the key of an
// adapter whose PCI ids sysfs did not give (subsystem ids alone), which
// the QLogic lookup, taking a device_id that contains the key, would
// otherwise find in the first.
const char* const kCatalogue =
    "<tessel_fchba_reference><devices><device>"
    "<type value=\"QLogic FC HBA\"/><device_id value=\"1077.015D\"/>"
    "<model value=\"QLE2562\"/><boot value=\"3.10\"/><duration value=\"120\"/>"
    "</device><device>"
    "<type value=\"QLogic FC HBA\"/><device_id value=\"1077.2532.1077.015D\"/>"
    "<model value=\"QLE2562\"/><boot value=\"3.10\"/><duration value=\"120\"/>"
    "</device></devices></tessel_fchba_reference>\n";

// The stand-in update tool: "/q" prints inventory.out as it is, byte for
// byte; a flash run prints a line and ends as flash.exit says (a number, or
// a signal name with which it kills itself).
const char* const kTool =
    "#!/bin/sh\n"
    "dir=$(dirname \"$0\")\n"
    "if [ \"$1\" = /q ]; then cat \"$dir/inventory.out\"; exit 0; fi\n"
    "echo \"flashing $*\"\n"
    "code=$(cat \"$dir/flash.exit\")\n"
    "case $code in [A-Z]*) kill -s \"$code\" $$ ;; esac\n"
    "exit \"$code\"\n";

// The value of the first `name value="..."` at or after `from`.
std::string ValueAfter(const std::string& text, const std::string& name, std::size_t from) {
  const std::string open = "<" + name + " value=\"";
  const std::size_t start = text.find(open, from);
  if (start == std::string::npos) return "";
  const std::size_t begin = start + open.size();
  return text.substr(begin, text.find('"', begin) - begin);
}

}  // namespace

std::string Binary(std::size_t size) {
  std::string bytes;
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

FaultMachine::FaultMachine() = default;

void FaultMachine::Build(const MachineLayout& layout) {
  box_.WriteSystemFile("/etc", "hba.conf", layout.hba_conf);
  box_.CopySystemFile("/usr/lib", "libsimql0.so", SIM_HBAAPI_LIBRARY);
  box_.WriteSystemFile("/usr/lib", "libsimql0.so.desc",
                       layout.library_desc.empty() ? kAdapterLibrary : layout.library_desc);
  box_.CopySystemFile("/usr/lib", "libqlsdm.so",
                      layout.management_library.empty() ? SIM_QLOGIC_MANAGEMENT_LIBRARY
                                                      : layout.management_library);
  box_.WriteSystemFile("/usr/lib", "libqlsdm.so.desc",
                       layout.management_desc.empty() ? kAdapterPlaced : layout.management_desc);

  testsupport::WriteFile(box_.root() + "/pci-devices", layout.pci_devices);
  const std::string sysfs = std::string("bash '") + SIM_SYSFS_GENERATOR + "' '" + box_.SysDir() +
                            "' < '" + box_.root() + "/pci-devices'";
  ASSERT_EQ(std::system(sysfs.c_str()), 0);

  box_.WriteWorkFile("reference.xml", kCatalogue);
  box_.WriteWorkFile("orvikqlafwupdate", kTool, 0755);
  box_.WriteWorkFile("inventory.out", layout.inventory);
  box_.WriteWorkFile("flash.exit", layout.flash_exit + "\n");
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
  return box_.Log().compare(0, kEarlierLog.size(), kEarlierLog) == 0;
}

std::string FaultMachine::NewLog() const {
  const std::string log = box_.Log();
  return EarlierLogKept() ? log.substr(kEarlierLog.size()) : log;
}

}  // namespace faulttest
