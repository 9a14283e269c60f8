#pragma once
// The Brocade vendor component.
//
// It keeps the framework's discovery through the HBA access library and
// learns everything of an adapter from its record: the active boot code is
// the option-ROM version the HBA API reports. Flash runs the boot-code
// update tool on the boot image of the working directory.

#include <string>

#include "component/CBaseCmp.h"
#include "component/ExitCodeTable.h"

namespace BrocadeComp {

// The flash command as logged, without redirections.
extern const char* const kFlashCommand;

// The component's result for each exit code of the update tool: only 0 is
// success.
const ExitCodeTable& FlashExitCodes();

class CComponent : public CBaseCmp {
 public:
  CComponent() = default;
  ~CComponent() override = default;

  // The last four-part version number in the text ("BIOS 3.0.2.1 (build 5)"
  // gives 3.0.2.1); the text unchanged when it holds none.
  std::wstring NormalizeVersion(const std::wstring& version) override;
  void BuildDeviceList() override;
  int Flash() override;

  // True when the running kernel is 2.6.32 or later.
  bool IsKernelSupported();
  // The same answer for a given kernel release text, with the same log
  // messages; IsKernelSupported asks uname for the release.
  bool IsKernelReleaseSupported(const char* release);
};

}  // namespace BrocadeComp
