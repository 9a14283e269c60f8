#include "component/vendors/QLogicComp.h"

#include <algorithm>

#include "component/CommandRunner.h"
#include "component/FirmwareItems.h"
#include "component/LineMatcher.h"
#include "component/TextHelpers.h"
#include "component/ToolRunner.h"
#include "component/WideCase.h"

namespace QLogicComp {

namespace {

// The update tool, in the working directory.
const char* const kToolPath = "./orvikqlafwupdate";
const char* const kMakeToolRunnable = "chmod 755 ./orvikqlafwupdate";
// Inventory: the tool lists every adapter port and exits.
const char* const kInventoryCommand = "./orvikqlafwupdate /q";
const char* const kSilentArgument = " /s";
const char* const kForceArgument = " /f";

// The inventory lines that count, each matched against the whole line;
// group 1 is the text after the last ": ".
const char* const kInstanceLine = "HBA Instance.*: (.+).*";
const char* const kFlashImageLine = "Flash Image.*: (.+).*";
const char* const kPortNameLine = "Port Name.*: (.+).*";

// No instance line has been read yet, or the last one named an instance
// outside the tables.
constexpr int kNoInstance = -1;

const wchar_t* const kItemType = L"Multiboot Image";

// The instance number as atoi reads it (leading blanks, an optional sign,
// the digits up to the first other character, 0 when there are none), or
// kNoInstance when that number lies outside the tables. Reading stops as
// soon as the number can no longer come back into range, so no digit run
// overflows.
int InstanceNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value >= kInventoryInstances) return kNoInstance;
  }
  if (negative && value != 0) return kNoInstance;
  return value;
}

void ReplaceAll(std::string* text, char from, char to) {
  for (char& c : *text) {
    if (c == from) c = to;
  }
}

}  // namespace

Inventory ReadInventory(const std::string& output) {
  const LineMatcher instance_line(kInstanceLine);
  const LineMatcher flash_image_line(kFlashImageLine);
  const LineMatcher port_name_line(kPortNameLine);

  Inventory inventory;
  int current = kNoInstance;
  const std::vector<std::string> lines = SplitLines(output);
  for (const std::string& line : lines) {
    std::string value;
    if (instance_line.MatchGroup1(line, &value)) {
      current = InstanceNumber(value);
    } else if (current == kNoInstance) {
      // Lines before the first instance, or after one outside the tables,
      // belong to no instance.
    } else if (flash_image_line.MatchGroup1(line, &value)) {
      inventory.flash_images[static_cast<size_t>(current)] = ToWide(value.c_str());
    } else if (port_name_line.MatchGroup1(line, &value)) {
      ReplaceAll(&value, '-', ':');
      inventory.port_names[static_cast<size_t>(current)] = value;
    }
  }
  inventory.searched = std::min(lines.size() / kLinesPerInstance,
                                static_cast<size_t>(kInventoryInstances));
  return inventory;
}

std::wstring ActiveVersion(const Inventory& inventory, const std::string& port_wwn) {
  std::wstring active;
  // A later equal entry replaces an earlier one.
  for (size_t i = 0; i < inventory.searched; ++i) {
    if (inventory.port_names[i] == port_wwn) active = inventory.flash_images[i];
  }
  return active;
}

std::string FlashCommand(bool silent, bool force) {
  std::string command = kToolPath;
  if (silent) command += kSilentArgument;
  if (force) command += kForceArgument;
  return command;
}

std::string RedirectedFlashCommand(bool silent, bool force) {
  return WithOutputToLog(FlashCommand(silent, force));
}

const ExitCodeTable& FlashExitCodes() {
  // 0 updated, 1 nothing to do, 2 to 10, 14, 16 and 17 failures; every
  // other code is the tool's own and is passed on as it is.
  static const ExitCodeTable table(
      {
          {0, 0, kExitUpdated, {}},
          {1, 1, kExitNothingDone, {}},
          {2, 10, kExitFailure, {}},
          {14, 14, kExitFailure, {}},
          {16, 17, kExitFailure, {}},
      },
      kToolCodeItself);
  return table;
}

std::wstring CComponent::NormalizeVersion(const std::wstring& version) {
  std::wstring normalized = version.substr(0, version.find(L' '));
  const size_t prefix = normalized.find(L"v.");
  if (prefix != std::wstring::npos) normalized.erase(prefix, 2);
  return normalized;
}

void CComponent::BuildDeviceList() {
  (void)Commands().System(kMakeToolRunnable);
  // Only the standard output is read; the tool's complaints reach the console.
  const Inventory inventory = ReadInventory(RunCommand(kInventoryCommand));

  for (size_t index = 0; index < adapters.Records.size(); ++index) {
    const int found = FindReferenceDevice(GetAdapterDeviceId(static_cast<int>(index)));
    if (found < 0) continue;
    const ReferenceDevice& reference = catalogue.devices[static_cast<size_t>(found)];

    const std::wstring active = ActiveVersion(inventory, adapters.Records[index]->PortWWN);
    DiscoveredDevice device = MakeDevice(reference.device_id, reference);
    device.fw_items.push_back(MakeFirmwareItem(kItemType, reference.boot, active,
                                               CompareVersions(reference.boot, active),
                                               reference.duration));
    discovery_info.devices.push_back(device);
  }
}

int CComponent::Flash() {
  FlashTool tool;
  tool.path = kToolPath;
  tool.command = FlashCommand(silent, force);
  tool.make_runnable = kMakeToolRunnable;
  return RunFlashTool(log, tool, FlashExitCodes());
}

int CComponent::FindReferenceDevice(const std::wstring& key) {
  const int exact = CBaseCmp::FindReferenceDevice(key);
  if (exact != -1) return exact;
  const std::wstring upper_key = ToUpper(key);
  for (size_t i = 0; i < catalogue.devices.size(); ++i) {
    if (ContainsUpperCased(catalogue.devices[i].device_id, upper_key)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace QLogicComp
