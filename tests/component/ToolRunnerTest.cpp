// The framework's vendor mechanics: exit-code tables, the line matcher, the
// item builder, and the flash-tool runner against a command runner in place
// of the shell (no tool, no shell; the log lives in the private /var).

#include "component/ToolRunner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "component/FirmwareItems.h"
#include "component/LineMatcher.h"
#include "component/ToolExitCode.h"
#include "tests/component/FakeCommands.h"
#include "tests/component/FreshWorkDir.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string& kRedirections = testsupport::kLogRedirections;

TEST(ExitCodeTableTest, TheFirstCoveringRowDecidesAndOtherCodesTakeTheDefault) {
  const ExitCodeTable table(
      {
          {0, 0, 1, {"done\n"}},
          {2, 4, 7, {"failed\n", "see the manual\n"}},
          {3, 3, 9, {"never reached\n"}},
          {5, 6, kToolCodeItself, {"own code\n"}},
      },
      kToolCodeItself);
  struct Row {
    int code;
    int result;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {0, 1, {"done\n"}},
      {1, 1, {}},  // no row: the code itself, no message
      {2, 7, {"failed\n", "see the manual\n"}},
      {3, 7, {"failed\n", "see the manual\n"}},
      {5, 5, {"own code\n"}},
      {6, 6, {"own code\n"}},
      {255, 255, {}},
  };
  for (const Row& row : rows) {
    const ExitOutcome outcome = table.Map(row.code);
    EXPECT_EQ(outcome.result, row.result) << row.code;
    EXPECT_EQ(outcome.messages, row.messages) << row.code;
  }
  const ExitCodeTable only_zero({{0, 0, 1, {}}}, 7);
  EXPECT_EQ(only_zero.Map(0).result, 1);
  EXPECT_EQ(only_zero.Map(127).result, 7);
}

TEST(LineMatcherTest, HandsOutTheGroupsOfAWholeLineMatch) {
  const LineMatcher matcher("(\\w+)=(\\d*),?(x)?");
  std::vector<std::string> groups;
  ASSERT_TRUE(matcher.Match("port=7", &groups));
  EXPECT_EQ(groups, (std::vector<std::string>{"port", "7", ""}));
  EXPECT_FALSE(matcher.Match("port=7 and more", &groups));  // the whole line must match
  EXPECT_FALSE(matcher.Match("", &groups));

  std::string group1;
  EXPECT_TRUE(LineMatcher("Port Name.*: (.+).*").MatchGroup1("Port Name : a: 21-00", &group1));
  EXPECT_EQ(group1, "21-00");

  std::wstring wide;
  EXPECT_TRUE(WideLineMatcher(L".*(\\d+\\.\\d+).*").MatchGroup1(L"BIOS 13.2 (b)", &wide));
  EXPECT_EQ(wide, L"3.2");
}

TEST(LineMatcherTest, APatternThatDoesNotCompileMatchesNothing) {
  testing::internal::CaptureStderr();  // the syntax error's report
  const LineMatcher broken("(unclosed");
  (void)testing::internal::GetCapturedStderr();
  std::vector<std::string> groups;
  EXPECT_FALSE(broken.Match("(unclosed", &groups));
}

