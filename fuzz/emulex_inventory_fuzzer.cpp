// libFuzzer target for the Emulex component's handling of the inventory
// report lines of its kit: the input is the report as the component
// receives it (every byte kept). It is cut into lines, and each line goes
// through what Discover does with it: the line pattern
// (EmulexComp::ParseInventoryLine), the padding of the four ids into the
// catalogue key, the cuts of the active firmware and boot texts, their
// widening, and the comparisons with a catalogue's versions, the split
// comparison of the older models included.
//
// Checks, beyond sanitizer reports, crashes, leaks and runs without end:
//   - a parsed line's ids have one to four characters, and padded four;
//   - a cut version text is a tail of the reported text;
//   - the halves of a split never hold more than the version;
//   - every comparison is -1, 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "component/TextHelpers.h"
#include "component/vendors/EmulexComp.h"
#include "fuzz/FuzzSandbox.h"

namespace {

// A report of a few adapters; the megabyte line and the thousand adapters
// are the fault-injection tests' business.
constexpr size_t kMaxInputBytes = 8192;
// Width of an id in the catalogue key, and the most the pattern reads.
constexpr size_t kIdWidth = 4;
// The catalogue's versions the active ones are compared with.
const wchar_t* const kCatalogueFirmware = L"2.01A12";
const wchar_t* const kCatalogueUndottedFirmware = L"201A12";
const wchar_t* const kCatalogueBios = L"5.12a5";


EmulexComp::CComponent* g_component = nullptr;

bool IsOrder(int order) { return order == -1 || order == 0 || order == 1; }

bool IsTail(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(whole.size() - part.size(), part.size(),
                                                      part) == 0;
}

// The split comparison of the older models: heads first, then tails.
int SplitCompare(const std::wstring& catalogue, const std::wstring& active) {
  const EmulexComp::SplitVersion a = EmulexComp::SplitAtFirstNonDigit(catalogue);
  const EmulexComp::SplitVersion b = EmulexComp::SplitAtFirstNonDigit(active);
  FUZZ_CHECK(b.head.size() + b.tail.size() <= active.size());
  const int heads = g_component->CompareVersions(a.head, b.head);
  return heads != 0 ? heads : g_component->CompareVersions(a.tail, b.tail);
}

void CheckId(const std::string& id) {
  FUZZ_CHECK(!id.empty() && id.size() <= kIdWidth);
  FUZZ_CHECK(g_component->ZeroPadId(id).size() == kIdWidth);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  g_component = new EmulexComp::CComponent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string report(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : SplitLines(report)) {
    EmulexComp::InventoryLine line;
    if (!EmulexComp::ParseInventoryLine(text, &line)) continue;
    CheckId(line.vendor_id);
    CheckId(line.device_id);
    CheckId(line.subsystem_vendor_id);
    CheckId(line.subsystem_id);
    const std::string key = g_component->ZeroPadId(line.vendor_id) + "." +
                            g_component->ZeroPadId(line.device_id) + "." +
                            g_component->ZeroPadId(line.subsystem_vendor_id) + "." +
                            g_component->ZeroPadId(line.subsystem_id);
    (void)ToWide(key.c_str());

    const std::string firmware_text = EmulexComp::ActiveFirmwareText(line.model, line.firmware);
    const std::string boot_text = EmulexComp::ActiveBootText(line.model, line.boot_code);
    FUZZ_CHECK(IsTail(firmware_text, line.firmware));
    FUZZ_CHECK(IsTail(boot_text, line.boot_code));

    const std::wstring firmware = ToWide(firmware_text.c_str());
    const std::wstring boot = ToWide(boot_text.c_str());
    std::wstring undotted;
    for (wchar_t c : firmware) {
      if (c != L'.') undotted.push_back(c);
    }
    FUZZ_CHECK(IsOrder(g_component->CompareVersions(kCatalogueFirmware, firmware)));
    FUZZ_CHECK(IsOrder(g_component->CompareVersions(kCatalogueUndottedFirmware, undotted)));
    FUZZ_CHECK(IsOrder(SplitCompare(kCatalogueFirmware, firmware)));
    FUZZ_CHECK(IsOrder(SplitCompare(kCatalogueBios, boot)));
    FUZZ_CHECK(IsOrder(g_component->CompareVersions(
        kCatalogueFirmware, g_component->NormalizeVersion(firmware))));
  }
  return 0;
}
