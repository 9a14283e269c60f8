// The program's own road, end to end: fchba-update runs in the sandbox on
// the simulated machine qlogic-one (sim/machines) or one with more QLogic
// adapters (HBA API libraries and the QLogic management library of sim/,
// listed in /etc/hba.conf, and a PCI tree over /sys), with a catalogue and
// the simulated orvikqlafwupdate of sim/tools in the working directory. The tool prints the
// inventory its steering file lists and records every call.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

// One simulated adapter: its name names QLogic, so its PCI location and
// subsystem ids come from the QLogic management library.
struct SimAdapter {
  std::string name;
  std::string node_wwn;  // as the libraries report it
  std::string port_wwn;  // the first port's
  int bus;               // PCI bus, segment 0, device 0, function 0
  std::string subsystem; // the management library's subsystem-ID word
  std::string pci_ids;   // vendor, device, subsystem vendor, subsystem device
};

const SimAdapter kFirst = {"qlogic-0", "20:00:00:1b:32:0a:0b:0c", "21:00:00:1b:32:0a:0b:0c",
                           5, "0x015d1077", "1077 2532 1077 015d"};
const SimAdapter kSecond = {"qlogic-1", "20:00:00:1b:32:0d:0e:0f", "21:00:00:1b:32:0d:0e:0f",
                            6, "0x015d1077", "1077 2532 1077 015d"};
// The component's key of both: vvvv.dddd.ssss.ssss.
const char* const kKey = "1077.2532.1077.015D";

struct CatalogueDevice {
  std::string device_id;
  std::string model;
  std::string boot;
};

std::string Catalogue(const std::vector<CatalogueDevice>& devices) {
  std::string xml = "<tessel_fchba_reference>\n  <devices>\n";
  for (const CatalogueDevice& d : devices) {
    xml += "    <device>\n"
           "      <type value=\"QLogic FC HBA\"/>\n"
           "      <device_id value=\"" + d.device_id + "\"/>\n"
           "      <model value=\"" + d.model + "\"/>\n"
           "      <boot value=\"" + d.boot + "\"/>\n"
           "      <duration value=\"120\"/>\n"
           "    </device>\n";
  }
  return xml + "  </devices>\n</tessel_fchba_reference>\n";
}

