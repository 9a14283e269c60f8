// The Emulex component end to end: its test driver runs in the sandbox with
// a catalogue and the simulated flash kit of sim/tools in the working
// directory; the kit's description says what its inventory reports and how
// its flash ends.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/Namespace.h"
#include "tests/support/Sandbox.h"
#include "tests/support/RunTexts.h"

using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::Sandbox;

namespace {

// The adapter the catalogue lists, one firmware release behind.
const char* const kOlderAdapter =
    "adapter: HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
    "Firmware=US2.02A0, Boot Code=UU5.02A1\n";
// The same adapter at the catalogue's versions.
const char* const kCurrentAdapter =
    "adapter: HBA=LPe12002, PCI ID=f100, VID=10df, SSID=f100, SVID=10df, "
    "Firmware=US2.02A1, Boot Code=UU5.02A1\n";

const std::string& kRedirections = testsupport::kLogRedirections;
const std::string kDiscovered =
    testsupport::kDiscovering +
    "Preparing the Emulex Kit...done\n";
const std::string kAdvice =
    "For RX730LNK or TV2000G CNAs, please use the \"Firmware image for offline update\" "
    "(OneConnect ISO) tool available on https://support.example.com/fchba\n";

std::string ToolOutput(const std::string& option) {
  return "elxflash: flashing all adapters (" + option + ")\n"
         "elxflash: progress on standard error\n"
         "elxflash: progress on descriptor 3\n";
}

std::string FlashLog(const std::string& option, int tool_code, const std::string& messages,
                     int result) {
  return kDiscovered + "Performing flash -- DO NOT INTERRUPT!\n" +
         "Executing flash engine: ./elxflashStandalone*/lx/elxflash.sh /sysfs  " + option + " " +
         kRedirections + "\n" + ToolOutput(option) + "Flash Engine exit code: " +
         std::to_string(tool_code) + "\n" + messages + "Flash complete [" +
         std::to_string(result) + "]\n";
}

// The console echoes the component's own messages; the kit's output goes
// only to the log.
std::string WithoutKitOutput(const std::string& log) {
  std::string kept;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    end = end == std::string::npos ? log.size() : end + 1;
    if (log.compare(start, 10, "elxflash: ") != 0) kept += log.substr(start, end - start);
    start = end;
  }
  return kept;
}

class EmulexE2e : public testing::Test {
 protected:
  EmulexE2e() : box_("emulex-one") {}

  // The scenario emulex-one (the catalogue of the LPe12002 and a kit) with
  // a kit built from `description`.
  void Prepare(const std::string& description) { box_.WriteEmulexKit(description); }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.program = EMULEX_DRIVER;
    return box_.Run(args, options);
  }

  Sandbox box_;
};

struct FlashCase {
  const char* name;
  std::string description;
  std::vector<std::string> args;
  int exit_code;
  std::string log;
};

void PrintTo(const FlashCase& c, std::ostream* os) { *os << c.name; }

class EmulexFlashE2e : public EmulexE2e, public testing::WithParamInterface<FlashCase> {};

