#include "component/vendors/BrocadeComp.h"

#include <sys/utsname.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "component/FirmwareItems.h"
#include "component/LineMatcher.h"
#include "component/TextHelpers.h"
#include "component/ToolRunner.h"

namespace BrocadeComp {

// ---- The tool's named facts ----

// The boot-code update tool, run on the boot image of the working directory.
const char* const kToolPath = "./bcu_bootupdate";
const char* const kFlashCommand = "./bcu_bootupdate boot --update bfa_boot_fw -a";
// Executable for its owner, readable and executable for the rest: a tool
// root runs must not be writable by anyone else.
const char* const kChmodCommand = "chmod 755 ./bcu_bootupdate";

// The greedy leading ".*" makes group 1 the last four-number run: its first
// number keeps only its last digit.
const wchar_t* const kVersionPattern = L".*(\\d+\\.\\d+\\.\\d+\\.\\d+).*";
// A kernel release must begin with kernel, major and minor number.
const wchar_t* const kKernelReleasePattern = L"(\\d+\\.\\d+\\.\\d+).*";

const wchar_t* const kItemBootBios = L"Boot BIOS ROM";

namespace {

// The first kernel release whose driver stack the tool supports: 2.6.32.
constexpr uint64_t kMinKernel = 2;
constexpr uint64_t kMinMajor = 6;
constexpr uint64_t kMinMinor = 32;

}  // namespace

const ExitCodeTable& FlashExitCodes() {
  static const ExitCodeTable table({{0, 0, kExitUpdated, {}}}, kExitFailure);
  return table;
}

std::wstring CComponent::NormalizeVersion(const std::wstring& version) {
  std::wstring number;
  return WideLineMatcher(kVersionPattern).MatchGroup1(version, &number) ? number : version;
}

void CComponent::BuildDeviceList() {
  for (size_t i = 0; i < adapters.Records.size(); ++i) {
    const std::wstring key = GetAdapterDeviceId(static_cast<int>(i));
    const int index = FindReferenceDevice(key);
    if (index < 0) continue;  // not a supported adapter
    const ReferenceDevice& reference = catalogue.devices[static_cast<size_t>(index)];

    const std::wstring active = NormalizeVersion(ToWide(adapters.Records[i]->OptionROMVersion));
    DiscoveredDevice device = MakeDevice(key, reference);  // the adapter's own key
    device.fw_items.push_back(MakeFirmwareItem(kItemBootBios, reference.bios, active,
                                               CompareVersions(reference.bios, active),
                                               reference.duration));
    discovery_info.devices.push_back(device);
  }
}

int CComponent::Flash() {
  FlashTool tool;
  tool.path = kToolPath;
  tool.command = kFlashCommand;
  tool.make_runnable = kChmodCommand;
  return RunFlashTool(log, tool, FlashExitCodes());
}

bool CComponent::IsKernelSupported() {
  struct utsname names;
  if (uname(&names) != 0) {
    log << "Failed to read kernel version.\n";
    return false;
  }
  return IsKernelReleaseSupported(names.release);
}

bool CComponent::IsKernelReleaseSupported(const char* release) {
  std::wstring numbers;
  uint64_t kernel = 0;
  uint64_t major = 0;
  uint64_t minor = 0;
  bool readable = WideLineMatcher(kKernelReleasePattern).MatchGroup1(ToWide(release), &numbers);
  if (readable) {
    std::wistringstream in(numbers);
    wchar_t dot;
    in >> kernel >> dot >> major >> dot >> minor;
    // A number beyond 64 bits fails the stream: such a release is not one
    // this component can judge.
    readable = !in.fail();
  }
  if (!readable) {
    log << "uname -r: " << release << " is not in a proper format.\n";
    return false;
  }

  // Written as decimal text: a number may exceed what the log's integer
  // item holds.
  log << "Kernel : " << std::to_string(kernel) << "  " << "major : " << std::to_string(major)
      << "  " << "minor : " << std::to_string(minor) << "\n";
  if (kernel != kMinKernel) return kernel > kMinKernel;
  if (major != kMinMajor) return major > kMinMajor;
  return minor >= kMinMinor;
}

}  // namespace BrocadeComp