// One instance of the tool's inventory, five lines.
std::vector<std::string> Instance(int number, const std::string& image, const std::string& port) {
  return {"HBA Instance    : " + std::to_string(number), "  Adapter Model : QLE2562",
          "Flash Image     : " + image, "Port Name       : " + port, ""};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The tool's steering: inventory lines, then further directives.
std::string Steering(const std::vector<std::string>& inventory, const std::string& more = "") {
  std::string desc;
  for (const std::string& line : inventory) {
    desc += line.empty() ? "inventory:\n" : "inventory: " + line + "\n";
  }
  return desc + more;
}

const std::string& kDiscovered = testsupport::kDiscovering;

std::string ToolOutput(const std::string& args) {
  return "orvikqlafwupdate: flashing on descriptor 1:" + args + "\n" +
         "orvikqlafwupdate: progress on descriptor 2\n"
         "orvikqlafwupdate: summary on descriptor 3\n";
}

// The component's own messages of a flash run; `tool_output` is what the
// tool appended between them.
std::string FlashLog(const std::string& command, const std::string& tool_output, int tool_code,
                     int result) {
  return kDiscovered + "Performing flash -- DO NOT INTERRUPT!\n" +
         "Executing flash engine: " + command + "\n" + tool_output +
         "Flash Engine exit code: " + std::to_string(tool_code) + "\n" +
         "Flash complete [" + std::to_string(result) + "]\n";
}

struct ReportItem {
  std::string device_id;
  std::string product_id;
  std::string version;
  std::string active_version;
  std::string action;
};

std::string Report(const std::vector<ReportItem>& devices) {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<orvik_rom_discovery version=\"2.0.0.0\">\n"
      "  <type value=\"QLogic FC HBA\"/>\n"
      "  <alt_name value=\"\"/>\n"
      "  <version value=\"\"/>\n"
      "  <takes_effect value=\"\"/>\n";
  if (devices.empty()) return xml + "  <devices/>\n</orvik_rom_discovery>\n";
  xml += "  <devices>\n";
  for (const ReportItem& d : devices) {
    xml += "    <device>\n"
           "      <device_id value=\"" + d.device_id + "\"/>\n"
           "      <product_id value=\"" + d.product_id + "\"/>\n"
           "      <busnumber value=\"\"/>\n"
           "      <funcnumber value=\"\"/>\n"
           "      <fw_item>\n"
           "        <type value=\"Multiboot Image\"/>\n"
           "        <firmware_id value=\"\"/>\n"
           "        <version value=\"" + d.version + "\"/>\n"
           "        <active_version value=\"" + d.active_version + "\"/>\n"
           "        <action value=\"" + d.action + "\"/>\n"
           "        <duration value=\"120\"/>\n"
           "        <message value=\"\"/>\n"
           "        <shared value=\"no\"/>\n"
           "      </fw_item>\n"
           "    </device>\n";
  }
  return xml + "  </devices>\n</orvik_rom_discovery>\n";
}

class QLogicE2e : public testing::Test {
 protected:
  QLogicE2e() : box_("qlogic-one") {}

  // Starts from the scenario qlogic-one (the adapter kFirst, the catalogue
  // of kKey with boot 3.10, the simulated tool) and changes what the case
  // is about: the tool's steering always; other adapters, each in an HBA
  // API library of its own when `library_per_adapter`, else all in one;
  // another catalogue (none given: the scenario's); no tool. The tool is installed without execute
  // bits: the component makes it executable.
  void Prepare(const std::vector<SimAdapter>& adapters, const std::string& steering,
               const std::vector<CatalogueDevice>& catalogue = {},
               bool library_per_adapter = false, bool with_tool = true) {
    if (adapters.size() != 1 || adapters[0].name != kFirst.name) {
      std::string conf;
      std::string management;
      std::string pci;
      std::vector<std::string> libraries(library_per_adapter ? adapters.size() : 1);
      for (size_t i = 0; i < adapters.size(); ++i) {
        const SimAdapter& a = adapters[i];
        libraries[library_per_adapter ? i : 0] += "adapter " + a.name + "\nnodewwn " + a.node_wwn +
                                                  "\nport\nportwwn " + a.port_wwn + "\n";
        management += "adapter " + a.name + "\nnodewwn " + a.node_wwn + "\nsubsystem " +
                      a.subsystem + "\npci 0 " + std::to_string(a.bus) + " 0\n";
        char location[32];
        std::snprintf(location, sizeof location, "0000:%02x:00.0 ", a.bus);
        pci += location + a.pci_ids + "\n";
      }
      for (size_t i = 0; i < libraries.size(); ++i) {
        const std::string library = "libsimql" + std::to_string(i) + ".so";
        conf += "qlogic" + std::to_string(i) + "\t/usr/lib/" + library + "\n";
        box_.CopySystemFile("/usr/lib", library, SIM_HBAAPI_LIBRARY);
        box_.WriteSystemFile("/usr/lib", library + ".desc", libraries[i]);
      }
      box_.WriteSystemFile("/etc", "hba.conf", conf);
      box_.WriteSystemFile("/usr/lib", "libqlsdm.so.desc", management);
      box_.SetPciDevices(pci);
    }
    if (!catalogue.empty()) box_.WriteWorkFile("reference.xml", Catalogue(catalogue));
    box_.WriteWorkFile("orvikqlafwupdate.desc", steering);
    if (with_tool) {
      ASSERT_EQ(chmod((box_.WorkDir() + "/orvikqlafwupdate").c_str(), 0644), 0);
    } else {
      ASSERT_EQ(unlink((box_.WorkDir() + "/orvikqlafwupdate").c_str()), 0);
    }
  }

  // The arguments of every call of the tool, one line per call.
  std::string Calls() { return box_.ReadWorkFile("orvikqlafwupdate.calls"); }

  Sandbox box_;
};

// The road of one run: one adapter, an upgrade pending, no option.
TEST_F(QLogicE2e, RoadOfOneRunFlashesAnUpgrade) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C")));
  const RunResult r = box_.Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(box_.Log(), FlashLog("./orvikqlafwupdate", ToolOutput(""), 0, 1));
  // The console shows the component's messages; the tool's output went
  // into the log only.
  EXPECT_EQ(r.out, FlashLog("./orvikqlafwupdate", "", 0, 1));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Calls(), "args: [/q]\nargs:\n");
}