TEST(FirmwareItemsTest, TheItemCarriesTheActionOfItsComparison) {
  struct Row {
    int comparison;
    const wchar_t* action;
  };
  for (const Row& row : {Row{1, L"upgrade"}, Row{0, L"rewrite"}, Row{-1, L"downgrade"}}) {
    const FirmwareItem item = MakeFirmwareItem(L"Firmware", L"2.0", L"1.0", row.comparison, L"90");
    EXPECT_EQ(item.type, L"Firmware");
    EXPECT_EQ(item.version, L"2.0");
    EXPECT_EQ(item.active_version, L"1.0");
    EXPECT_EQ(item.action, row.action);
    EXPECT_EQ(item.duration, L"90");
    EXPECT_EQ(item.shared, L"no");
    EXPECT_TRUE(item.firmware_id.empty());
    EXPECT_TRUE(item.message.empty());
  }
  EXPECT_EQ(MakeFirmwareItem(L"Boot BIOS ROM", L"", L"", 0, L"", L"").shared, L"");

  ReferenceDevice reference;
  reference.device_id = L"1077.2532";
  reference.model = L"QLE2562";
  const DiscoveredDevice device = MakeDevice(L"1077.2532.1077.015d", reference);
  EXPECT_EQ(device.device_id, L"1077.2532.1077.015d");
  EXPECT_EQ(device.product_id, L"QLE2562");
  EXPECT_TRUE(device.busnumber.empty());
  EXPECT_TRUE(device.funcnumber.empty());
  EXPECT_TRUE(device.fw_items.empty());
}

TEST(ToolRunnerTest, OneBlankJoinsTheCommandToTheRedirections) {
  EXPECT_EQ(WithOutputToLog("./tool /s"), "./tool /s " + kRedirections);
  EXPECT_EQ(WithOutputToLog("./kit.sh /sysfs  /update "), "./kit.sh /sysfs  /update " + kRedirections);
}

// ---- Flash runs, in the private /var ----

class FlashToolRun : public FreshWorkDir {
 protected:
  FlashTool Tool(bool log_redirections = false) {
    FlashTool tool;
    tool.path = "./tool";
    tool.command = "./tool /s";
    tool.make_runnable = "chmod 755 ./tool";
    tool.log_redirections = log_redirections;
    return tool;
  }

  // Runs the tool with the log's console echo captured.
  int Run(const FlashTool& tool, const ExitCodeTable& table) {
    CLog log;
    testing::internal::CaptureStdout();
    const int result = RunFlashTool(log, tool, table);
    console_ = testing::internal::GetCapturedStdout();
    return result;
  }

  FakeCommands commands_;
  std::string console_;
};

const ExitCodeTable kTable({{0, 0, 1, {"updated\n"}}, {1, 1, 3, {}}}, kToolCodeItself);

