// libFuzzer target for NormalizeSpaces, the in-place tidying of the adapter
// attribute texts a vendor library delivers.
//
// Input: the text, cut at its first NUL as the attribute field would be. It
// is copied into a heap buffer of exactly its length plus the terminator,
// so that AddressSanitizer sees any read or write past the text.
//
// Checks, beyond sanitizer reports and crashes:
//   - the result is never longer than the text and keeps its first
//     character;
//   - no two spaces follow each other anywhere;
//   - the result ends in a character from '!' to '}', unless it is that
//     first character alone;
//   - tidying the result again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSandbox.h"
#include "hba/NormalizeSpaces.h"

namespace {

// Attribute fields are at most 256 bytes wide; longer texts add nothing.
constexpr size_t kMaxInputBytes = 4096;

bool IsKept(char c) { return c >= '!' && c <= '}'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string original(reinterpret_cast<const char*>(data),
                             strnlen(reinterpret_cast<const char*>(data), size));

  std::vector<char> buffer(original.begin(), original.end());
  buffer.push_back('\0');
  NormalizeSpaces(buffer.data());
  const std::string result(buffer.data());

  FUZZ_CHECK(result.size() <= original.size());
  if (original.empty()) return 0;
  FUZZ_CHECK(!result.empty() && result[0] == original[0]);
  FUZZ_CHECK(result.find("  ") == std::string::npos);
  FUZZ_CHECK(result.size() == 1 || IsKept(result.back()));

  std::vector<char> again(result.begin(), result.end());
  again.push_back('\0');
  NormalizeSpaces(again.data());
  FUZZ_CHECK(result == again.data());
  return 0;
}
