// The report save while something else happens at the same time, end to
// end: another user swaps a directory of the report's path for a link to a
// directory only root may write while root saves again and again; the
// report's name in a shared directory keeps becoming a second name of
// root's file and going away; a TERM
// arrives in the middle of the save. Neither leaves a file anywhere but at
// the report.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/FaultMachine.h"
#include "tests/support/Namespace.h"

using faulttest::FaultMachine;

namespace {

// Runs `script` with /bin/sh on the machine, as root, in the work directory.
testsupport::RunResult RunScript(FaultMachine& machine, const std::string& script) {
  testsupport::RunOptions options;
  options.program = "/bin/sh";
  return machine.box().Run({"-c", script}, options);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Starts `attacker` (a command line that runs until the file "stop" exists,
// its output going to the work file `counted`), saves to `path` 150 times
// as root meanwhile, then stops the attacker. Writes the number of saves
// that did not end with exit code 3 to the work file "other-statuses".
testsupport::RunResult SaveWhileAttacked(FaultMachine& machine, const std::string& attacker,
                                         const std::string& counted, const std::string& path) {
  return RunScript(machine, attacker + " > " + counted +
                                " &\n"
                                "attacker=$!\n"
                                "runs=0; others=0\n"
                                "while [ $runs -lt 150 ]; do\n"
                                "  timeout 10 " +
                                Quoted(testsupport::ComponentBinary()) + " /s /d " + path +
                                " > /dev/null 2>&1\n"
                                "  [ $? -eq 3 ] || others=$((others + 1))\n"
                                "  runs=$((runs + 1))\n"
                                "done\n"
                                "touch stop\n"
                                "wait $attacker\n"
                                "echo $others > other-statuses\n");
}

// The attacker (user 65534) owns the directory "attacker" with the report's
// directory "userdir" in it, and a link "swap" beside it to "rootonly"
// (mode 700, root's). While root saves to attacker/userdir/report.xml 150
// times, the attacker exchanges the two names as fast as it can, so that
// every step of every save may meet either. Nothing may ever be created or
// given away in the root-only directory: the link is the attacker's, so the
// save never goes through it.
TEST(ReportSaveRaceE2e, SwappedDirectoryNeverLeadsIntoARootOnlyDirectory) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  ASSERT_EQ(std::system(("cd '" + work +
                         "' && mkdir -m 700 rootonly && mkdir -p attacker/userdir && "
                         "cp report.xml attacker/userdir/ && chown -R 65534:65534 attacker && "
                         "setpriv --reuid=65534 --regid=65534 --clear-groups "
                         "ln -s ../rootonly attacker/swap")
                            .c_str()),
            0);
  const testsupport::RunResult r = SaveWhileAttacked(
      machine,
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + Quoted(REPORT_PATH_HELPER) +
          " exchange attacker/userdir attacker/swap stop",
      "exchanges", "attacker/userdir/report.xml");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_EQ(
      std::system(("ls -A '" + work + "/rootonly' > '" + work + "/rootonly-listing'").c_str()), 0);

  EXPECT_GT(std::atol(machine.box().ReadWorkFile("exchanges").c_str()), 0);
  EXPECT_EQ(machine.box().ReadWorkFile("other-statuses"), "0\n");  // every run ended with 3
  EXPECT_EQ(machine.box().ReadWorkFile("rootonly-listing"), "");
}

// The attacker's directory "attacker" (user 65534's) holds the report's
// name, which keeps turning into a second name of root's file "secret" in a
// root-only directory and back into nothing, while root saves to
// attacker/report.xml 150 times: the file may show one name at the instant
// the save looks and two at the instant it opens, or the other way round.
// The secret is never written. Root makes and removes the name in the
// attacker's place: this machine protects hard links, so user 65534 may not
// link root's file (elsewhere it may).
TEST(ReportSaveRaceE2e, SecondNameThatComesAndGoesIsNeverWritten) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  const std::string work = machine.box().WorkDir();
  ASSERT_EQ(std::system(("cd '" + work +
                         "' && mkdir -m 700 rootonly && echo secret > rootonly/secret && "
                         "mkdir attacker && chown 65534:65534 attacker")
                            .c_str()),
            0);
  const testsupport::RunResult r = SaveWhileAttacked(
      machine, Quoted(REPORT_PATH_HELPER) + " toggle-link rootonly/secret attacker/report.xml stop",
      "toggles", "attacker/report.xml");
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  EXPECT_GT(std::atol(machine.box().ReadWorkFile("toggles").c_str()), 0);
  EXPECT_EQ(machine.box().ReadWorkFile("other-statuses"), "0\n");  // every run ended with 3
  EXPECT_EQ(machine.box().ReadWorkFile("rootonly/secret"), "secret\n");
}

// A TERM in the middle of the save, sent right after (or a little after)
// the save first changes the report's directory, to a save over an earlier
// report and to a new one, 20 times: the directory never holds anything
// but the report.
TEST(ReportSaveRaceE2e, TermDuringTheSaveLeavesNothingButTheReport) {
  REQUIRE_SANDBOX();
  FaultMachine machine;
  machine.Build();
  const std::string script =
      "mkdir out && cp report.xml out/\n"
      "run=0\n"
      "for delay in 0 0 0 0 0 0 0 0 0 0 20 50 100 200 300 500 700 1000 1500 2000; do\n"
      "  run=$((run + 1))\n"
      "  [ $((run % 2)) -eq 0 ] || rm -f out/report.xml\n"
      "  " +
      Quoted(REPORT_PATH_HELPER) + " term-at-change out $delay " +
      Quoted(testsupport::ComponentBinary()) +
      " /s /d out/report.xml >> signals\n"
      "  echo $(ls -A out) >> out-listing\n"
      "done\n";
  const testsupport::RunResult r = RunScript(machine, script);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  std::string every_run;
  for (int i = 0; i < 20; ++i) every_run += "report.xml\n";  // one line a run
  EXPECT_EQ(machine.box().ReadWorkFile("out-listing"), every_run);
  // Every save changed the directory and was sent the signal at once;
  // whether it lands before the program ends is up to the scheduler, which
  // is why there are 20 runs.
  std::string every_signal;
  for (int i = 0; i < 20; ++i) every_signal += "TERM\n";
  EXPECT_EQ(machine.box().ReadWorkFile("signals"), every_signal);
}

}  // namespace
