#include "component/vendors/EmulexComp.h"

#include <cstdlib>
#include <memory>

#include "component/TextHelpers.h"
#include "component/ToolExitCode.h"
#include "regex/Pattern.h"

namespace EmulexComp {

// ---- The kit's named facts ----

// Unpacks the kit into the current working directory; -o overwrites an
// earlier copy without asking. The shell resolves the archive's name.
const char* const kUnpackCommand = "unzip -o elxflashStandalone*.zip";
const char* const kChmodCommand = "chmod 777 ./elxflashStandalone*/lx/elxflash.sh";
const char* const kInventoryCommand = "./elxflashStandalone*/lx/elxflash.sh /q /sysfs";
// The flash command is assembled from these pieces as they stand, so two
// blanks separate "/sysfs" from the option.
const char* const kFlashCommandHead = "./elxflashStandalone*/lx/elxflash.sh /sysfs ";
const char* const kFlashOptionForce = " /f ";
const char* const kFlashOptionUpdate = " /update ";

// One report line: model, device id, vendor id, subsystem id, subsystem
// vendor id, firmware text, boot code text. The whole line must match.
const char* const kInventoryLinePattern =
    "HBA=(.+),.*PCI ID=(\\w{1,4}),.*VID=(\\w{1,4}),.*SSID=(\\w{1,4}),"
    ".*SVID=(\\w{1,4}),.*Firmware=(.+),.*Boot Code=([\\w\\.]+).*";
// Number of capturing groups of the line pattern.
constexpr size_t kInventoryGroups = 7;

// The catalogue's ids have four hexadecimal digits per part.
constexpr size_t kIdWidth = 4;
// Older models report their versions behind a two-character prefix.
constexpr size_t kVersionPrefixLength = 2;

const wchar_t* const kFixedFirmwareVersion = L"11.2.254.11";

const wchar_t* const kItemFirmware = L"Firmware";
const wchar_t* const kItemBootBios = L"Boot BIOS ROM";

// Where the advice line sends the user for the adapters the kit passes over.
const char* const kSupportSite = "https://support.example.com/fchba";

namespace {

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> parts) {
  for (const char* part : parts) {
    if (Contains(text, part)) return true;
  }
  return false;
}

// Models that report their firmware version whole.
bool KeepsWholeFirmwareText(const std::string& model) {
  return ContainsAny(model, {"LPe160", "LPe320", "LPe310", "OCe"});
}

// Models that report their boot code version whole.
bool KeepsWholeBootText(const std::string& model) { return Contains(model, "OCe"); }

std::string CutVersionPrefix(const std::string& group) {
  if (group.size() < kVersionPrefixLength) return std::string();
  return group.substr(kVersionPrefixLength);
}

std::string AdviceLine() {
  return std::string(
             "For RX730LNK or TV2000G CNAs, please use the \"Firmware image for "
             "offline update\" (OneConnect ISO) tool available on ") +
         kSupportSite + "\n";
}

}  // namespace

// ---- Pure steps ----

bool ParseInventoryLine(const std::string& line, InventoryLine* out) {
  std::unique_ptr<Pattern> pattern(
      Pattern::compile(kInventoryLinePattern, Pattern::DotAll));
  if (!pattern) return false;
  std::unique_ptr<Matcher> matcher(pattern->createMatcher(line));
  if (!matcher->matches()) return false;
  const std::vector<std::string> groups = matcher->groups(false);
  if (groups.size() < kInventoryGroups) return false;
  out->model = groups[0];
  out->device_id = groups[1];
  out->vendor_id = groups[2];
  out->subsystem_id = groups[3];
  out->subsystem_vendor_id = groups[4];
  out->firmware = groups[5];
  out->boot_code = groups[6];
  return true;
}

std::string ActiveFirmwareText(const std::string& model, const std::string& group) {
  return KeepsWholeFirmwareText(model) ? group : CutVersionPrefix(group);
}

std::string ActiveBootText(const std::string& model, const std::string& group) {
  return KeepsWholeBootText(model) ? group : CutVersionPrefix(group);
}

bool HasFixedFirmwareVersion(const std::string& model) {
  return ContainsAny(model, {"LPe160", "LPe320", "LPe310"});
}

bool UsesSplitFirmwareComparison(const std::string& model) {
  return ContainsAny(model, {"LPe120", "LPe110"});
}

SplitVersion SplitAtFirstNonDigit(const std::wstring& version) {
  SplitVersion split;
  const size_t cut = version.find_first_not_of(L"0123456789");
  if (cut != std::wstring::npos) {
    split.head = version.substr(0, cut);
    split.tail = version.substr(cut + 1);
  }
  return split;
}

std::string FlashCommand(bool force) {
  return std::string(kFlashCommandHead) + (force ? kFlashOptionForce : kFlashOptionUpdate) +
         kToolOutputToLog;
}

