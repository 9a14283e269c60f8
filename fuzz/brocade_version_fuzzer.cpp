// libFuzzer target for the Brocade component's NormalizeVersion, which cuts
// the four-part version number out of the option-ROM text an adapter
// reports, and for the comparison of that number with the catalogue's.
//
// Input: byte 0 picks how the option-ROM text is widened (VersionInput.h;
// anything but 'c' and 'w' widens it as the component does, through the
// locale); then the option-ROM text up to the first line feed; then the
// catalogue's bios version, widened as the catalogue widens.
//
// Checks, beyond sanitizer reports, crashes and runs without end:
//   - the result is the text unchanged, or four dot-separated runs of ASCII
//     digits found within the text;
//   - normalizing the result again changes nothing;
//   - the comparison with the catalogue's version is -1, 0 or 1.
#include <cstddef>
#include <cstdint>
#include <string>

#include "component/vendors/BrocadeComp.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/VersionInput.h"

namespace {

// The option-ROM field holds 256 bytes; a little more covers the wide form.
constexpr size_t kMaxInputBytes = 1024;
// Parts of the version number the component cuts out.
constexpr size_t kVersionNumberParts = 4;

BrocadeComp::CComponent* g_component = nullptr;

bool IsVersionNumber(const std::wstring& text) {
  size_t parts = 1;
  bool digit_seen = false;
  for (wchar_t c : text) {
    if (c == L'.') {
      if (!digit_seen) return false;
      ++parts;
      digit_seen = false;
    } else if (c >= L'0' && c <= L'9') {
      digit_seen = true;
    } else {
      return false;
    }
  }
  return digit_seen && parts == kVersionNumberParts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  g_component = new BrocadeComp::CComponent();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  const fuzzsupport::TwoTexts texts = fuzzsupport::SplitTwoTexts(data, size);
  const std::wstring rom = fuzzsupport::Widen(texts.route, texts.first);
  const std::wstring bios = fuzzsupport::Widen(fuzzsupport::Widening::kCatalogue, texts.second);

  const std::wstring normalized = g_component->NormalizeVersion(rom);
  if (normalized != rom) {
    FUZZ_CHECK(IsVersionNumber(normalized));
    FUZZ_CHECK(rom.find(normalized) != std::wstring::npos);
  }
  FUZZ_CHECK(g_component->NormalizeVersion(normalized) == normalized);

  const int order = g_component->CompareVersions(bios, normalized);
  FUZZ_CHECK(order == -1 || order == 0 || order == 1);
  return 0;
}
