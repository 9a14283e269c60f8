#pragma once
// The component's plain records: what the catalogue lists and what discovery
// found. Every text is wide; values are widened as they enter. All records are
// value types held by value in std::vector.

#include <cstdint>
#include <string>
#include <vector>

// bios_flag of a catalogue device: the default, and the value after a "bios"
// entry with an empty value was read.
constexpr int32_t kBiosFlagDefault = 2;
constexpr int32_t kBiosFlagEmptyBios = 0;

// One "device" of the reference catalogue.
class ReferenceDevice {
 public:
  std::wstring type;
  std::wstring device_id;  // vvvv.dddd.ssss.ssss, or part of it for QLogic
  std::wstring model;
  std::wstring firmware;
  std::wstring bios;
  std::wstring boot;
  std::wstring duration;
  int32_t bios_flag = kBiosFlagDefault;
};

// One firmware item of one discovered adapter; member names are the report's
// element names.
class FirmwareItem {
 public:
  std::wstring type;
  std::wstring firmware_id;
  std::wstring version;         // the catalogue's version
  std::wstring active_version;  // the version active on the adapter
  std::wstring action;          // "upgrade", "downgrade" or "rewrite"
  std::wstring duration;
  std::wstring message;
  std::wstring shared;
};

// One adapter matched with a catalogue device.
class DiscoveredDevice {
 public:
  std::wstring device_id;
  std::wstring product_id;
  std::wstring busnumber;
  std::wstring funcnumber;
  std::vector<FirmwareItem> fw_items;
};

// The whole discovery result: the report's header values and its devices.
class DiscoveryInfo {
 public:
  std::wstring type;
  std::wstring alt_name;
  std::wstring version;
  std::wstring takes_effect;
  std::vector<DiscoveredDevice> devices;
};

// The action words of a firmware item.
extern const wchar_t* const kActionUpgrade;
extern const wchar_t* const kActionDowngrade;
extern const wchar_t* const kActionRewrite;

// The `shared` text of every firmware item that is not shared between
// adapters.
extern const wchar_t* const kItemSharedNo;

// The action word for the result of CBaseCmp::CompareVersions with the
// catalogue's version first: 1 "upgrade", -1 "downgrade", 0 "rewrite".
const wchar_t* ActionForComparison(int comparison);
