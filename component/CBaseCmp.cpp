/*
 * Runs the shared part of a firmware update component. ParseCommandLine sets silent, force and
 * discovery options and the discovery path, so it must come before Run. Run loads the reference
 * catalogue and calls the virtual Discover. It then either writes the discovery report or uses
 * GetUpdateAction and HasDevices to decide whether to call Flash. The base Discover resets
 * discovery_info's header and leaves BuildDeviceList to fill the devices that those two methods
 * read.
 */
#include "component/CBaseCmp.h"

#include <strings.h>

#include <iostream>

#include "component/WideCase.h"

const wchar_t* const kActionUpgrade = L"upgrade";
const wchar_t* const kActionDowngrade = L"downgrade";
const wchar_t* const kActionRewrite = L"rewrite";
const wchar_t* const kItemSharedNo = L"no";

const wchar_t* ActionForComparison(int comparison) {
  if (comparison > 0) return kActionUpgrade;
  if (comparison < 0) return kActionDowngrade;
  return kActionRewrite;
}

namespace {

// Exact, case-sensitive match against each word, so "/S" or "--s" is passed over like any unknown
// argument.
bool IsAny(const std::string& arg, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (arg == word) return true;
  }
  return false;
}

}  // namespace

CBaseCmp::CBaseCmp() : silent(false), discovery(false), force(false) {}

CBaseCmp::~CBaseCmp() = default;

// Starts at 1 to skip the program name; a repeated /d keeps the last path, and /h returns at once
// without looking at later arguments.
int CBaseCmp::ParseCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (IsAny(arg, {"/s", "-s"})) {
      silent = true;
      log.SetQuiet(true);
    } else if (IsAny(arg, {"/f", "-f", "/e", "-e", "/g", "-g"})) {
      force = true;
    } else if (IsAny(arg, {"/h", "-h"})) {
      PrintUsage();
      return kParseUsageShown;
    } else if (IsAny(arg, {"/d", "-d"})) {
      discovery = true;
      // A trailing /d with no path shows the usage and fails the parse.
      if (i + 1 >= argc) {
        PrintUsage();
        return kParseFailed;
      }
      discovery_path = argv[++i];  // consumed: not examined as an option
    }
    // Any other argument is passed over without a message.
  }
  return kParseRun;
}

void CBaseCmp::PrintUsage() {
  std::cout << "FWXXXXXX.upkit [options]" << std::endl;
  std::cout << "    options" << std::endl;
  std::cout << "    --------------------------" << std::endl;
  std::cout << "    /f = Force the installation" << std::endl;
  std::cout << "    /s = Execute silently" << std::endl;
  std::cout << "    /d [path] = Perform self-discovery and output to [path]"
            << std::endl;
}

int CBaseCmp::Run() {
  log << "---------------------------------------------------\n"
      << "Loading references...";
  if (!catalogue.LoadReferences()) {
    log << "FAILED!\n";
    return kExitFailure;
  }
  log << "done.\n" << "Performing discovery...\n";

  if (!Discover()) return kExitFailure;

  // Discovery mode never flashes and ends with kExitNothingDone even when the report could not be
  // written.
  if (discovery) {
    log << "Generating self-discovery XML...";
    log << (WriteDiscoveryXml() ? "done.\n" : "FAILED!\n");
    return kExitNothingDone;
  }

  // Checked before HasDevices: with no devices the action is None, so without /f the notice is
  // logged, not the hardware error; rewrite or downgrade items flash only with /f.
  if (GetUpdateAction() != kUpdateActionUpgrade && !force) {
    log << "NOTICE : No operation was done.\n";
    return kExitNothingDone;
  }
  if (!HasDevices()) {
    log << "ERROR! : No supported hardware was found.\n";
    return kExitNothingDone;
  }

  log << "Performing flash -- DO NOT INTERRUPT!\n";
  const int result = Flash();
  log << "Flash complete [" << result << "]\n";
  return result;
}

int CBaseCmp::GetUpdateAction() {
  int seen = kUpdateActionNone;
  for (const DiscoveredDevice& device : discovery_info.devices) {
    for (const FirmwareItem& item : device.fw_items) {
      // Bits from every item of every device accumulate, so one rewrite item and one downgrade
      // item give 6.
      if (item.action == kActionUpgrade) seen |= kUpdateActionUpgrade;
      else if (item.action == kActionRewrite) seen |= kUpdateActionRewrite;
      else if (item.action == kActionDowngrade) seen |= kUpdateActionDowngrade;
    }
  }
  // Priority is upgrade, then downgrade, then rewrite, whatever the item order: seen 6 yields
  // kUpdateActionDowngrade.
  if (seen & kUpdateActionUpgrade) return kUpdateActionUpgrade;
  if (seen & kUpdateActionDowngrade) return kUpdateActionDowngrade;
  if (seen & kUpdateActionRewrite) return kUpdateActionRewrite;
  return kUpdateActionNone;
}

bool CBaseCmp::HasDevices() { return !discovery_info.devices.empty(); }

std::wstring CBaseCmp::ToUpper(const std::wstring& text) {
  std::wstring upper = text;
  for (wchar_t& c : upper) c = FoldUpper(c);
  return upper;
}

bool CBaseCmp::Discover() {
  adapters.Collect();
  if (adapters.Records.empty()) {
    log << "WARNING! : No supported adapters found.\n";
    return false;
  }
  // The report type comes from the first catalogue device, empty when the catalogue has none.
  discovery_info.type =
      catalogue.devices.empty() ? std::wstring() : catalogue.devices.front().type;
  discovery_info.alt_name.clear();
  discovery_info.version.clear();
  discovery_info.takes_effect.clear();
  BuildDeviceList();
  return true;
}

std::wstring CBaseCmp::NormalizeVersion(const std::wstring& version) {
  return version;
}

void CBaseCmp::BuildDeviceList() {}

int CBaseCmp::PrepareKit() { return 0; }

int CBaseCmp::Flash() { return 0; }

int CBaseCmp::FindReferenceDevice(const std::wstring& key) {
  return catalogue.FindDeviceId(key);
}

std::wstring CBaseCmp::GetAdapterDeviceId(int index) {
  // The index is not checked here; Records holds pointers that are dereferenced.
  const FcHbaInfo& record = *adapters.Records[static_cast<size_t>(index)];
  std::string key;
  // A part reported as "N/A" in any letter case is left out, so the key may hold only 8 digits or
  // be empty.
  if (strcasecmp(record.PciIds, "N/A") != 0) key = record.PciIds;
  if (strcasecmp(record.SubsystemIds, "N/A") != 0) key += record.SubsystemIds;

  // A dot before every fifth character, never at the end: 8+8 hexadecimal
  // digits give vvvv.dddd.ssss.ssss.
  constexpr size_t kGroupWidth = 4;
  // With only 8 digits: a dot goes in at 4, making 9 characters; the next position, 9, is not
  // below 9, giving vvvv.dddd.
  for (size_t pos = kGroupWidth; pos < key.size(); pos += kGroupWidth + 1) {
    key.insert(pos, 1, '.');
  }

  std::wstring wide;
  // Each byte is widened through unsigned char with no locale conversion, so bytes above 0x7F keep
  // their value instead of turning negative.
  for (char c : key) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}