TEST_F(FlashToolRun, LogsRunsAndMapsTheToolsCode) {
  REQUIRE_PRIVATE_VAR();
  WriteFile("tool", "#!/bin/sh\n");
  struct Row {
    const char* name;
    int status;
    int result;
    std::string tail;  // logged after the command
  };
  const Row rows[] = {
      {"updated", FakeCommands::Exited(0), 1, "Flash Engine exit code: 0\nupdated\n"},
      {"nothing to do", FakeCommands::Exited(1), 3, "Flash Engine exit code: 1\n"},
      {"own code", FakeCommands::Exited(42), 42, "Flash Engine exit code: 42\n"},
      // A shell killed with the tool reads 0 in bits 8 to 15: never updated.
      {"killed", FakeCommands::Killed(SIGKILL), 137, "Flash Engine exit code: 137\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::remove(testsupport::kLogPath.c_str());
    commands_.commands.clear();
    commands_.statuses["./tool /s " + kRedirections] = row.status;
    EXPECT_EQ(Run(Tool(), kTable), row.result);
    EXPECT_EQ(commands_.commands,
              (std::vector<std::string>{"chmod 755 ./tool", "./tool /s " + kRedirections}));
    EXPECT_EQ(ReadFile(testsupport::kLogPath), "Executing flash engine: ./tool /s\n" + row.tail);
    EXPECT_EQ(console_, "Executing flash engine: ./tool /s\n" + row.tail);
  }
}

TEST_F(FlashToolRun, TheLoggedCommandShowsTheRedirectionsWhenTheToolAsksForIt) {
  REQUIRE_PRIVATE_VAR();
  EXPECT_EQ(Run(Tool(/*log_redirections=*/true), kTable), 1);
  EXPECT_EQ(ReadFile(testsupport::kLogPath),
            "Executing flash engine: ./tool /s " + kRedirections +
                "\nFlash Engine exit code: 0\nupdated\n");
}

TEST_F(FlashToolRun, NoShellReadsAs255) {
  REQUIRE_PRIVATE_VAR();
  commands_.start_fails = true;
  EXPECT_EQ(Run(Tool(), kTable), 255);
  EXPECT_EQ(ReadFile(testsupport::kLogPath),
            "Executing flash engine: ./tool /s\nFlash Engine exit code: 255\n");
}

TEST_F(FlashToolRun, ABlankToolFileIsNotRunAndReadsAsMissing) {
  REQUIRE_PRIVATE_VAR();
  // Empty, blank lines only, or blanks and NUL bytes: each would run as an
  // empty script and exit 0.
  for (const std::string& content :
       {std::string(), std::string("\n\n\n"), std::string(" \t\r\n\v\f  \n"),
        std::string("  \n\0", 4), std::string(3, '\0'), std::string("\0\n\0 \t\0\n", 7)}) {
    SCOPED_TRACE(::testing::PrintToString(content));
    commands_.commands.clear();
    (void)unlink(testsupport::kLogPath.c_str());
    WriteFile("tool", content);
    EXPECT_EQ(Run(Tool(), kTable), kToolExitNotFound);
    // Made executable as always, but never run.
    EXPECT_EQ(commands_.commands, (std::vector<std::string>{"chmod 755 ./tool"}));
    EXPECT_EQ(ReadFile(testsupport::kLogPath),
              "Executing flash engine: ./tool /s\nFlash Engine exit code: 127\n");
  }

  // A shell pattern names its first match, as the shell runs that one.
  ASSERT_EQ(mkdir("kit-a", 0755), 0);
  ASSERT_EQ(mkdir("kit-b", 0755), 0);
  WriteFile("kit-a/run.sh", "\n");
  WriteFile("kit-b/run.sh", "#!/bin/sh\n");
  EXPECT_TRUE(IsBlankTool("./kit*/run.sh"));
  EXPECT_FALSE(IsBlankTool("./kit-b/run.sh"));
  // One byte that is no blank nor NUL, however far in, makes it a tool.
  WriteFile("late", std::string(100000, '\n') + "x");
  EXPECT_FALSE(IsBlankTool("./late"));
  WriteFile("nul", std::string("\n\0\0 ", 4) + "x");
  EXPECT_FALSE(IsBlankTool("./nul"));
  EXPECT_FALSE(IsBlankTool("./missing"));  // the shell's own 127 then
  EXPECT_FALSE(IsBlankTool("."));          // not a regular file
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  EXPECT_FALSE(IsBlankTool("./pipe"));  // never waited on
}

TEST_F(FlashToolRun, ALogThatCannotBeAppendedToLeavesTheToolsOutputOnTheConsole) {
  REQUIRE_PRIVATE_VAR();
  // A directory where the log file should be: no one can append to it, and
  // the shell would refuse the redirections without starting the tool.
  (void)mkdir(testsupport::kLogDirectory.c_str(), 0755);
  ASSERT_EQ(mkdir(testsupport::kLogPath.c_str(), 0755), 0);
  struct RemoveLogDirectory {
    ~RemoveLogDirectory() { (void)rmdir(testsupport::kLogPath.c_str()); }
  } remove_log_directory;
  commands_.statuses["./tool /s"] = FakeCommands::Exited(0);
  EXPECT_EQ(Run(Tool(/*log_redirections=*/true), kTable), 1);
  EXPECT_EQ(commands_.commands, (std::vector<std::string>{"chmod 755 ./tool", "./tool /s"}));
  const std::string error = "ERROR : Unable to write to log file\n";
  EXPECT_EQ(console_, "Executing flash engine: " + error + "./tool /s" + error + "\n" + error +
                          error + "Flash Engine exit code: " + error + "0" + error + "\n" +
                          error + "updated\n" + error);
}

}  // namespace
