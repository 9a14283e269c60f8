// Start filter: the characters that may stand at the first few offsets of a
// match, worked out from the pattern's graph, so that a search passes over
// the positions where no match can start without trying the graph there.
//
// The analysis follows every way a match can begin, through groups,
// alternations, counted loops and repetitions: offset 0 holds the first
// character every match may consume, offset k the characters that may follow
// one of offset k - 1. It stops at the first offset where a match may already
// have ended, so every match is at least `offsets` characters long and each
// of its first `offsets` characters passes the offset's test. Anything it
// cannot see through (a look-around, a back-reference, a node of kind
// kOther, NodeModel.h) ends it there; a pattern that may match the empty
// text, or one whose first character it cannot see, gets no filter at all.
//
// For an alternation of words (`adapter|firmware|update|version`) the
// offsets hold the words' letters column by column, which is the cheap
// prefilter such a search needs: a candidate must show one of the words'
// letters at each of the shortest word's offsets.
//
// The counts of quantified groups and of repetitions of one character are
// followed as the loop nodes keep them (a group iterated three times opens
// every match with three iterations), and a group iteration that consumed
// nothing leads on after the group, as the loop node's progress test does.
// Every way a node may take is followed, lazy and possessive ones included,
// whatever their order, so the sets are supersets of what a match may hold,
// never subsets.
#pragma once

#include <cstdint>

#include "regex/RegexTraits.h"

namespace regex_internal {

// Most offsets a filter tests: enough for the shortest word of a list of
// words or an address's first parts; further offsets reject few more
// candidates than the first ones.
constexpr int kStartFilterOffsets = 8;

struct StartFilter {
  // Offsets tested, 1 to kStartFilterOffsets.
  int offsets = 0;
  // Bit k of byte[c]: the character c (below 256) may stand at offset k.
  std::uint8_t byte[kByteRange] = {};
  // Bit k: a character from 256 up may stand at offset k (wide twin).
  std::uint8_t above = 0;
  // The characters that may stand at offset 0 when they are at most
  // kStartFilterFew, all below 256 (the search then looks for them as
  // memchr does); `few` is 0 when there are more. Kept as unsigned codes:
  // each becomes the text's character type as its value (0xE0 is the wide
  // character 0xE0, never a sign-extended one).
  static constexpr int kStartFilterFew = 4;
  int few = 0;
  std::uint8_t firsts[kStartFilterFew] = {};
};

// Works out the filter of the graph from `first` (the node after the start
// node); false when there is none, and the search must try every position.
template <class Tr>
bool buildStartFilter(const typename Tr::Node* first, StartFilter& filter);

}  // namespace regex_internal
