#pragma once
// A component whose vendor steps are steered by the test and record what the
// framework asked of them.

#include <string>
#include <vector>

#include "component/CBaseCmp.h"
#include "tests/component/PrivateVarOnly.h"

class TestComponent : private PrivateVarOnly, public CBaseCmp {
 public:
  using CBaseCmp::adapters;
  using CBaseCmp::catalogue;
  using CBaseCmp::discovery;
  using CBaseCmp::discovery_info;
  using CBaseCmp::discovery_path;
  using CBaseCmp::force;
  using CBaseCmp::log;
  using CBaseCmp::silent;

  // Steering.
  bool use_base_discover = false;  // run the framework's own Discover
  bool discover_result = true;
  std::vector<std::wstring> actions;  // one firmware item per action word
  int flash_result = 1;

  // Record.
  std::vector<std::string> calls;

  bool Discover() override {
    calls.push_back("Discover");
    if (use_base_discover) return CBaseCmp::Discover();
    if (discover_result) BuildDeviceList();
    return discover_result;
  }

  void BuildDeviceList() override {
    calls.push_back("BuildDeviceList");
    if (actions.empty()) return;
    DiscoveredDevice device;
    device.device_id = L"1077.2532.1077.015d";
    for (const std::wstring& action : actions) {
      FirmwareItem item;
      item.type = L"Firmware";
      item.action = action;
      device.fw_items.push_back(item);
    }
    discovery_info.devices.push_back(device);
  }

  int Flash() override {
    calls.push_back("Flash");
    return flash_result;
  }

  // Parses a command line given without the program name.
  int Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "fchba-update");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(args.size()), argv.data());
  }
};
