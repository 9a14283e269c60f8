#include "component/vendors/EmulexComp.h"

#include "component/CommandRunner.h"
#include "component/FirmwareItems.h"
#include "component/LineMatcher.h"
#include "component/TextHelpers.h"
#include "component/ToolRunner.h"

namespace EmulexComp {

// ---- The kit's named facts ----

// Unpacks the kit into the current working directory; -o overwrites an
// earlier copy without asking. The shell resolves the archive's name.
const char* const kUnpackCommand = "unzip -o elxflashStandalone*.zip";
// The script as the shell finds it; made executable for its owner, and
// readable and executable for the rest: a script root runs must not be
// writable by anyone else.
const char* const kScriptPath = "./elxflashStandalone*/lx/elxflash.sh";
const char* const kChmodCommand = "chmod 755 ./elxflashStandalone*/lx/elxflash.sh";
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
  static const LineMatcher inventory_line(kInventoryLinePattern);
  std::vector<std::string> groups;
  if (!inventory_line.Match(line, &groups) || groups.size() < kInventoryGroups) return false;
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
  return WithOutputToLog(UnredirectedFlashCommand(force));
}

std::string UnredirectedFlashCommand(bool force) {
  return std::string(kFlashCommandHead) + (force ? kFlashOptionForce : kFlashOptionUpdate);
}

const ExitCodeTable& FlashExitCodes() {
  // 11 to 16 are the kit's results when it passed over the converged
  // network adapters it cannot update, which always count as a failure of
  // the component, whatever happened to the rest. Codes 7 to 10 and 17 on
  // are the kit's own and pass through without a message.
  static const ExitCodeTable table(
      {
          {0, 0, kExitUpdated, {"All updates were successful.  Reboot needed.\n"}},
          {1, 1, kExitNothingDone,
           {"No operation performed.  No updates needed or discovery command executed.\n"}},
          {2, 6, kExitFailure, {"All updates failed.\n"}},
          {11, 11, kExitFailure,
           {"All updates were successful.  Skipped any RX730LNK or TV2000G CNAs.\n",
            AdviceLine()}},
          {12, 12, kExitFailure,
           {"No updates needed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()}},
          {13, 13, kExitFailure,
           {"All updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()}},
          {14, 14, kExitFailure,
           {"Some updates failed.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()}},
          {15, 15, kExitFailure,
           {"No supported hardware found.  Skipped any RX730LNK or TV2000G CNAs.\n",
            AdviceLine()}},
          {16, 16, kExitFailure,
           {"No updates available.  Skipped any RX730LNK or TV2000G CNAs.\n", AdviceLine()}},
      },
      kToolCodeItself);
  return table;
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
  (void)Commands().System(kChmodCommand);  // a missing script shows in the inventory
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
  DiscoveredDevice device = MakeDevice(key, reference);  // in the report's letter case

  std::wstring version = reference.firmware;
  std::wstring active = ToWide(ActiveFirmwareText(line.model, line.firmware).c_str());
  if (HasFixedFirmwareVersion(line.model)) {
    version = kFixedFirmwareVersion;
  } else if (version.find(L'.') == std::wstring::npos) {
    // A catalogue version written without dots is compared with the active
    // version written the same way.
    std::wstring undotted;
    for (wchar_t c : active) {
      if (c != L'.') undotted.push_back(c);
    }
    active = undotted;
  }
  const int comparison = UsesSplitFirmwareComparison(line.model) ? SplitCompare(version, active)
                                                                 : CompareVersions(version, active);
  device.fw_items.push_back(
      MakeFirmwareItem(kItemFirmware, version, active, comparison, reference.duration));

  if (reference.bios_flag != kBiosFlagEmptyBios) {
    const std::wstring boot_active = ToWide(ActiveBootText(line.model, line.boot_code).c_str());
    // `shared` stays empty on this item.
    device.fw_items.push_back(MakeFirmwareItem(kItemBootBios, reference.bios, boot_active,
                                               SplitCompare(reference.bios, boot_active),
                                               reference.duration, L""));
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
  // The kit was unpacked and made executable by PrepareKit during discovery.
  FlashTool tool;
  tool.path = kScriptPath;
  tool.command = UnredirectedFlashCommand(force);
  tool.log_redirections = true;
  return RunFlashTool(log, tool, FlashExitCodes());
}

}  // namespace EmulexComp
