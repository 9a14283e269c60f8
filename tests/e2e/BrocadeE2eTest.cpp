// The Brocade component end to end: its test driver runs in the sandbox on a
// simulated machine with one Brocade adapter (an HBA API library and the
// Brocade management library of sim/, listed in /etc/hba.conf, and a PCI
// tree over /sys), with a catalogue, the boot image and the simulated
// bcu_bootupdate of sim/tools in the working directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

// The adapter as its HBA API library reports it, with `option_rom`: the
// scenario brocade-one's, whose name names no other vendor, so its PCI
// location comes from the Brocade management library.
std::string HbaApiDescription(const std::string& option_rom) {
  return "adapter brocade-0\n"
         "model 825\n"
         "optionrom " + option_rom + "\n"
         "nodewwn 20:00:00:05:1e:00:00:01\n"
         "port\n"
         "portwwn 10:00:00:05:1e:00:00:01\n";
}

const std::string& kDiscovered = testsupport::kDiscovering;
const std::string kUpdated =
    "bcu_bootupdate: updating the boot code of all adapters from bfa_boot_fw\n"
    "bcu_bootupdate: progress on standard error\n"
    "bcu_bootupdate: progress on descriptor 3\n";

std::string FlashLog(const std::string& tool_output, int tool_code, int result) {
  return kDiscovered + "Performing flash -- DO NOT INTERRUPT!\n" +
         "Executing flash engine: ./bcu_bootupdate boot --update bfa_boot_fw -a\n" + tool_output +
         "Flash Engine exit code: " + std::to_string(tool_code) + "\n" + "Flash complete [" +
         std::to_string(result) + "]\n";
}

class BrocadeE2e : public testing::Test {
 protected:
  BrocadeE2e() : box_("brocade-one") {}

  // The scenario brocade-one (one adapter, the catalogue, the boot image,
  // the tool installed without execute bits) with the adapter's option ROM
  // reporting `option_rom`, the tool's steering, or no tool.
  void Prepare(const std::string& option_rom, const std::string& steering, bool with_tool = true) {
    box_.WriteSystemFile("/usr/lib", "libsimbfa.so.desc", HbaApiDescription(option_rom));
    box_.WriteWorkFile("bcu_bootupdate.desc", steering);
    if (!with_tool) {
      ASSERT_EQ(unlink((box_.WorkDir() + "/bcu_bootupdate").c_str()), 0);
    }
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.program = BROCADE_DRIVER;
    return box_.Run(args, options);
  }

  Sandbox box_;
};

