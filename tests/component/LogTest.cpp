// The component log: items appended as given, echoed unless quiet, one line
// built from several writes, and the error line when the file cannot be
// written.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "component/CLog.h"
#include "tests/support/Namespace.h"
#include "tests/support/RunTexts.h"

using testsupport::ReadFile;

namespace {

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRIVATE_VAR();
    (void)std::system(("rm -rf " + testsupport::kLogDirectory).c_str());
  }
};

TEST_F(LogTest, ConstructionCreatesDirectoryAndFile) {
  CLog log;
  struct stat info;
  ASSERT_EQ(stat(testsupport::kLogPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

TEST_F(LogTest, ItemsAreAppendedAndEchoedUnchanged) {
  CLog log;
  testing::internal::CaptureStdout();
  log << "Loading references..." << std::string("done.\n");
  log << "Flash complete [" << -1 << "]\n" << 7 << L"wide\n";
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string expected =
      "Loading references...done.\nFlash complete [-1]\n7wide\n";
  EXPECT_EQ(ReadFile(testsupport::kLogPath), expected);
  EXPECT_EQ(console, expected);
}

TEST_F(LogTest, QuietKeepsTheConsoleEmptyAndTheFileFull) {
  CLog log;
  log.SetQuiet(true);
  testing::internal::CaptureStdout();
  log << "a" << L"b" << 3 << "\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ReadFile(testsupport::kLogPath), "ab3\n");
}

// A wide item reaches the file as the very bytes the console shows, also
// when it holds characters outside ASCII, which the C library's default
// locale cannot convert: the conversion stops there, the run goes on, and
// the next items still reach the file.
TEST_F(LogTest, WideItemsOutsideAsciiReachTheFileAsTheConsoleShowsThem) {
  const std::wstring rows[] = {
      L"caf\u00e9 au lait\n",  // a Latin letter
      L"\u4e2d\u6587\n",        // nothing convertible at all
      L"tab\there\u00ff\n",     // the highest one-byte value
      L"mixed \U0001F600 end\n",
  };
  CLog log;
  for (const std::wstring& item : rows) {
    std::remove(testsupport::kLogPath.c_str());
    testing::internal::CaptureStdout();
    log << item << "after\n";
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(testsupport::kLogPath), console);
    EXPECT_EQ(console.substr(console.size() - 6), "after\n");
    EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
  }
  // An ASCII prefix stands as it was given.
  std::remove(testsupport::kLogPath.c_str());
  log.SetQuiet(true);
  log << L"caf\u00e9\n";
  EXPECT_EQ(ReadFile(testsupport::kLogPath).substr(0, 3), "caf");
}

TEST_F(LogTest, AppendsToWhatEarlierLogsLeft) {
  { CLog first; first << "one\n"; }
  { CLog second; second << "two\n"; }
  EXPECT_EQ(ReadFile(testsupport::kLogPath), "one\ntwo\n");
}

TEST_F(LogTest, UnwritableFilePrintsTheErrorLineEvenWhenQuiet) {
  CLog log;
  // A directory in place of the file: every open for appending fails.
  ASSERT_EQ(std::system(
                ("rm -f " + testsupport::kLogPath + " && mkdir " + testsupport::kLogPath).c_str()),
            0);
  const std::string error = "ERROR : Unable to write to log file\n";
  for (bool quiet : {false, true}) {
    log.SetQuiet(quiet);
    testing::internal::CaptureStdout();
    log << "text" << L"wide" << 5;
    const std::string echo = quiet ? "" : "text";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              echo + error + (quiet ? "" : "wide") + error +
                  (quiet ? "" : "5") + error);
  }
}

}  // namespace
