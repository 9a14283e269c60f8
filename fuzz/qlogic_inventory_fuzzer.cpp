// libFuzzer target for the reading of the QLogic update tool's inventory:
// the input is the tool's standard output as the component receives it
// (RunCommand keeps every byte, NUL bytes included). It is read into the
// inventory tables (QLogicComp::ReadInventory), every port name it holds is
// looked up as an adapter's first port WWN would be (ActiveVersion), and
// each version found is normalized and compared with a catalogue version as
// BuildDeviceList does.
//
// Checks, beyond sanitizer reports, crashes, leaks and runs without end:
//   - no more instances are searched than the tables hold, nor than the
//     output has lines for;
//   - a port name found in a searched instance gives that instance's
//     version or a later instance's with the same name;
//   - a port name no searched instance holds gives an empty version;
//   - every comparison is -1, 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "component/TextHelpers.h"
#include "component/vendors/QLogicComp.h"
#include "fuzz/FuzzSandbox.h"

namespace {

// The tool prints five lines per port; a few dozen ports is plenty (the
// thousand-instance output is the fault-injection tests' business).
constexpr size_t kMaxInputBytes = 16384;
// A port name that the searched instances seldom hold.
const char* const kUnknownWwn = "00:00:00:00:00:00:00:00:fuzz";
// The catalogue's boot version that the active versions are compared with.
const wchar_t* const kCatalogueBoot = L"3.43.0";

QLogicComp::CComponent* g_component = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  g_component = new QLogicComp::CComponent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string output(reinterpret_cast<const char*>(data), size);
  const QLogicComp::Inventory inventory = QLogicComp::ReadInventory(output);

  FUZZ_CHECK(inventory.searched <= static_cast<size_t>(QLogicComp::kInventoryInstances));
  FUZZ_CHECK(inventory.searched <= SplitLines(output).size() / QLogicComp::kLinesPerInstance);

  for (size_t i = 0; i < inventory.searched; ++i) {
    const std::string& wwn = inventory.port_names[i];
    const std::wstring active = QLogicComp::ActiveVersion(inventory, wwn);
    bool found = false;
    for (size_t j = i; j < inventory.searched && !found; ++j) {
      found = inventory.port_names[j] == wwn && inventory.flash_images[j] == active;
    }
    FUZZ_CHECK(found);

    const std::wstring normalized = g_component->NormalizeVersion(active);
    const int order = g_component->CompareVersions(kCatalogueBoot, normalized);
    FUZZ_CHECK(order == -1 || order == 0 || order == 1);
  }
  bool listed = false;
  for (size_t i = 0; i < inventory.searched; ++i) listed |= inventory.port_names[i] == kUnknownWwn;
  FUZZ_CHECK(listed || QLogicComp::ActiveVersion(inventory, kUnknownWwn).empty());
  return 0;
}
