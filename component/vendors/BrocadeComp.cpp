#include "component/vendors/BrocadeComp.h"

#include <sys/utsname.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "component/TextHelpers.h"
#include "component/ToolExitCode.h"
#include "regex/UPattern.h"

namespace BrocadeComp {

// ---- The tool's named facts ----

// The boot-code update tool, run on the boot image of the working directory.
const char* const kFlashCommand = "./bcu_bootupdate boot --update bfa_boot_fw -a";
const char* const kChmodCommand = "chmod 777 ./bcu_bootupdate";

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

// Group 1 of a whole-text match of `pattern` on `text`; false when it does not
// match.
bool MatchGroup1(const wchar_t* pattern, const std::wstring& text, std::wstring* group) {
  std::unique_ptr<UPattern> compiled(UPattern::compile(pattern, UPattern::DotAll));
  if (!compiled) return false;
  std::unique_ptr<UMatcher> matcher(compiled->createMatcher(text));
  if (!matcher->matches()) return false;
  *group = matcher->group(1);
  return true;
}

}  // namespace

int MapFlashExitCode(int exit_code) {
  return exit_code == 0 ? kExitUpdated : kExitFailure;
}

std::wstring CComponent::NormalizeVersion(const std::wstring& version) {
  std::wstring number;
  return MatchGroup1(kVersionPattern, version, &number) ? number : version;
}

void CComponent::BuildDeviceList() {
  for (size_t i = 0; i < adapters.Records.size(); ++i) {
    const std::wstring key = GetAdapterDeviceId(static_cast<int>(i));
    const int index = FindReferenceDevice(key);
    if (index < 0) continue;  // not a supported adapter
    const ReferenceDevice& reference = catalogue.devices[static_cast<size_t>(index)];

    DiscoveredDevice device;
    device.device_id = key;  // the adapter's own key, in its letter case
    device.product_id = reference.model;

    FirmwareItem item;
    item.type = kItemBootBios;
    item.version = reference.bios;
    item.active_version = NormalizeVersion(ToWide(adapters.Records[i]->OptionROMVersion));
    item.action = ActionForComparison(CompareVersions(item.version, item.active_version));
    item.duration = reference.duration;
    item.shared = kItemSharedNo;
    device.fw_items.push_back(item);
    discovery_info.devices.push_back(device);
  }
}

int CComponent::Flash() {
  log << "Executing flash engine: " << kFlashCommand << "\n";
  const std::string command = std::string(kFlashCommand) + " " + kToolOutputToLog;
  (void)std::system(kChmodCommand);  // a missing tool shows in the status
  const int exit_code = ToolExitCode(std::system(command.c_str()));
  log << "Flash Engine exit code: " << exit_code << "\n";
  return MapFlashExitCode(exit_code);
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
  bool readable = MatchGroup1(kKernelReleasePattern, ToWide(release), &numbers);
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
