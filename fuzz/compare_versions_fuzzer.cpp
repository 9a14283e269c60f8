// libFuzzer target for CBaseCmp::CompareVersions, which every vendor
// component runs on a catalogue version and a version read from an adapter
// or a vendor tool.
//
// Input: byte 0 picks how the rest is widened (VersionInput.h: 'c' as the
// catalogue widens, 'w' raw wide characters, anything else as tool output);
// the rest is the first version up to the first line feed, then the second.
//
// Checks, beyond sanitizer reports, crashes and runs without end:
//   - the result is -1, 0 or 1;
//   - a version equals itself, and swapping the two negates the result;
//   - two plain runs of ASCII digits that fit a 64-bit number compare as
//     those numbers do.
#include <cstddef>
#include <cstdint>
#include <string>

#include "component/CBaseCmp.h"
#include "fuzz/FuzzSandbox.h"
#include "fuzz/VersionInput.h"

namespace {

// Version texts are short; long ones only slow the run down.
constexpr size_t kMaxInputBytes = 2048;
// Digits of the largest run the numeric check reads into 64 bits.
constexpr size_t kMaxCheckedDigits = 18;

// The component whose CompareVersions is fuzzed; built once, after the
// private /var exists (its log lives there).
CBaseCmp* g_component = nullptr;

bool IsShortDigitRun(const std::wstring& text) {
  if (text.empty() || text.size() > kMaxCheckedDigits) return false;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
  }
  return true;
}

unsigned long long NumberOf(const std::wstring& digits) {
  unsigned long long value = 0;
  constexpr unsigned long long kDecimalBase = 10;
  for (wchar_t c : digits) value = value * kDecimalBase + static_cast<unsigned>(c - L'0');
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterSandbox();
  g_component = new CBaseCmp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInputBytes) return 0;
  const fuzzsupport::TwoTexts texts = fuzzsupport::SplitTwoTexts(data, size);
  const std::wstring first = fuzzsupport::Widen(texts.route, texts.first);
  const std::wstring second = fuzzsupport::Widen(texts.route, texts.second);

  const int order = g_component->CompareVersions(first, second);
  FUZZ_CHECK(order == -1 || order == 0 || order == 1);
  FUZZ_CHECK(g_component->CompareVersions(second, first) == -order);
  FUZZ_CHECK(g_component->CompareVersions(first, first) == 0);

  if (IsShortDigitRun(first) && IsShortDigitRun(second)) {
    const unsigned long long a = NumberOf(first);
    const unsigned long long b = NumberOf(second);
    FUZZ_CHECK(order == (a < b ? -1 : (a > b ? 1 : 0)));
  }
  return 0;
}