FlashOutcome MapFlashExitCode(int exit_code) {
  // The kit's exit codes; 11 to 16 are its results when it passed over the
  // converged network adapters it cannot update, which always count as a
  // failure of the component, whatever happened to the rest.
  constexpr int kAllUpdated = 0;
  constexpr int kNoUpdatesNeeded = 1;
  constexpr int kFirstFailure = 2;
  constexpr int kLastFailure = 6;
  constexpr int kSkippedAllUpdated = 11;
  constexpr int kSkippedNoneNeeded = 12;
  constexpr int kSkippedAllFailed = 13;
  constexpr int kSkippedSomeFailed = 14;
  constexpr int kSkippedNoHardware = 15;
  constexpr int kSkippedNoneAvailable = 16;

  switch (exit_code) {
    case kAllUpdated:
      return {{"All updates were successful.  Reboot needed.\n"}, kExitUpdated};
    case kNoUpdatesNeeded:
      return {{"No operation performed.  No updates needed or discovery command executed.\n"},
              kExitNothingDone};
    case kSkippedAllUpdated:
      return {{"All updates were successful.  Skipped any RX730LNK or TV2000G CNAs.\n",
               AdviceLine()},
              kExitFailure};
    case kSkippedNoneNeeded:
      return {{"No updates needed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()},
              kExitFailure};
    case kSkippedAllFailed:
      return {{"All updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()},
              kExitFailure};
    case kSkippedSomeFailed:
      return {{"Some updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()},
              kExitFailure};
    case kSkippedNoHardware:
      return {{"No supported hardware found.  Skipped any RX730LNK or TV2000G CNAs.\n",
               AdviceLine()},
              kExitFailure};
    case kSkippedNoneAvailable:
      return {{"No updates available.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()},
              kExitFailure};
    default:
      break;
  }
  if (exit_code >= kFirstFailure && exit_code <= kLastFailure) {
    return {{"All updates failed.\n"}, kExitFailure};
  }
  // Every other code is the kit's own and passes through without a message.
  return {{}, exit_code};
}

// ---- The component ----

std::string CComponent::ZeroPadId(std::string id) {
  if (id.size() < kIdWidth) id.insert(0, kIdWidth - id.size(), '0');
  return id;
}

std::wstring CComponent::NormalizeVersion(const std::wstring& version) {
  return version.substr(0, version.find(L' '));
}

int CComponent::PrepareKit() {
  log << "Preparing the Emulex Kit...";
  (void)RunCommand(kUnpackCommand);  // its output is of no use
  log << "done\n";
  (void)std::system(kChmodCommand);  // a missing script shows in the inventory
  return 0;
}

bool CComponent::Discover() {
  if (PrepareKit() != 0) return false;

  const std::vector<std::string> lines = SplitLines(RunCommand(kInventoryCommand));
  for (const std::string& text : lines) {
    InventoryLine line;
    if (!ParseInventoryLine(text, &line)) continue;
    line.vendor_id = ZeroPadId(line.vendor_id);
    line.device_id = ZeroPadId(line.device_id);
    line.subsystem_vendor_id = ZeroPadId(line.subsystem_vendor_id);
    line.subsystem_id = ZeroPadId(line.subsystem_id);

    const std::string key = line.vendor_id + "." + line.device_id + "." +
                            line.subsystem_vendor_id + "." + line.subsystem_id;
    const std::wstring wide_key = ToWide(key.c_str());
    const int index = FindReferenceDevice(wide_key);
    if (index < 0) continue;  // not a supported adapter

    discovery_info.devices.push_back(
        BuildDevice(line, wide_key, catalogue.devices[static_cast<size_t>(index)]));
  }
  return true;
}

DiscoveredDevice CComponent::BuildDevice(const InventoryLine& line, const std::wstring& key,
                                         const ReferenceDevice& reference) {
  DiscoveredDevice device;
  device.device_id = key;  // in the report's letter case
  device.product_id = reference.model;

  FirmwareItem firmware;
  firmware.type = kItemFirmware;
  firmware.version = reference.firmware;
  firmware.active_version = ToWide(ActiveFirmwareText(line.model, line.firmware).c_str());
  if (HasFixedFirmwareVersion(line.model)) {
    firmware.version = kFixedFirmwareVersion;
  } else if (firmware.version.find(L'.') == std::wstring::npos) {
    // A catalogue version written without dots is compared with the active
    // version written the same way.
    std::wstring undotted;
    for (wchar_t c : firmware.active_version) {
      if (c != L'.') undotted.push_back(c);
    }
    firmware.active_version = undotted;
  }
  firmware.action =
      ActionForComparison(UsesSplitFirmwareComparison(line.model)
                     ? SplitCompare(firmware.version, firmware.active_version)
                     : CompareVersions(firmware.version, firmware.active_version));
  firmware.duration = reference.duration;
  firmware.shared = kItemSharedNo;
  device.fw_items.push_back(firmware);

  if (reference.bios_flag != kBiosFlagEmptyBios) {
    FirmwareItem boot;
    boot.type = kItemBootBios;
    boot.version = reference.bios;
    boot.active_version = ToWide(ActiveBootText(line.model, line.boot_code).c_str());
    boot.action = ActionForComparison(SplitCompare(boot.version, boot.active_version));
    boot.duration = reference.duration;
    // `shared` stays empty on this item.
    device.fw_items.push_back(boot);
  }
  return device;
}

int CComponent::SplitCompare(const std::wstring& catalogue_version,
                             const std::wstring& active_version) {
  const SplitVersion catalogue_split = SplitAtFirstNonDigit(catalogue_version);
  const SplitVersion active_split = SplitAtFirstNonDigit(active_version);
  const int heads = CompareVersions(catalogue_split.head, active_split.head);
  if (heads != 0) return heads;
  return CompareVersions(catalogue_split.tail, active_split.tail);
}

int CComponent::Flash() {
  const std::string command = FlashCommand(force);
  log << "Executing flash engine: " << command << "\n";
  const int exit_code = ToolExitCode(std::system(command.c_str()));
  log << "Flash Engine exit code: " << exit_code << "\n";

  const FlashOutcome outcome = MapFlashExitCode(exit_code);
  for (const std::string& message : outcome.messages) log << message;
  return outcome.result;
}

}  // namespace EmulexComp
