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
// through the adapter list, untimed, exactly as a run collects them.
// Last, the binary itself runs whole, with /d and with a flash, from start
// to exit code.
//
// Usage: scale_bench BINARY [REPETITIONS]; every figure is the median of
// the repetitions, in milliseconds, as wall time and as this process's
// processor time (see Sample). The exit status says whether the component's
// own work stayed below its goal in processor time.

#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace {

// Repetitions when none is given: enough for a stable median of steps that
// take milliseconds.
constexpr int kDefaultRepetitions = 5;
// The goal for the component's own work (everything but the shell
// commands), in milliseconds.
constexpr double kOwnWorkGoalMs = 50.0;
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

  bool LoadCatalogue() { return catalogue.LoadReferences(); }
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

int RunBinary(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BINARY [REPETITIONS]\n", argv[0]);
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

  std::vector<Sample> whole_discovery, whole_flash;
  int discovery_code = 0, flash_code = 0;
  for (int round = 0; round < repetitions; ++round) {
    whole_discovery.push_back(
        Time([&] { discovery_code = RunBinary("'" + binary + "' /s /d scale-report.xml"); }));
    whole_flash.push_back(Time([&] { flash_code = RunBinary("'" + binary + "' /s"); }));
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
  std::printf("| step | wall ms | CPU ms | |\n|---|--:|--:|---|\n");
  Row("catalogue loading", split.catalogue, "own work");
  Row("enumeration through the HBA API", split.enumeration, "own work");
  Row("sysfs lookups", split.sysfs, "shell pipelines");
  Row("inventory tool", split.tool, "vendor tool");
  Row("inventory reading", split.inventory, "own work");
  Row("matching", split.matching, "own work");
  Row("report", split.report, "own work");
  Row("flash", split.flash, "vendor tool");
  std::printf("| **own work in all** | **%.2f** | **%.2f** | goal below %.0f |\n", own.wall_ms,
              own.cpu_ms, kOwnWorkGoalMs);
  std::printf("| whole run, /d (exit %d) | %.2f | | start to exit code |\n", discovery_code,
              Median(whole_discovery).wall_ms);
  std::printf("| whole run, flash (exit %d) | %.2f | | start to exit code |\n", flash_code,
              Median(whole_flash).wall_ms);
  return own.cpu_ms < kOwnWorkGoalMs ? 0 : 1;
}
