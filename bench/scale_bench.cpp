// Scale benchmark of one whole run on the simulated machine: 64 adapters,
// a catalogue of 10,000 devices, an inventory of 320 lines. A plain timed
// program, run by hand through scripts/bench-scale.sh, which lays the
// machine out and starts this program inside a private mount namespace
// with the working directory holding reference.xml and the update tool.
//
// The split: the program calls the framework's steps one by one on a
// component of its own, in the order of a run, and times each:
//   catalogue      LoadReferences (libxml2 parse and walk)
//   enumeration    the HBA API libraries loaded, adapters counted, opened,
//                  their attributes, ports and PCI locations read
//   sysfs          the PCI-id lookup of every adapter (shell pipelines)
//   tool           the inventory command "./orvikqlafwupdate /q"
//   inventory      reading the tool's output
//   matching       key, catalogue lookup, active version and comparison of
//                  every adapter
//   report         the self-discovery report written
//   flash          the flash command run with its output into the log
// The product's code is called as it is; nothing in it is timed from
// inside. The adapter records the matching needs are collected once more
// through the adapter list, untimed, exactly as a run collects them. The
// catalogue step includes the allocator's deferred work on what the load
// freed (see LoadCatalogue).
//
// Last, and the figure the goal is judged on: the binary itself runs whole,
// with /d and with a flash, each time in a fresh process, the first round
// included. Its own processor time (user and system, of its one thread, not
// of the shell commands and tools it waits for) is read from the kernel's
// account of the exited process before it is reaped; the time of the
// commands it ran is the rest of what wait4 reports for it.
//
// Usage: scale_bench BINARY [REPETITIONS [BASELINE]]; every figure is the
// median of the repetitions, in milliseconds. With BASELINE (another build
// of the binary) the whole runs of both alternate, side by side on the same
// machine. The exit status says whether the binary's own processor time of
// a whole run stayed below its goal.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "component/TextHelpers.h"
#include "component/vendors/QLogicComp.h"
#include "hba/FcHbaAdapter.h"
#include "hba/FcHbaMRA.h"
#include "hba/SysfsPciLookup.h"
#include "sim/machines/OnMachine.h"

namespace {

// Repetitions when none is given: enough for a stable median of steps that
// take milliseconds.
constexpr int kDefaultRepetitions = 5;
// The goal for the processor time of a whole run's own work (everything but
// the shell commands and tools it waits for), in milliseconds.
constexpr double kOwnWorkGoalMs = 50.0;
// A request large enough that glibc's malloc first consolidates the small
// blocks freed before it (its "large bin" range starts at 1 KiB).
constexpr std::size_t kConsolidatingRequest = 4096;
const char* const kInventoryCommand = "./orvikqlafwupdate /q";

// One measurement of a step: the time that passed, and the processor time
// of this process's own thread (without the shell commands it waits for).
// On a machine busy with other work the first grows with the load, the
// second far less; on an idle machine the two agree for the steps done in
// the process.
struct Sample {
  double wall_ms;
  double cpu_ms;
};

double CpuMs() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

Sample Time(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuMs();
  step();
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count(),
          CpuMs() - cpu_start};
}

