#pragma once
// The widening of fuzz inputs into the wide version texts the component
// compares, by the routes real texts take into it. Shared by the targets
// that fuzz version texts.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// How the bytes of an input become a wide text. The first input byte picks
// the route, so that seed files stay readable text.
enum class Widening {
  kCatalogue,   // 'c': one character per byte, the byte read as signed, as
                // the catalogue's values are widened
  kRawWide,     // 'w': four bytes per character, little-endian, any value
                // (negative ones and values past Unicode included)
  kToolOutput,  // any other byte: ToWide in the process's locale, as tool
                // output and adapter records are widened
};

Widening WideningOf(std::uint8_t selector);

// `size` bytes at `data` widened by `route`.
std::wstring Widen(Widening route, const std::uint8_t* data, std::size_t size);
std::wstring Widen(Widening route, const std::string& bytes);

// An input of two texts: byte 0 picks the route, then the first text runs
// to the first line feed and the second is the rest. The texts are the
// bytes, not yet widened.
struct TwoTexts {
  Widening route;
  std::string first;
  std::string second;
};
// `size` is at least 1.
TwoTexts SplitTwoTexts(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
