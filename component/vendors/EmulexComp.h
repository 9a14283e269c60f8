#pragma once
// The Emulex vendor component.
//
// It does not discover through the HBA access library: its Discover unpacks
// the Emulex flash kit, runs the kit's inventory report and reads every
// adapter, its PCI ids and its active firmware and boot code versions from
// that report. Flash runs the kit's script and maps its exit status.
//
// The pure steps of both (the model rules, the version cuts, the split
// comparison of the older models, the exit-code table) are free functions of
// this namespace, so that they can be checked without a kit or a log.

#include <string>
#include <vector>

#include "component/CBaseCmp.h"
#include "component/ExitCodeTable.h"

namespace EmulexComp {

// One line of the kit's inventory report, as the line pattern reads it.
struct InventoryLine {
  std::string model;
  std::string device_id;
  std::string vendor_id;
  std::string subsystem_id;
  std::string subsystem_vendor_id;
  std::string firmware;
  std::string boot_code;
};

// Reads one report line; false when the whole line does not match.
bool ParseInventoryLine(const std::string& line, InventoryLine* out);

// The active firmware and boot code texts of a model: some models report
// their versions behind a two-character prefix that is cut here. A group
// shorter than that prefix becomes empty.
std::string ActiveFirmwareText(const std::string& model, const std::string& group);
std::string ActiveBootText(const std::string& model, const std::string& group);

// Models whose "Firmware" item is compared against a fixed version instead of
// the catalogue's.
bool HasFixedFirmwareVersion(const std::string& model);
// Models whose "Firmware" item uses the split comparison.
bool UsesSplitFirmwareComparison(const std::string& model);
// The version the "Firmware" item of those models is compared against.
extern const wchar_t* const kFixedFirmwareVersion;

// The split comparison's halves of a version: the text before and after the
// first character that is not a decimal digit (that character belongs to
// neither); both empty when there is none.
struct SplitVersion {
  std::wstring head;
  std::wstring tail;
};
SplitVersion SplitAtFirstNonDigit(const std::wstring& version);

// The flash command, redirections included, and without them (run so when
// the log cannot take the script's output).
std::string FlashCommand(bool force);
std::string UnredirectedFlashCommand(bool force);

// What each exit code of the kit's script means: the messages to log, in
// order, and the component's result.
const ExitCodeTable& FlashExitCodes();

class CComponent : public CBaseCmp {
 public:
  CComponent() = default;
  ~CComponent() override = default;

  bool Discover() override;
  // The text before the first space (all of it when there is none).
  std::wstring NormalizeVersion(const std::wstring& version) override;
  int PrepareKit() override;
  int Flash() override;

  // The id with "0" put in front until it has four characters.
  std::string ZeroPadId(std::string id);

 private:
  // Catalogue version first, active version second; 1, 0 or -1.
  int SplitCompare(const std::wstring& catalogue_version,
                   const std::wstring& active_version);
  DiscoveredDevice BuildDevice(const InventoryLine& line, const std::wstring& key,
                               const ReferenceDevice& reference);
};

}  // namespace EmulexComp