// The medians of the wall and processor times of a step's samples.
Sample Median(const std::vector<Sample>& samples) {
  std::vector<double> wall, cpu;
  for (const Sample& s : samples) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The run's steps, one by one, on the QLogic component.
class ScaleRun : public QLogicComp::CComponent {
 public:
  ScaleRun() {
    log.SetQuiet(true);
    silent = true;
  }

  // The load, and the allocator's deferred work on the blocks the load
  // freed: glibc merges freed small blocks only at a later large request,
  // which in a run falls on the next step (the log's next write).
  bool LoadCatalogue() {
    const bool loaded = catalogue.LoadReferences();
    std::free(std::malloc(kConsolidatingRequest));
    return loaded;
  }
  std::size_t CatalogueSize() const { return catalogue.devices.size(); }

  // The adapters as the enumerator hands them out, kept for the lookups.
  std::size_t Enumerate() {
    FcHbaMRA enumerator;
    HBA_UINT32 status = kFcHbaGetOk;
    for (FcHbaAdapter* adapter = enumerator.GetFirstAdapter(&status); adapter != nullptr;
         adapter = enumerator.GetNextAdapter(adapter, &status)) {
      enumerated_.emplace_back(adapter);
    }
    return enumerated_.size();
  }

  std::size_t LookUpSysfs() {
    std::size_t known = 0;
    for (const auto& adapter : enumerated_) {
      const std::uint32_t word = adapter->GetSubsystemIds();
      const std::string ids = LookupPciIdsInSysfs(
          adapter->GetPciSegment(), adapter->GetPciBus(), adapter->GetPciFunction(),
          static_cast<std::uint16_t>(word & 0xFFFF), static_cast<std::uint16_t>(word >> 16));
      if (ids != kPciIdsUnknown) ++known;
    }
    return known;
  }

  // Releasing the adapters unloads the libraries; then the records a run
  // works on are collected as a run collects them.
  void CollectRecords() {
    enumerated_.clear();
    adapters.Collect();
  }

  std::size_t Match(const QLogicComp::Inventory& inventory) {
    std::size_t matched = 0;
    for (std::size_t index = 0; index < adapters.Records.size(); ++index) {
      const int found = FindReferenceDevice(GetAdapterDeviceId(static_cast<int>(index)));
      if (found < 0) continue;
      const std::wstring active =
          QLogicComp::ActiveVersion(inventory, adapters.Records[index]->PortWWN);
      if (CompareVersions(catalogue.devices[static_cast<std::size_t>(found)].boot, active) > 0) {
        ++matched;
      }
    }
    return matched;
  }

  // The device list the report and the flash decision are made from.
  void BuildDevices() { BuildDeviceList(); }
  std::size_t DeviceCount() const { return discovery_info.devices.size(); }

  bool WriteReport(const std::string& path) {
    discovery_path = path;
    return WriteDiscoveryXml();
  }

  int RunFlash() { return Flash(); }

 private:
  std::vector<std::unique_ptr<FcHbaAdapter>> enumerated_;
};

struct Split {
  std::vector<Sample> catalogue, enumeration, sysfs, tool, inventory, matching, report, flash;
};

void Row(const char* step, const std::vector<Sample>& samples, const char* what) {
  const Sample m = Median(samples);
  std::printf("| %s | %.2f | %.2f | %s |\n", step, m.wall_ms, m.cpu_ms, what);
}

// One whole run of a binary in a fresh process, its output discarded.
struct WholeRun {
  int exit_code = -1;
  double wall_ms = 0;
  double own_cpu_ms = 0;       // the process's own processor time
  double commands_cpu_ms = 0;  // of the commands and tools it ran and waited for
};

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// The processor time of an exited, not yet reaped, single-threaded process:
// the scheduler's account in nanoseconds (/proc/PID/schedstat), else user
// plus system time in clock ticks (/proc/PID/stat), which is far coarser.
double ExitedProcessCpuMs(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long on_cpu_ns = 0;
  if (schedstat >> on_cpu_ns) return static_cast<double>(on_cpu_ns) / 1e6;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t after_name = line.rfind(')');
  if (after_name == std::string::npos) return -1;
  std::istringstream fields(line.substr(after_name + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  // Fields 3 to 13, then utime (14) and stime (15).
  for (int i = 3; i <= 13; ++i) fields >> field;
  fields >> user >> system;
  return static_cast<double>(user + system) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

WholeRun RunWhole(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> words = {binary};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  WholeRun run;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  siginfo_t exited;
  std::memset(&exited, 0, sizeof exited);
  waitid(P_PID, static_cast<id_t>(pid), &exited, WEXITED | WNOWAIT);
  run.wall_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.own_cpu_ms = ExitedProcessCpuMs(pid);
  int status = 0;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.commands_cpu_ms = Ms(usage.ru_utime) + Ms(usage.ru_stime) - run.own_cpu_ms;
  return run;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The whole runs of one binary, in the order they ran.
struct WholeRuns {
  std::vector<WholeRun> discovery, flash;
};

void WholeRow(const char* label, const char* kind, const std::vector<WholeRun>& runs) {
  std::vector<double> wall, own, commands;
  for (const WholeRun& r : runs) {
    wall.push_back(r.wall_ms);
    own.push_back(r.own_cpu_ms);
    commands.push_back(r.commands_cpu_ms);
  }
  std::printf("| %s, %s (exit %d) | %.2f | %.2f | %.2f | %.2f |\n", label, kind,
              runs.front().exit_code, MedianOf(wall), MedianOf(own), own.front(),
              MedianOf(commands));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BINARY [REPETITIONS [BASELINE]]\n", argv[0]);
    return 2;
  }
  // The steps below run the component in this process, and its log is the
  // fixed path under /var: only on the machine that bench-scale.sh lays out.
  std::string why;
  if (!simmachine::OnSimulatedMachine(&why)) {
    std::fprintf(stderr, "%s refuses to run: %s\n", argv[0], why.c_str());
    return 2;
  }
  const std::string binary = argv[1];
  const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRepetitions;

  Split split;
  std::size_t devices = 0, adapters = 0, located = 0, lines = 0, matched = 0, reported = 0;
  for (int round = 0; round < repetitions; ++round) {
    ScaleRun run;
    bool loaded = false;
    split.catalogue.push_back(Time([&] { loaded = run.LoadCatalogue(); }));
    if (!loaded) {
      std::fprintf(stderr, "reference.xml could not be loaded\n");
      return 1;
    }
    devices = run.CatalogueSize();
    split.enumeration.push_back(Time([&] { adapters = run.Enumerate(); }));
    split.sysfs.push_back(Time([&] { located = run.LookUpSysfs(); }));
    run.CollectRecords();

    std::string output;
    split.tool.push_back(Time([&] { output = RunCommand(kInventoryCommand); }));
    lines = SplitLines(output).size();
    QLogicComp::Inventory inventory;
    split.inventory.push_back(Time([&] { inventory = QLogicComp::ReadInventory(output); }));
    split.matching.push_back(Time([&] { matched = run.Match(inventory); }));

    run.BuildDevices();
    reported = run.DeviceCount();
    split.report.push_back(Time([&] { run.WriteReport("scale-report.xml"); }));
    split.flash.push_back(Time([&] { run.RunFlash(); }));
  }

  // Whole runs, each in a fresh process; with a baseline the two binaries
  // alternate, so that both meet the same load.
  std::vector<std::string> binaries = {binary};
  if (argc > 3) binaries.push_back(argv[3]);
  std::vector<WholeRuns> whole(binaries.size());
  for (int round = 0; round < repetitions; ++round) {
    for (std::size_t b = 0; b < binaries.size(); ++b) {
      whole[b].discovery.push_back(RunWhole(binaries[b], {"/s", "/d", "scale-report.xml"}));
      whole[b].flash.push_back(RunWhole(binaries[b], {"/s"}));
    }
  }

  Sample own = {0, 0};
  for (const auto* step :
       {&split.catalogue, &split.enumeration, &split.inventory, &split.matching, &split.report}) {
    own.wall_ms += Median(*step).wall_ms;
    own.cpu_ms += Median(*step).cpu_ms;
  }
  std::printf("machine: %zu adapters (%zu located in sysfs), %zu catalogue devices, "
              "%zu inventory lines; %zu upgrades pending, %zu devices reported\n",
              adapters, located, devices, lines, matched, reported);
  std::printf("median of %d runs, milliseconds\n\n", repetitions);
  std::printf("The steps, called one by one in this process:\n\n");
  std::printf("| step | wall ms | CPU ms | |\n|---|--:|--:|---|\n");
  Row("catalogue loading", split.catalogue, "own work");
  Row("enumeration through the HBA API", split.enumeration, "own work");
  Row("sysfs lookups", split.sysfs, "shell pipelines");
  Row("inventory tool", split.tool, "vendor tool");
  Row("inventory reading", split.inventory, "own work");
  Row("matching", split.matching, "own work");
  Row("report", split.report, "own work");
  Row("flash", split.flash, "vendor tool");
  std::printf("| **own work of the steps** | **%.2f** | **%.2f** | |\n", own.wall_ms, own.cpu_ms);

  std::printf("\nWhole runs of the binary, each a fresh process (own CPU: the process's\n"
              "own work, shell pipelines popen starts included up to their start;\n"
              "commands: the CPU of the commands and tools it waited for):\n\n");
  std::printf("| run | wall ms | own CPU ms | own CPU ms, first run | commands CPU ms |\n"
              "|---|--:|--:|--:|--:|\n");
  for (std::size_t b = 0; b < binaries.size(); ++b) {
    const char* label = b == 0 ? "binary" : "baseline";
    WholeRow(label, "/d", whole[b].discovery);
    WholeRow(label, "flash", whole[b].flash);
  }
  std::vector<double> discovery_own, flash_own;
  for (const WholeRun& r : whole[0].discovery) discovery_own.push_back(r.own_cpu_ms);
  for (const WholeRun& r : whole[0].flash) flash_own.push_back(r.own_cpu_ms);
  const double worst = std::max(MedianOf(discovery_own), MedianOf(flash_own));
  std::printf("\nown CPU of a whole run (median, the larger of the two): %.2f ms, goal below %.0f\n",
              worst, kOwnWorkGoalMs);
  return worst < kOwnWorkGoalMs ? 0 : 1;
}