struct RunCase {
  const char* name;
  const char* option_rom;
  std::string steering;
  bool with_tool;
  std::vector<std::string> args;
  int exit_code;
  std::string log;  // empty: not compared whole (the shell adds its own lines)
  std::string log_end;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class BrocadeRunE2e : public BrocadeE2e, public testing::WithParamInterface<RunCase> {};

TEST_P(BrocadeRunE2e, EndsWithTheToolsMappedCode) {
  REQUIRE_SANDBOX();
  const RunCase& c = GetParam();
  Prepare(c.option_rom, c.steering, c.with_tool);
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
  const std::string log = box_.Log();
  if (!c.log.empty()) {
    EXPECT_EQ(log, c.log);
  }
  ASSERT_GE(log.size(), c.log_end.size()) << log;
  EXPECT_EQ(log.substr(log.size() - c.log_end.size()), c.log_end);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, BrocadeRunE2e,
    testing::Values(
        RunCase{"UpgradeUpdated", "3.0.0.0", "", true, {}, 1, FlashLog(kUpdated, 0, 1),
                "Flash complete [1]\n"},
        // The option ROM's text is normalised to its version number, which
        // equals the catalogue's: nothing to do unless forced.
        RunCase{"RewriteNotForced", "BIOS 3.0.2.1 (build 5)", "", true, {}, 3,
                kDiscovered + "NOTICE : No operation was done.\n",
                "NOTICE : No operation was done.\n"},
        // /s and /f change nothing in the tool's command.
        RunCase{"RewriteForcedSilent", "BIOS 3.0.2.1 (build 5)", "", true, {"/s", "/f"}, 1,
                FlashLog(kUpdated, 0, 1), "Flash complete [1]\n"},
        RunCase{"ToolFailed", "3.0.0.0", "exit: 5\n", true, {}, 7, FlashLog(kUpdated, 5, 7),
                "Flash complete [7]\n"},
        // A killed tool is a failure, never a success.
        RunCase{"ToolKilled", "3.0.0.0", "signal: KILL\n", true, {}, 7, "",
                "Flash Engine exit code: 137\nFlash complete [7]\n"},
        // No tool: the shell's 127, a failure.
        RunCase{"NoTool", "3.0.0.0", "", false, {}, 7, "",
                "Flash Engine exit code: 127\nFlash complete [7]\n"}));

TEST_F(BrocadeE2e, SelfDiscoveryReportsTheOptionRom) {
  REQUIRE_SANDBOX();
  Prepare("BIOS 3.0.0.0 (build 2)", "");
  const RunResult r = Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(box_.Log(), kDiscovered + "Generating self-discovery XML...done.\n");
  EXPECT_EQ(box_.ReadWorkFile("report.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<orvik_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"Brocade FC HBA\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices>\n"
            "    <device>\n"
            "      <device_id value=\"1657.0013.1657.0014\"/>\n"
            "      <product_id value=\"Brocade 825\"/>\n"
            "      <busnumber value=\"\"/>\n"
            "      <funcnumber value=\"\"/>\n"
            "      <fw_item>\n"
            "        <type value=\"Boot BIOS ROM\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"3.0.2.1\"/>\n"
            "        <active_version value=\"3.0.0.0\"/>\n"
            "        <action value=\"upgrade\"/>\n"
            "        <duration value=\"300\"/>\n"
            "        <message value=\"\"/>\n"
            "        <shared value=\"no\"/>\n"
            "      </fw_item>\n"
            "    </device>\n"
            "  </devices>\n"
            "</orvik_rom_discovery>\n");
}

TEST_F(BrocadeE2e, NoAdapterEndsTheRun) {
  REQUIRE_SANDBOX();
  box_.WriteSystemFile("/etc", "hba.conf", "");
  const RunResult r = Run({"/f"});
  EXPECT_EQ(r.exit_code, 7);
  EXPECT_EQ(box_.Log(), kDiscovered + "WARNING! : No supported adapters found.\n");
}

// Root runs the tool: after a run no one but its owner may change it.
TEST_F(BrocadeE2e, AfterARunTheToolIsWritableByItsOwnerAlone) {
  REQUIRE_SANDBOX();
  Prepare("3.0.0.0", "");
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(box_.WorkFileMode("bcu_bootupdate"), 0755u);
}

// A truncated, blanked or zeroed copy of the tool would run as an empty shell
// script and "succeed": it counts as missing.
TEST_F(BrocadeE2e, AnEmptyOrBlankToolIsTakenForAMissingOne) {
  REQUIRE_SANDBOX();
  Prepare("3.0.0.0", "", /*with_tool=*/false);
  for (const std::string& content :
       {std::string(), std::string("\n\n  \n\t\n"), std::string("  \n\0", 4),
        std::string("\0\0\n\0", 4)}) {
    SCOPED_TRACE(::testing::PrintToString(content));
    box_.WriteLog("");
    box_.WriteWorkFile("bcu_bootupdate", content, 0755);
    const RunResult r = Run({});
    EXPECT_EQ(r.exit_code, 7) << r.out << r.err;
    EXPECT_EQ(box_.Log(), FlashLog("", 127, 7));
  }
}

// The log cannot be opened at the flash: the tool runs all the same, its
// output on the console, and its own code decides.
TEST_F(BrocadeE2e, ALogThatCannotBeWrittenLeavesTheExitCodeToTheTool) {
  REQUIRE_SANDBOX();
  Prepare("3.0.0.0", "");
  ASSERT_EQ(std::system(("mkdir -p '" + box_.LogPath() + "'").c_str()), 0);
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  using testsupport::EachWithLogError;
  EXPECT_EQ(r.out, EachWithLogError({testsupport::kSeparator, "Loading references...", "done.\n",
                                     "Performing discovery...\n",
                                     "Performing flash -- DO NOT INTERRUPT!\n",
                                     "Executing flash engine: ",
                                     "./bcu_bootupdate boot --update bfa_boot_fw -a", "\n"}) +
                       testsupport::kLogWriteError +
                       "bcu_bootupdate: updating the boot code of all adapters from bfa_boot_fw\n" +
                       EachWithLogError({"Flash Engine exit code: ", "0", "\n",
                                         "Flash complete [", "1", "]\n"}));
  EXPECT_EQ(r.err, "bcu_bootupdate: progress on standard error\n");
}

}  // namespace
