// libFuzzer target for the reference catalogue loader: the input becomes the
// file "reference.xml" of the working directory (a directory of the
// target's own on its private /var, see FuzzSandbox.h) and
// ReferenceCatalogue::LoadReferences reads it, through libxml2, into
// devices. Each device's id is then looked up as an adapter's key would be,
// with the framework's exact lookup and QLogic's substring lookup, which
// fold the case of the widened bytes (negative characters included).
//
// Checks, beyond sanitizer reports, crashes, leaks and runs without end:
//   - a rejected file leaves no device behind;
//   - a device's bios_flag is the default or the empty-bios value;
//   - reading the same file again gives the same devices;
//   - both lookups find every device's own id at its place or before;
//   - the loaded catalogue's indexed lookup agrees with a scan in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "component/ReferenceCatalogue.h"
#include "component/WideCase.h"
#include "component/vendors/QLogicComp.h"
#include "fuzz/FuzzSandbox.h"

namespace {

// A catalogue of a few devices fits easily; size alone (the 100,000-device
// file) is the business of the fault-injection tests, not of the fuzzer.
constexpr size_t kMaxInputBytes = 16384;

// The QLogic component with its catalogue in reach of the target.
class Component : public QLogicComp::CComponent {
 public:
  using CBaseCmp::catalogue;
};

Component* g_component = nullptr;

bool SameDevices(const std::vector<ReferenceDevice>& a, const std::vector<ReferenceDevice>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].device_id != b[i].device_id || a[i].model != b[i].model ||
        a[i].firmware != b[i].firmware || a[i].bios != b[i].bios || a[i].boot != b[i].boot ||
        a[i].duration != b[i].duration || a[i].bios_flag != b[i].bios_flag) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  g_component = new Component();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  fuzzsupport::WriteFileOrDie(kReferenceFile, data, size);

  ReferenceCatalogue first;
  const bool loaded = first.LoadReferences();
  if (!loaded) {
    FUZZ_CHECK(first.devices.empty());
    return 0;
  }
  for (const ReferenceDevice& device : first.devices) {
    FUZZ_CHECK(device.bios_flag == kBiosFlagDefault || device.bios_flag == kBiosFlagEmptyBios);
  }

  ReferenceCatalogue second;
  FUZZ_CHECK(second.LoadReferences());
  FUZZ_CHECK(SameDevices(first.devices, second.devices));

  // The index the load built finds what a scan in order finds, for every
  // id and for its case-flipped twin.
  for (const ReferenceDevice& device : first.devices) {
    std::wstring flipped = device.device_id;
    for (wchar_t& c : flipped) c = FoldUpper(c) == c ? FoldLower(c) : FoldUpper(c);
    for (const std::wstring& key : {device.device_id, flipped}) {
      int scanned = -1;
      for (size_t i = 0; i < first.devices.size() && scanned < 0; ++i) {
        if (EqualIgnoringCase(first.devices[i].device_id, key)) scanned = static_cast<int>(i);
      }
      FUZZ_CHECK(first.FindDeviceId(key) == scanned);
    }
  }

  g_component->catalogue.devices = first.devices;
  for (size_t i = 0; i < first.devices.size(); ++i) {
    const std::wstring& key = first.devices[i].device_id;
    const int exact = g_component->CBaseCmp::FindReferenceDevice(key);
    FUZZ_CHECK(exact >= 0 && static_cast<size_t>(exact) <= i);
    const int contained = g_component->FindReferenceDevice(key);
    FUZZ_CHECK(contained >= 0 && static_cast<size_t>(contained) <= i);
  }
  return 0;
}