// A catalogue that declares its document type is read whole: the pending
// upgrade is flashed.
TEST_F(QLogicE2e, CatalogueWithADocumentTypeFlashesAnUpgrade) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C")));
  const std::string catalogue = box_.ReadWorkFile("reference.xml");
  for (const std::string doctype :
       {"<!DOCTYPE tessel_fchba_reference>\n",
        "<!DOCTYPE tessel_fchba_reference [<!ENTITY v \"3.10\">]>\n"}) {
    box_.WriteWorkFile("reference.xml", doctype + catalogue);
    const RunResult r = box_.Run({"/s"});
    EXPECT_EQ(r.exit_code, 1) << doctype << r.err;
  }
  EXPECT_EQ(box_.Log(), FlashLog("./orvikqlafwupdate /s", ToolOutput(" [/s]"), 0, 1) +
                            FlashLog("./orvikqlafwupdate /s", ToolOutput(" [/s]"), 0, 1));
}

// A version written with an entity of the catalogue's internal subset is
// the entity's text: here the catalogue brings 3.10 and the adapter runs
// 3.05, an upgrade.
TEST_F(QLogicE2e, CatalogueValueWithAnEntityReferenceIsReadWhole) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C")),
          {{kKey, "QLE2562", "3.&minor;"}});
  const std::string catalogue = box_.ReadWorkFile("reference.xml");
  box_.WriteWorkFile("reference.xml",
                     "<!DOCTYPE tessel_fchba_reference [<!ENTITY minor \"10\">]>\n" + catalogue);
  const RunResult r = box_.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(box_.ReadWorkFile("report.xml"),
            Report({{kKey, "QLE2562", "3.10", "3.05", "upgrade"}}));
}

TEST_F(QLogicE2e, SelfDiscoveryReportsEveryAdapterOfEveryLibrary) {
  REQUIRE_SANDBOX();
  Prepare({kFirst, kSecond},
          Steering(Join(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C"),
                        Instance(1, "3.10", "21-00-00-1B-32-0D-0E-0F"))),
          {}, /*library_per_adapter=*/true);
  const RunResult r = box_.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(box_.Log(), kDiscovered + "Generating self-discovery XML...done.\n");
  // Two adapters of one kind: two devices with the catalogue's device_id.
  EXPECT_EQ(box_.ReadWorkFile("report.xml"),
            Report({{kKey, "QLE2562", "3.10", "3.05", "upgrade"},
                    {kKey, "QLE2562", "3.10", "3.10", "rewrite"}}));
  EXPECT_EQ(Calls(), "args: [/q]\n");  // no flash
}

