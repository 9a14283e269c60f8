// The two twins of the engine, narrow (std::string, one byte a character)
// and wide (std::wstring, four-byte wchar_t), share one implementation:
// every stage is a template over a traits type that names the character
// type, the string type, the concrete pattern, matcher and node classes and
// the few operations in which the twins differ (case folding, the call into
// a node with or without the depth argument). Where the behaviour differs
// beyond that, the templates test `kWide` explicitly.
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
class NFAStartNode;
class NFAEndNode;
class NFASubStartNode;
class NFAAcceptNode;
class NFACharNode;
class NFACICharNode;
class NFAQuoteNode;
class NFACIQuoteNode;
class NFAClassNode;
class NFACIClassNode;
class NFAStartOfLineNode;
class NFAEndOfLineNode;
class NFAStartOfInputNode;
class NFAEndOfInputNode;
class NFAWordBoundaryNode;
class NFAEndOfMatchNode;
class NFALookAheadNode;
class NFALookBehindNode;
class NFAReferenceNode;
class NFAQuantifierNode;
class NFAGreedyQuantifierNode;
class NFALazyQuantifierNode;
class NFAPossessiveQuantifierNode;
class NFAGroupHeadNode;
class NFAGroupTailNode;
class NFAGroupLoopPrologueNode;
class NFAGroupLoopNode;
class NFAOrNode;

class UPattern;
class UMatcher;
class NFAUNode;
class NFAStartUNode;
class NFAEndUNode;
class NFASubStartUNode;
class NFAAcceptUNode;
class NFACharUNode;
class NFACICharUNode;
class NFAQuoteUNode;
class NFACIQuoteUNode;
class NFAClassUNode;
class NFACIClassUNode;
class NFAStartOfLineUNode;
class NFAEndOfLineUNode;
class NFAStartOfInputUNode;
class NFAEndOfInputUNode;
class NFAWordBoundaryUNode;
class NFAEndOfMatchUNode;
class NFALookAheadUNode;
class NFALookBehindUNode;
class NFAReferenceUNode;
class NFAQuantifierUNode;
class NFAGreedyQuantifierUNode;
class NFALazyQuantifierUNode;
class NFAPossessiveQuantifierUNode;
class NFAGroupHeadUNode;
class NFAGroupTailUNode;
class NFAGroupLoopPrologueUNode;
class NFAGroupLoopUNode;
class NFAOrUNode;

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
  using StartNode = ::NFAStartNode;
  using EndNode = ::NFAEndNode;
  using SubStartNode = ::NFASubStartNode;
  using AcceptNode = ::NFAAcceptNode;
  using CharNode = ::NFACharNode;
  using CICharNode = ::NFACICharNode;
  using QuoteNode = ::NFAQuoteNode;
  using CIQuoteNode = ::NFACIQuoteNode;
  using ClassNode = ::NFAClassNode;
  using CIClassNode = ::NFACIClassNode;
  using StartOfLineNode = ::NFAStartOfLineNode;
  using EndOfLineNode = ::NFAEndOfLineNode;
  using StartOfInputNode = ::NFAStartOfInputNode;
  using EndOfInputNode = ::NFAEndOfInputNode;
  using WordBoundaryNode = ::NFAWordBoundaryNode;
  using EndOfMatchNode = ::NFAEndOfMatchNode;
  using LookAheadNode = ::NFALookAheadNode;
  using LookBehindNode = ::NFALookBehindNode;
  using ReferenceNode = ::NFAReferenceNode;
  using QuantifierNode = ::NFAQuantifierNode;
  using GreedyQuantifierNode = ::NFAGreedyQuantifierNode;
  using LazyQuantifierNode = ::NFALazyQuantifierNode;
  using PossessiveQuantifierNode = ::NFAPossessiveQuantifierNode;
  using GroupHeadNode = ::NFAGroupHeadNode;
  using GroupTailNode = ::NFAGroupTailNode;
  using GroupLoopPrologueNode = ::NFAGroupLoopPrologueNode;
  using GroupLoopNode = ::NFAGroupLoopNode;
  using OrNode = ::NFAOrNode;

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
  using StartNode = ::NFAStartUNode;
  using EndNode = ::NFAEndUNode;
  using SubStartNode = ::NFASubStartUNode;
  using AcceptNode = ::NFAAcceptUNode;
  using CharNode = ::NFACharUNode;
  using CICharNode = ::NFACICharUNode;
  using QuoteNode = ::NFAQuoteUNode;
  using CIQuoteNode = ::NFACIQuoteUNode;
  using ClassNode = ::NFAClassUNode;
  using CIClassNode = ::NFACIClassUNode;
  using StartOfLineNode = ::NFAStartOfLineUNode;
  using EndOfLineNode = ::NFAEndOfLineUNode;
  using StartOfInputNode = ::NFAStartOfInputUNode;
  using EndOfInputNode = ::NFAEndOfInputUNode;
  using WordBoundaryNode = ::NFAWordBoundaryUNode;
  using EndOfMatchNode = ::NFAEndOfMatchUNode;
  using LookAheadNode = ::NFALookAheadUNode;
  using LookBehindNode = ::NFALookBehindUNode;
  using ReferenceNode = ::NFAReferenceUNode;
  using QuantifierNode = ::NFAQuantifierUNode;
  using GreedyQuantifierNode = ::NFAGreedyQuantifierUNode;
  using LazyQuantifierNode = ::NFALazyQuantifierUNode;
  using PossessiveQuantifierNode = ::NFAPossessiveQuantifierUNode;
  using GroupHeadNode = ::NFAGroupHeadUNode;
  using GroupTailNode = ::NFAGroupTailUNode;
  using GroupLoopPrologueNode = ::NFAGroupLoopPrologueUNode;
  using GroupLoopNode = ::NFAGroupLoopUNode;
  using OrNode = ::NFAOrUNode;

  // Character value as an unsigned code; a negative wchar_t becomes a large
  // code and so never falls in the byte range by accident.
  static std::uint32_t code(Char c) { return static_cast<std::uint32_t>(c); }
  static Char fold(Char c) { return foldWide(c); }
};

}  // namespace regex_internal
