// The two twins of the engine, narrow (std::string, one byte a character)
// and wide (std::wstring, four-byte wchar_t), share one implementation:
// every stage is a template over a traits type that names the character
// type, the string type, the concrete pattern and matcher classes, the node
// base class and the few operations in which the twins differ (case
// folding, the call into a node with or without the depth argument); the
// concrete node classes are reached through NodeKinds (NodeModel.h). Where the
// behaviour differs beyond that, the templates test `kWide` explicitly.
//
// Case folding uses the C library's default locale, which the system never
// changes: the fold of a character below 256 is looked up in a table filled
// once from tolower/towlower, so that the matching loops never call into the
// C library for the common case.
#pragma once

#include <cstdint>
#include <string>

class Pattern;
class Matcher;
class NFANode;
class UPattern;
class UMatcher;
class NFAUNode;

namespace regex_internal {

// Number of character values that have a fold table entry and a bit in a
// class node's membership bitmap: the byte range, which holds every narrow
// character and the common wide ones.
constexpr std::uint32_t kByteRange = 256;
// Bits per word of the byte bitmaps (membership of the values 0 to 255).
constexpr std::uint32_t kBitmapWordBits = 64;
constexpr std::uint32_t kBitmapWords = kByteRange / kBitmapWordBits;

// Fold of a byte value by the C library's tolower (default locale).
char foldNarrow(char c);
// Fold of a wide character by the C library's towlower (default locale).
wchar_t foldWide(wchar_t c);

struct NarrowTraits {
  using Char = char;
  using String = std::string;
  static constexpr bool kWide = false;

  using Pattern = ::Pattern;
  using Matcher = ::Matcher;
  using Node = ::NFANode;

  // Character value as an unsigned code: bytes 0 to 255.
  static std::uint32_t code(Char c) { return static_cast<unsigned char>(c); }
  static Char fold(Char c) { return foldNarrow(c); }
};

struct WideTraits {
  using Char = wchar_t;
  using String = std::wstring;
  static constexpr bool kWide = true;

  using Pattern = ::UPattern;
  using Matcher = ::UMatcher;
  using Node = ::NFAUNode;

  // Character value as an unsigned code; a negative wchar_t becomes a large
  // code and so never falls in the byte range by accident.
  static std::uint32_t code(Char c) { return static_cast<std::uint32_t>(c); }
  static Char fold(Char c) { return foldWide(c); }
};

}  // namespace regex_internal