struct DecisionCase {
  const char* name;
  const char* active;  // the adapter's flash image; the catalogue brings 3.10
  std::vector<std::string> args;
  int exit_code;
  std::string log;
  std::string out;
  std::string calls;
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class QLogicDecisionE2e : public QLogicE2e, public testing::WithParamInterface<DecisionCase> {};

TEST_P(QLogicDecisionE2e, FlashesOnlyForAnUpgradeOrWhenForced) {
  REQUIRE_SANDBOX();
  const DecisionCase& c = GetParam();
  Prepare({kFirst}, Steering(Instance(0, c.active, "21-00-00-1B-32-0A-0B-0C")));
  const RunResult r = box_.Run(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  EXPECT_EQ(box_.Log(), c.log);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(Calls(), c.calls);
}

const std::string kNothingDone = kDiscovered + "NOTICE : No operation was done.\n";

INSTANTIATE_TEST_SUITE_P(
    Decisions, QLogicDecisionE2e,
    testing::Values(
        DecisionCase{"RewriteOnly", "3.10", {}, 3, kNothingDone, kNothingDone, "args: [/q]\n"},
        DecisionCase{"DowngradeOnly", "3.20", {}, 3, kNothingDone, kNothingDone, "args: [/q]\n"},
        DecisionCase{"RewriteForced", "3.10", {"/f"}, 1,
                     FlashLog("./orvikqlafwupdate /f", ToolOutput(" [/f]"), 0, 1),
                     FlashLog("./orvikqlafwupdate /f", "", 0, 1), "args: [/q]\nargs: [/f]\n"},
        DecisionCase{"DowngradeForced", "3.20", {"-g"}, 1,
                     FlashLog("./orvikqlafwupdate /f", ToolOutput(" [/f]"), 0, 1),
                     FlashLog("./orvikqlafwupdate /f", "", 0, 1), "args: [/q]\nargs: [/f]\n"},
        // Silent: nothing on the console, and the tool is told so.
        DecisionCase{"UpgradeSilent", "3.05", {"/s"}, 1,
                     FlashLog("./orvikqlafwupdate /s", ToolOutput(" [/s]"), 0, 1), "",
                     "args: [/q]\nargs: [/s]\n"},
        DecisionCase{"DowngradeSilentForced", "3.20", {"-f", "-s"}, 1,
                     FlashLog("./orvikqlafwupdate /s /f", ToolOutput(" [/s] [/f]"), 0, 1), "",
                     "args: [/q]\nargs: [/s] [/f]\n"}),
    [](const testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

struct ExitCase {
  std::string name;
  std::string steering;  // how the flash run ends
  int tool_code;         // what the component logs as the tool's code
  int exit_code;         // the program's exit code
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class QLogicExitE2e : public QLogicE2e, public testing::WithParamInterface<ExitCase> {};

TEST_P(QLogicExitE2e, TheToolsCodeMapsToTheExitCode) {
  REQUIRE_SANDBOX();
  const ExitCase& c = GetParam();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C"), c.steering));
  const RunResult r = box_.Run({});
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  const std::string log = box_.Log();
  const std::string tail = "Flash Engine exit code: " + std::to_string(c.tool_code) +
                           "\nFlash complete [" + std::to_string(c.exit_code) + "]\n";
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

ExitCase Exits(int tool_code, int exit_code) {
  return {"Code" + std::to_string(tool_code), "exit: " + std::to_string(tool_code) + "\n", tool_code, exit_code};
}

std::vector<ExitCase> ExitCases() {
  std::vector<ExitCase> cases;
  // Every row of the tool's exit-code table.
  const int mapped[][2] = {{0, 1},   {1, 3},   {2, 7},   {3, 7},   {4, 7},   {5, 7},   {6, 7},
                           {7, 7},   {8, 7},   {9, 7},   {10, 7},  {11, 11}, {12, 12}, {13, 13},
                           {14, 7},  {15, 15}, {16, 7},  {17, 7},  {18, 18}, {19, 19}, {100, 100},
                           {254, 254}, {255, 255}};
  for (const auto& row : mapped) cases.push_back(Exits(row[0], row[1]));
  // A tool killed by a signal: dash reports it as 128 plus the signal.
  cases.push_back({"ToolKilledItself", "signal: KILL\n", 137, 137});
  cases.push_back({"ToolCrashed", "signal: SEGV\n", 139, 139});
  // The shell that ran the tool killed: the status carries the signal and
  // reads 0 in bits 8 to 15; it must not end as "updated".
  cases.push_back({"ShellKilled", "signal-shell: KILL\n", 137, 137});
  cases.push_back({"ShellTerminated", "signal-shell: TERM\n", 143, 143});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Exits, QLogicExitE2e, testing::ValuesIn(ExitCases()),
    [](const testing::TestParamInfo<ExitCase>& info) { return info.param.name; });

TEST_F(QLogicE2e, AMissingToolGivesTheShellsCode127) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, "", {}, false, /*with_tool=*/false);
  const RunResult r = box_.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  // No inventory: the active version is empty, older than any catalogue's.
  EXPECT_EQ(box_.ReadWorkFile("report.xml"), Report({{kKey, "QLE2562", "3.10", "", "upgrade"}}));

  const RunResult flash = box_.Run({});
  EXPECT_EQ(flash.exit_code, 127) << flash.out << flash.err;
  const std::string log = box_.Log();
  const std::string tail = "Flash Engine exit code: 127\nFlash complete [127]\n";
  ASSERT_GE(log.size(), tail.size()) << log;
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

struct InventoryCase {
  const char* name;
  std::vector<std::string> inventory;
  const char* active;  // the active version the report shows
  const char* action;
};

void PrintTo(const InventoryCase& c, std::ostream* os) { *os << c.name; }

class QLogicInventoryE2e : public QLogicE2e, public testing::WithParamInterface<InventoryCase> {};

TEST_P(QLogicInventoryE2e, TheReportShowsTheVersionOfTheAdaptersPort) {
  REQUIRE_SANDBOX();
  const InventoryCase& c = GetParam();
  Prepare({kFirst}, Steering(c.inventory));
  const RunResult r = box_.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(box_.ReadWorkFile("report.xml"),
            Report({{kKey, "QLE2562", "3.10", c.active, c.action}}));
}

INSTANTIATE_TEST_SUITE_P(
    Inventories, QLogicInventoryE2e,
    testing::Values(
        // The same port name in two instances: the higher instance counts.
        InventoryCase{"PortInTwoInstances",
                      Join(Instance(0, "3.20", "21-00-00-1B-32-0A-0B-0C"),
                           Instance(1, "3.05", "21-00-00-1B-32-0A-0B-0C")),
                      "3.05", "upgrade"},
        // Nine lines: only instance 0 is searched, the adapter's instance 1
        // is cut off.
        InventoryCase{"LineCountCutsOffAnInstance",
                      Join(Instance(0, "3.20", "21-00-00-1B-32-0D-0E-0F"),
                           {"HBA Instance    : 1", "Flash Image     : 3.05",
                            "Port Name       : 21-00-00-1B-32-0A-0B-0C", ""}),
                      "", "upgrade"},
        InventoryCase{"LineCountReachesTheInstance",
                      Join(Instance(0, "3.20", "21-00-00-1B-32-0D-0E-0F"),
                           {"HBA Instance    : 1", "Flash Image     : 3.10",
                            "Port Name       : 21-00-00-1B-32-0A-0B-0C", "", ""}),
                      "3.10", "rewrite"},
        // A port name in lower-case hexadecimal is another port.
        InventoryCase{"LowerCasePortName", Instance(0, "3.20", "21-00-00-1b-32-0a-0b-0c"), "",
                      "upgrade"},
        // An instance number beyond the tables fills nothing.
        InventoryCase{"InstanceBeyondTheTables",
                      Join(Instance(64, "3.20", "21-00-00-1B-32-0A-0B-0C"),
                           Instance(0, "3.30", "21-00-00-1B-32-0D-0E-0F")),
                      "", "upgrade"}),
    [](const testing::TestParamInfo<InventoryCase>& info) { return std::string(info.param.name); });

struct LookupCase {
  const char* name;
  std::vector<CatalogueDevice> catalogue;
  std::string device_id;  // of the reported device; empty: none reported
  const char* model;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class QLogicLookupE2e : public QLogicE2e, public testing::WithParamInterface<LookupCase> {};

TEST_P(QLogicLookupE2e, TheCatalogueDeviceIsFoundByItsIdOrAnIdThatContainsTheKey) {
  REQUIRE_SANDBOX();
  const LookupCase& c = GetParam();
  Prepare({kFirst}, Steering(Instance(0, "3.10", "21-00-00-1B-32-0A-0B-0C")), c.catalogue);
  const RunResult r = box_.Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  std::vector<ReportItem> devices;
  if (!c.device_id.empty()) devices.push_back({c.device_id, c.model, "3.10", "3.10", "rewrite"});
  EXPECT_EQ(box_.ReadWorkFile("report.xml"), Report(devices));
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, QLogicLookupE2e,
    testing::Values(
        LookupCase{"ExactIgnoringCase", {{"1077.2532.1077.015d", "QLE2562", "3.10"}},
                   "1077.2532.1077.015d", "QLE2562"},
        // The report carries the catalogue's device_id, not the key.
        LookupCase{"Contains",
                   {{"8086.0001.0000.0000", "Other", "3.10"},
                    {"PCI:1077.2532.1077.015d:QLE", "QLE2562", "3.10"}},
                   "PCI:1077.2532.1077.015d:QLE", "QLE2562"},
        LookupCase{"ExactWinsOverAnEarlierContainingDevice",
                   {{"x1077.2532.1077.015Dx", "Containing", "3.10"},
                    {"1077.2532.1077.015D", "Exact", "3.10"}},
                   "1077.2532.1077.015D", "Exact"},
        LookupCase{"NoneContainsTheKey", {{"1077.2532.1077.015E", "QLE2562", "3.10"}}, "", ""}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST_F(QLogicE2e, AfterARunTheToolIsWritableByItsOwnerAlone) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C")));
  const RunResult r = box_.Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(box_.WorkFileMode("orvikqlafwupdate"), 0755u);
}

// A truncated, blanked or zeroed copy of the tool would run as an empty shell
// script and "succeed": it counts as missing.
TEST_F(QLogicE2e, AnEmptyOrBlankToolIsTakenForAMissingOne) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, "", {}, false, /*with_tool=*/false);
  for (const std::string& content :
       {std::string(), std::string("\n\n  \n\t\n"), std::string("  \n\0", 4),
        std::string("\0\0\n\0", 4)}) {
    SCOPED_TRACE(::testing::PrintToString(content));
    box_.WriteWorkFile("orvikqlafwupdate", content, 0755);
    const RunResult report = box_.Run({"/d", "report.xml"});
    EXPECT_EQ(report.exit_code, 3) << report.out << report.err;
    EXPECT_EQ(box_.ReadWorkFile("report.xml"),
              Report({{kKey, "QLE2562", "3.10", "", "upgrade"}}));

    const std::string before = box_.Log();
    const RunResult r = box_.Run({"/s"});
    EXPECT_EQ(r.exit_code, 127) << r.out << r.err;
    EXPECT_EQ(box_.Log(), before + FlashLog("./orvikqlafwupdate /s", "", 127, 127));
  }
}

// The log cannot be opened at the flash: the shell would refuse the
// redirections and never start the tool. The tool runs all the same, its
// output on the console, and the run ends with the tool's own code.
TEST_F(QLogicE2e, ALogThatCannotBeWrittenLeavesTheExitCodeToTheTool) {
  REQUIRE_SANDBOX();
  Prepare({kFirst}, Steering(Instance(0, "3.05", "21-00-00-1B-32-0A-0B-0C")));
  // A directory in the log file's place: no one, root included, appends to it.
  ASSERT_EQ(std::system(("mkdir -p '" + box_.LogPath() + "'").c_str()), 0);
  const RunResult r = box_.Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  using testsupport::EachWithLogError;
  EXPECT_EQ(r.out, EachWithLogError({testsupport::kSeparator, "Loading references...", "done.\n",
                                     "Performing discovery...\n",
                                     "Performing flash -- DO NOT INTERRUPT!\n",
                                     "Executing flash engine: ", "./orvikqlafwupdate", "\n"}) +
                       testsupport::kLogWriteError +
                       "orvikqlafwupdate: flashing on descriptor 1:\n" +
                       EachWithLogError({"Flash Engine exit code: ", "0", "\n",
                                         "Flash complete [", "1", "]\n"}));
  EXPECT_EQ(r.err, "orvikqlafwupdate: progress on descriptor 2\n");
  EXPECT_EQ(Calls(), "args: [/q]\nargs:\n");
}

}  // namespace