TEST_P(EmulexFlashE2e, RunEndsWithTheKitsMappedCode) {
  REQUIRE_SANDBOX();
  const FlashCase& c = GetParam();
  Prepare(c.description);
  const RunResult r = Run(c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(box_.Log(), c.log);
  const bool silent = std::find(c.args.begin(), c.args.end(), "/s") != c.args.end();
  EXPECT_EQ(r.out, silent ? "" : WithoutKitOutput(c.log));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EmulexFlashE2e,
    testing::Values(
        FlashCase{"UpgradeUpdated", kOlderAdapter, {}, 1,
                  FlashLog("/update", 0, "All updates were successful.  Reboot needed.\n", 1)},
        FlashCase{"UpgradeSilent", std::string(kOlderAdapter) + "flash-exit: 1\n", {"/s"}, 3,
                  FlashLog("/update", 1,
                           "No operation performed.  No updates needed or discovery command "
                           "executed.\n",
                           3)},
        FlashCase{"SkippedAdaptersFail", std::string(kOlderAdapter) + "flash-exit: 11\n", {}, 7,
                  FlashLog("/update", 11,
                           "All updates were successful.  Skipped any RX730LNK or TV2000G "
                           "CNAs.\n" + kAdvice,
                           7)},
        FlashCase{"OwnCodePassesThrough", std::string(kOlderAdapter) + "flash-exit: 9\n", {}, 9,
                  FlashLog("/update", 9, "", 9)},
        // Nothing to upgrade: only a forced run flashes, with " /f ".
        FlashCase{"RewriteNotForced", kCurrentAdapter, {}, 3,
                  kDiscovered + "NOTICE : No operation was done.\n"},
        FlashCase{"RewriteForced", std::string(kCurrentAdapter) + "flash-exit: 3\n", {"-f"}, 7,
                  FlashLog("/f", 3, "All updates failed.\n", 7)},
        // No adapter the catalogue lists: the kit never flashes.
        FlashCase{"NoAdapterForced", "", {"/f"}, 3,
                  kDiscovered + "ERROR! : No supported hardware was found.\n"}));

TEST_F(EmulexE2e, KilledKitIsNeverASuccess) {
  REQUIRE_SANDBOX();
  Prepare(std::string(kOlderAdapter) + "flash-signal: KILL\nflash-exit: 0\n");
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 137);
  const std::string log = box_.Log();
  EXPECT_NE(log.find("Flash Engine exit code: 137\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("All updates were successful."), std::string::npos) << log;
  const std::string end = "Flash complete [137]\n";
  ASSERT_GE(log.size(), end.size());
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST_F(EmulexE2e, MissingKitFindsNoAdapter) {
  REQUIRE_SANDBOX();
  ASSERT_EQ(unlink((box_.WorkDir() + "/elxflashStandalone-11.2.zip").c_str()), 0);
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(box_.Log(), kDiscovered + "NOTICE : No operation was done.\n");
}

TEST_F(EmulexE2e, SelfDiscoveryReportsBothItems) {
  REQUIRE_SANDBOX();
  Prepare(kOlderAdapter);
  const RunResult r = Run({"/d", "report.xml"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(box_.Log(), kDiscovered + "Generating self-discovery XML...done.\n");
  // The report's type stays empty: this component's discovery does not set
  // it. The device keeps the kit's letter case.
  EXPECT_EQ(box_.ReadWorkFile("report.xml"),
            "<?xml version=\"1.0\"?>\n"
            "<orvik_rom_discovery version=\"2.0.0.0\">\n"
            "  <type value=\"\"/>\n"
            "  <alt_name value=\"\"/>\n"
            "  <version value=\"\"/>\n"
            "  <takes_effect value=\"\"/>\n"
            "  <devices>\n"
            "    <device>\n"
            "      <device_id value=\"10df.f100.10df.f100\"/>\n"
            "      <product_id value=\"LPe12002\"/>\n"
            "      <busnumber value=\"\"/>\n"
            "      <funcnumber value=\"\"/>\n"
            "      <fw_item>\n"
            "        <type value=\"Firmware\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"2.02A1\"/>\n"
            "        <active_version value=\"2.02A0\"/>\n"
            "        <action value=\"upgrade\"/>\n"
            "        <duration value=\"120\"/>\n"
            "        <message value=\"\"/>\n"
            "        <shared value=\"no\"/>\n"
            "      </fw_item>\n"
            "      <fw_item>\n"
            "        <type value=\"Boot BIOS ROM\"/>\n"
            "        <firmware_id value=\"\"/>\n"
            "        <version value=\"5.02A1\"/>\n"
            "        <active_version value=\"5.02A1\"/>\n"
            "        <action value=\"rewrite\"/>\n"
            "        <duration value=\"120\"/>\n"
            "        <message value=\"\"/>\n"
            "        <shared value=\"\"/>\n"
            "      </fw_item>\n"
            "    </device>\n"
            "  </devices>\n"
            "</orvik_rom_discovery>\n");
}

// Root runs the unpacked script, from discovery on: no one but its owner
// may change it.
TEST_F(EmulexE2e, AfterARunTheScriptIsWritableByItsOwnerAlone) {
  REQUIRE_SANDBOX();
  Prepare(kOlderAdapter);
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_EQ(box_.WorkFileMode("elxflashStandalone-sim/lx/elxflash.sh"), 0755u);
}

// A kit whose script is an empty file (a truncated copy) ends as a missing
// kit does: no inventory, so no adapter and no flash.
TEST_F(EmulexE2e, AnEmptyScriptIsTakenForAMissingKit) {
  REQUIRE_SANDBOX();
  const std::string command = "cd '" + box_.WorkDir() +
                              "' && rm elxflashStandalone-11.2.zip"
                              " && mkdir -p kit/elxflashStandalone-sim/lx"
                              " && : > kit/elxflashStandalone-sim/lx/elxflash.sh"
                              " && (cd kit && zip -qr ../elxflashStandalone-11.2.zip .)"
                              " && rm -rf kit";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const RunResult r = Run({"/f"});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_EQ(box_.Log(), kDiscovered + "ERROR! : No supported hardware was found.\n");
}

// The log cannot be opened at the flash: the shell would refuse the
// redirections and never start the script, and its own status would read as
// the script's. The script runs all the same, its output on the console,
// and its own code decides.
TEST_F(EmulexE2e, ALogThatCannotBeWrittenLeavesTheExitCodeToTheScript) {
  REQUIRE_SANDBOX();
  Prepare(kOlderAdapter);
  ASSERT_EQ(std::system(("mkdir -p '" + box_.LogPath() + "'").c_str()), 0);
  const RunResult r = Run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  using testsupport::EachWithLogError;
  EXPECT_EQ(r.out, EachWithLogError({testsupport::kSeparator, "Loading references...", "done.\n",
                                     "Performing discovery...\n", "Preparing the Emulex Kit...",
                                     "done\n", "Performing flash -- DO NOT INTERRUPT!\n",
                                     "Executing flash engine: ",
                                     "./elxflashStandalone*/lx/elxflash.sh /sysfs  /update ",
                                     "\n"}) +
                       testsupport::kLogWriteError + "elxflash: flashing all adapters (/update)\n" +
                       EachWithLogError({"Flash Engine exit code: ", "0", "\n",
                                         "All updates were successful.  Reboot needed.\n",
                                         "Flash complete [", "1", "]\n"}));
  EXPECT_EQ(r.err, "elxflash: progress on standard error\n");
}

}  // namespace
