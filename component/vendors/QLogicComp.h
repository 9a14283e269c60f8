#pragma once
// The QLogic vendor component.
//
// It keeps the framework's discovery through the HBA access library and
// reads the active flash-image version of every adapter from the inventory
// of the QLogic update tool, which lies in the working directory: the tool
// prints, per adapter port ("HBA Instance"), its "Flash Image" version and
// its "Port Name", and the component pairs an adapter with the instance
// whose port name equals the adapter's first port WWN. Flash runs the same
// tool with its output appended to the component log and maps its exit
// code.
//
// The pure steps (reading the inventory, finding a port's version, the
// command and the exit-code table) are free functions of this namespace, so
// that they can be checked without a tool, an adapter or a log.

#include <array>
#include <string>
#include <vector>

#include "component/CBaseCmp.h"
#include "component/ExitCodeTable.h"

namespace QLogicComp {

// The tool's inventory tables hold this many instances, numbered 0 to 63;
// nothing is read or written outside them.
constexpr int kInventoryInstances = 64;
// The tool prints five lines per instance; the number of instances searched
// is the number of output lines divided by this.
constexpr size_t kLinesPerInstance = 5;

// What the tool's inventory said, by instance number.
struct Inventory {
  std::array<std::wstring, kInventoryInstances> flash_images;  // active versions
  std::array<std::string, kInventoryInstances> port_names;     // WWNs, ":" between bytes
  // How many instances, from 0, a port name is searched in: the line count
  // divided by kLinesPerInstance, never beyond the tables.
  size_t searched = 0;
};

// Reads the tool's inventory output. An "HBA Instance" line makes its
// number current; the "Flash Image" and "Port Name" lines after it fill that
// instance. Instance numbers outside the tables, and the lines that follow
// them or come before the first instance line, fill nothing.
Inventory ReadInventory(const std::string& output);

// The flash-image version of the last searched instance whose port name
// equals `port_wwn` exactly; empty when none does.
std::wstring ActiveVersion(const Inventory& inventory, const std::string& port_wwn);

// The flash command without and with the redirection of the tool's output
// streams 1, 2 and 3 into the component log.
std::string FlashCommand(bool silent, bool force);
std::string RedirectedFlashCommand(bool silent, bool force);

// The component's result for each exit code of the tool (0 to 255).
const ExitCodeTable& FlashExitCodes();

class CComponent : public CBaseCmp {
 public:
  CComponent() = default;
  ~CComponent() override = default;

  // Everything from the first " " on is cut, then the first "v." is removed.
  std::wstring NormalizeVersion(const std::wstring& version) override;
  // One "Multiboot Image" item per adapter that a catalogue device matches.
  void BuildDeviceList() override;
  int Flash() override;
  // The framework's exact lookup first; failing that, the first catalogue
  // device whose device_id contains the key (ASCII case ignored).
  int FindReferenceDevice(const std::wstring& key) override;
};

}  // namespace QLogicComp
