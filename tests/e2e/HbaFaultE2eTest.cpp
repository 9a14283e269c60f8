// Faults on the adapter side of a run, end to end: /etc/hba.conf, the
// vendor HBA API library, the vendor management library and sysfs, each
// broken in one way on an otherwise sound simulated machine (FaultMachine.h).
// Whatever breaks, the run ends with a documented exit code, its log says
// what happened, and the earlier log and report are still there.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/FaultMachine.h"
#include "tests/support/Namespace.h"

using faulttest::Binary;
using faulttest::FaultMachine;
using faulttest::MachineLayout;
using faulttest::ReportedDevice;

namespace {

const char* const kLibrary = "/usr/lib/libsimql0.so";
const std::string kAdapter = "adapter qlogic-0\nnodewwn 20:00:00:1b:32:0a:0b:0c\n";
const std::string kPort = "port\nportwwn 21:00:00:1b:32:0a:0b:0c\n";
// The PCI function of the adapter in the generated sysfs tree, below its
// root port.
const char* const kDeviceDir = "/devices/pci0000:00/0000:00:1c.0/0000:05:00.0";

const std::vector<ReportedDevice> kFound = {{faulttest::kKey, "3.05"}};
const std::vector<ReportedDevice> kNone = {};
// Sysfs gave no PCI ids: the key holds the subsystem ids alone.
const std::vector<ReportedDevice> kFoundBySubsystem = {{faulttest::kSubsystemOnlyKey, "3.05"}};

struct HbaCase {
  std::string name;
  MachineLayout layout;
  // Further changes to the laid-out machine (outside the namespace), and a
  // shell command run inside it before the program.
  std::function<void(FaultMachine&)> prepare;
  std::string setup;
  bool as_nobody = false;
  // Expected: exit 7 with no adapter found (the earlier report kept), or
  // exit 3 with a report of these devices.
  bool no_adapter = false;
  std::vector<ReportedDevice> devices;
  bool incomplete_read = false;  // "MRA get returned failed status!" on the console
};

void PrintTo(const HbaCase& c, std::ostream* os) { *os << c.name; }

class HbaFaultE2e : public testing::TestWithParam<HbaCase> {};

TEST_P(HbaFaultE2e, RunEndsAsDocumentedAndKeepsEarlierTraces) {
  REQUIRE_SANDBOX();
  const HbaCase& c = GetParam();
  FaultMachine machine;
  machine.Build(c.layout);
  if (c.prepare) c.prepare(machine);
  if (c.as_nobody) {
    machine.OpenVarToAll();
    // The earlier report is root's; nobody may write it only when it is
    // open to all.
    machine.box().AddSetupCommand("chmod 666 report.xml");
  }
  if (!c.setup.empty()) machine.box().AddSetupCommand(c.setup);

  const testsupport::RunResult r = machine.Run({"/d", "report.xml"}, c.as_nobody);
  EXPECT_TRUE(machine.EarlierLogKept()) << machine.box().Log();
  const std::string report = machine.box().ReadWorkFile("report.xml");
  if (c.no_adapter) {
    EXPECT_EQ(r.exit_code, 7) << r.out << r.err;
    EXPECT_EQ(machine.NewLog(), faulttest::kNoAdapters);
    EXPECT_EQ(report, faulttest::kEarlierReport);
  } else {
    EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
    EXPECT_EQ(machine.NewLog(), faulttest::kReported);
    EXPECT_EQ(faulttest::ReportedDevices(report), c.devices) << report;
  }
  EXPECT_EQ(r.out.find(faulttest::kFailedStatus) != std::string::npos, c.incomplete_read)
      << r.out;
}

HbaCase Case(std::string name, MachineLayout layout, bool no_adapter,
             std::vector<ReportedDevice> devices, bool incomplete_read) {
  HbaCase c;
  c.name = std::move(name);
  c.layout = std::move(layout);
  c.no_adapter = no_adapter;
  c.devices = std::move(devices);
  c.incomplete_read = incomplete_read;
  return c;
}

HbaCase Found(std::string name, MachineLayout layout) {
  return Case(std::move(name), std::move(layout), false, kFound, false);
}

HbaCase NoAdapter(std::string name, MachineLayout layout) {
  return Case(std::move(name), std::move(layout), true, kNone, false);
}

// An adapter whose PCI ids sysfs did not give.
HbaCase Unidentified(std::string name, MachineLayout layout) {
  return Case(std::move(name), std::move(layout), false, kFoundBySubsystem, false);
}

// An adapter that is listed but whose reads failed: it matches nothing.
HbaCase Unmatched(std::string name, MachineLayout layout, bool incomplete_read) {
  return Case(std::move(name), std::move(layout), false, kNone, incomplete_read);
}

// The sound machine with one part replaced.
MachineLayout With(std::optional<std::string> MachineLayout::*part, const std::string& value) {
  MachineLayout layout;
  layout.*part = value;
  return layout;
}
MachineLayout WithConf(const std::string& conf) { return With(&MachineLayout::hba_conf, conf); }
MachineLayout WithLibrary(const std::string& desc) { return With(&MachineLayout::library_desc, desc); }
MachineLayout WithManagement(const std::string& desc) {
  return With(&MachineLayout::management_desc, desc);
}
MachineLayout WithDevices(const std::string& lines) { return With(&MachineLayout::pci_devices, lines); }

std::vector<HbaCase> ConfCases() {
  std::vector<HbaCase> cases;
  HbaCase directory = NoAdapter("ConfIsADirectory", MachineLayout());
  directory.setup = "rm /etc/hba.conf && mkdir /etc/hba.conf";
  cases.push_back(directory);
  HbaCase unreadable = NoAdapter("ConfUnreadable", MachineLayout());
  unreadable.setup = "chmod 000 /etc/hba.conf";
  unreadable.as_nobody = true;
  cases.push_back(unreadable);
  // Neither may be read: a pipe without writer would block the run for
  // good, a device that never ends would fill the memory with one line.
  HbaCase fifo = NoAdapter("ConfIsAPipe", MachineLayout());
  fifo.setup = "rm /etc/hba.conf && mkfifo /etc/hba.conf";
  cases.push_back(fifo);
  HbaCase device = NoAdapter("ConfIsAnEndlessDevice", MachineLayout());
  device.setup = "ln -sf /dev/zero /etc/hba.conf";
  cases.push_back(device);
  cases.push_back(NoAdapter("ConfBinary", WithConf(Binary(4096))));
  // Garbage costs nothing but its own lines.
  cases.push_back(Found("ConfBinaryThenALibrary",
                        WithConf(Binary(4096) + "\nqlogic0\t" + kLibrary + "\n")));

  // Forty lines: libraries that are missing, not shared objects, or lack
  // HBA_RegisterLibrary, the sound library on line 22, and a second sound
  // library (with an adapter the machine places as well) on line 38, past
  // the 32 entries of the library table: it is refused.
  std::string conf;
  for (int line = 1; line <= 40; ++line) {
    const std::string name = "lib" + std::to_string(line) + "\t";
    if (line == 22) {
      conf += name + kLibrary + "\n";
    } else if (line == 38) {
      conf += name + "/usr/lib/libsimql1.so\n";
    } else if (line % 3 == 0) {
      conf += name + "/usr/lib/libmissing" + std::to_string(line) + ".so\n";
    } else if (line % 3 == 1) {
      conf += name + "/usr/lib/libtext.so\n";
    } else {
      conf += name + "/usr/lib/libnoregister.so\n";
    }
  }
  MachineLayout forty = WithConf(conf);
  forty.management_desc =
      kAdapter + "subsystem 0x015d1077\npci 0 5 0\n" +
      "adapter qlogic-1\nnodewwn 20:00:00:1b:32:0d:0e:0f\nsubsystem 0x015d1077\npci 0 6 0\n";
  forty.pci_devices = faulttest::ScenarioFile("pci-devices") + "0000:06:00.0 1077 2532 1077 015d\n";
  forty.inventory = faulttest::Instance(0, "3.05", faulttest::kPortName) +
                    faulttest::Instance(1, "3.05", "21-00-00-1B-32-0D-0E-0F");
  HbaCase fortyCase = Found("FortyLibrariesOfWhichOneLoads", forty);
  fortyCase.prepare = [](FaultMachine& m) {
    m.box().WriteSystemFile("/usr/lib", "libtext.so", "not a shared object\n");
    m.box().CopySystemFile("/usr/lib", "libnoregister.so", SIM_QLOGIC_MANAGEMENT_LIBRARY);
    m.box().CopySystemFile("/usr/lib", "libsimql1.so", SIM_HBAAPI_LIBRARY);
    m.box().WriteSystemFile("/usr/lib", "libsimql1.so.desc",
                            "adapter qlogic-1\nnodewwn 20:00:00:1b:32:0d:0e:0f\n"
                            "port\nportwwn 21:00:00:1b:32:0d:0e:0f\n");
  };
  cases.push_back(fortyCase);
  return cases;
}

std::vector<HbaCase> LibraryCases() {
  std::vector<HbaCase> cases;
  // Library-wide steps of loading: the library never becomes callable.
  for (const char* directive :
       {"fail RegisterLibrary", "fail GetVersion", "fail LoadLibrary", "missing GetVersion",
        "missing LoadLibrary", "missing GetNumberOfAdapters", "missing GetAdapterName"}) {
    std::string name = directive;
    name.erase(name.find(' '), 1);
    cases.push_back(NoAdapter("Library" + name, WithLibrary(directive + ("\n" + kAdapter) + kPort)));
  }
  // A count beyond what the library describes, or beyond any table: the
  // adapters it cannot name are listed, incompletely read.
  HbaCase five = Found("LibraryCountsFive", WithLibrary("count 5\n" + kAdapter + kPort));
  five.incomplete_read = true;
  cases.push_back(five);
  HbaCase billions =
      Found("LibraryCountsFourBillion", WithLibrary("count 4000000000\n" + kAdapter + kPort));
  billions.incomplete_read = true;
  cases.push_back(billions);
  // Steps of one adapter. One whose name cannot be read is still listed.
  cases.push_back(Unmatched("AdapterNameFails", WithLibrary(kAdapter + "fail GetAdapterName\n" + kPort), true));
  cases.push_back(Unmatched("AdapterNameUnterminated", WithLibrary(kAdapter + "unterminated-name\n" + kPort), true));
  cases.push_back(Unmatched("AdapterNameEmpty", WithLibrary("adapter\nnodewwn 20:00:00:1b:32:0a:0b:0c\n" + kPort), true));
  // ... and costs the adapter after it nothing.
  HbaCase before = Found("AdapterNameFailsBeforeTheAdapter",
                         WithLibrary("adapter qlogic-9\nfail GetAdapterName\n" + kAdapter + kPort));
  before.incomplete_read = true;
  cases.push_back(before);
  cases.push_back(Unmatched("AdapterOpenFails", WithLibrary(kAdapter + "fail OpenAdapter\n" + kPort), true));
  cases.push_back(Unmatched("AdapterOpenMissing",
                            WithLibrary("missing OpenAdapter\n" + kAdapter + kPort), true));
  cases.push_back(Unmatched("AdapterAttributesMissing",
                            WithLibrary("missing GetAdapterAttributes\n" + kAdapter + kPort), true));
  // Steps of its port. Without its port the adapter has no port name, and
  // the inventory names none that equals an empty one.
  HbaCase port = Unmatched("PortAttributesFail",
                           WithLibrary(kAdapter + kPort + "fail GetAdapterPortAttributes\n"), true);
  port.devices = {{faulttest::kKey, ""}};
  cases.push_back(port);
  HbaCase statistics = Found("PortStatisticsFail",
                             WithLibrary(kAdapter + kPort + "fail GetPortStatistics\n"));
  statistics.incomplete_read = true;
  cases.push_back(statistics);
  // Ports the library claims but cannot describe, up to the most a count
  // can say: the run neither stalls on them nor lists them.
  HbaCase ports = Found("PortCountBeyondReason",
                        WithLibrary(kAdapter + "numberofports 4294967295\n" + kPort));
  ports.incomplete_read = true;
  cases.push_back(ports);
  return cases;
}

std::vector<HbaCase> ManagementCases() {
  std::vector<HbaCase> cases;
  const std::string placed = kAdapter + "subsystem 0x015d1077\npci 0 5 0\n";
  cases.push_back(Unmatched("ManagementLoadFails",
                            WithManagement("fail ZELTFC_LoadLibrary\n" + placed), false));
  for (const char* call :
       {"ZELTFC_GetAdapterName", "ZELTFC_OpenAdapter", "ZELTFC_GetAdapterAttributes2"}) {
    cases.push_back(Unmatched(std::string("ManagementFails") + (call + 7),
                              WithManagement(placed + "fail " + call + "\n"), false));
  }
  // A count of 2^32 - 1, every index answering: the adapter it does not
  // know is searched for only as far as the adapter table reaches, and the
  // one it knows is placed.
  MachineLayout huge = WithManagement("count 4294967295\nevery-index\n" + placed);
  huge.library_desc = "adapter qlogic-9\nnodewwn 20:00:00:1b:32:99:99:99\n" + kAdapter + kPort;
  cases.push_back(Found("ManagementCountsFourBillion", huge));
  cases.push_back(Unmatched(
      "ManagementKnowsAnotherAdapter",
      WithManagement("adapter qlogic-9\nnodewwn 20:00:00:1b:32:99:99:99\npci 0 5 0\n"), false));

  // The other route: the adapter's own HBA API library is the management
  // library and carries the extension, read with the library's own handle.
  const auto ownLibrary = [placed](const char* name, const char* built,
                                   const std::string& directive,
                                   std::vector<ReportedDevice> devices) {
    HbaCase c = Case(name, WithConf("qla\t/usr/lib/libqlsdm.so\n"), false, std::move(devices),
                     false);
    const std::string desc = placed + "port\nportwwn 21:00:00:1b:32:0a:0b:0c\n" + directive;
    c.prepare = [built, desc](FaultMachine& m) {
      m.box().CopySystemFile("/usr/lib", "libqlsdm.so", built);
      m.box().WriteSystemFile("/usr/lib", "libqlsdm.so.desc", desc);
    };
    return c;
  };
  cases.push_back(ownLibrary("ExtensionReads", SIM_HBAAPI_EXT_LIBRARY, "", kFound));
  cases.push_back(ownLibrary("ExtensionFails", SIM_HBAAPI_EXT_LIBRARY,
                             "fail ZELTFC_GetAdapterAttributes2\n", kNone));
  cases.push_back(ownLibrary("ExtensionMissing", SIM_HBAAPI_LIBRARY, "", kNone));
  return cases;
}

std::vector<HbaCase> SysfsCases() {
  std::vector<HbaCase> cases;
  cases.push_back(Unidentified("SysfsNoMatch", WithDevices("0000:06:00.0 1077 2532 1077 015d\n")));
  // Two functions at the location's bus and function: the one whose
  // subsystem ids confirm it, in either order of the tree.
  cases.push_back(Found("SysfsTwoMatchesOneConfirmed",
                        WithDevices("0000:05:01.0 10df f100 10df f100\n"
                                    "0000:05:00.0 1077 2532 1077 015d\n")));
  cases.push_back(Found("SysfsTwoMatchesOneConfirmedReversed",
                        WithDevices("0000:05:00.0 1077 2532 1077 015d\n"
                                    "0000:05:01.0 10df f100 10df f100\n")));
  cases.push_back(Found("SysfsTwoMatchesBothConfirmed",
                        WithDevices("0000:05:00.0 1077 2532 1077 015d\n"
                                    "0000:05:1f.0 1077 2532 1077 015d\n")));
  // Attributes that cannot be read, or read as nothing useful.
  HbaCase unreadable = Unidentified("SysfsVendorUnreadable", MachineLayout());
  unreadable.setup = std::string("chmod 000 /sys") + kDeviceDir + "/vendor";
  unreadable.as_nobody = true;
  cases.push_back(unreadable);
  HbaCase unreadableSubsystem = Unidentified("SysfsSubsystemUnreadable", MachineLayout());
  unreadableSubsystem.setup = std::string("chmod 000 /sys") + kDeviceDir + "/subsystem_device";
  unreadableSubsystem.as_nobody = true;
  cases.push_back(unreadableSubsystem);
  HbaCase directory = Unidentified("SysfsVendorIsADirectory", MachineLayout());
  directory.setup = std::string("rm /sys") + kDeviceDir + "/vendor && mkdir /sys" + kDeviceDir +
                    "/vendor";
  cases.push_back(directory);
  HbaCase empty = Unidentified("SysfsIdsEmpty", MachineLayout());
  empty.setup = std::string(": > /sys") + kDeviceDir + "/vendor && : > /sys" + kDeviceDir + "/device";
  cases.push_back(empty);
  HbaCase binary = Unidentified("SysfsSubsystemBinary", MachineLayout());
  binary.prepare = [](FaultMachine& m) {
    testsupport::WriteFile(m.box().SysDir() + kDeviceDir + "/subsystem_device", Binary(512));
  };
  cases.push_back(binary);
  return cases;
}

std::string CaseName(const testing::TestParamInfo<HbaCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(HbaConf, HbaFaultE2e, testing::ValuesIn(ConfCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(VendorLibrary, HbaFaultE2e, testing::ValuesIn(LibraryCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(ManagementLibrary, HbaFaultE2e, testing::ValuesIn(ManagementCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Sysfs, HbaFaultE2e, testing::ValuesIn(SysfsCases()), CaseName);

// A management library that lacks one of its seven functions is never
// called: the adapter stays unplaced and matches nothing.
class ManagementWithoutFunctionE2e : public testing::TestWithParam<const char*> {};

TEST_P(ManagementWithoutFunctionE2e, IsNotCalledAndTheAdapterStaysUnplaced) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  MachineLayout layout;
  layout.management_library =
      std::string(SIM_MANAGEMENT_WITHOUT_DIR) + "/libsimmgmt_without_" + GetParam() + ".so";
  layout.management_desc =
      "calls /var/management.calls\n" + kAdapter + "subsystem 0x015d1077\npci 0 5 0\n";
  machine.Build(layout);
  const testsupport::RunResult r = machine.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_TRUE(machine.EarlierLogKept());
  EXPECT_EQ(machine.NewLog(), faulttest::kReported);
  EXPECT_EQ(faulttest::ReportedDevices(machine.box().ReadWorkFile("report.xml")), kNone);
  EXPECT_EQ(testsupport::ReadFile(machine.box().VarDir() + "/management.calls"), "");
}

INSTANTIATE_TEST_SUITE_P(EachFunction, ManagementWithoutFunctionE2e,
                         testing::Values("LoadLibrary", "GetNumberOfAdapters", "GetAdapterName",
                                         "OpenAdapter", "GetAdapterAttributes2", "CloseAdapter",
                                         "FreeLibrary"));

}  // namespace
