// Search plan: what a find needs to pass over the positions where no match
// can start, worked out once per pattern from its graph (PatternBase owns
// it, built on the first find; MatcherBase::nextStart and resumeAfter read
// it) - a whole-text match never needs it.
//
// Three analyses, each a proof that no match starts at the positions it
// passes over, so that a find's results and records are those of a search
// that tried every position:
//   - the leading chain (LeadingChain): the single-character tests the
//     first characters of every match must pass, and what a failed try
//     inside a leading run of one character says of the rest of the run;
//   - the leading loop (LeadingLoop): for a pattern that opens with a loop
//     on a group, the runs of its characters that end without a character
//     its continuation may begin with;
//   - the start filter (StartFilter.h), for a pattern with neither literal
//     prefix nor leading character.
// Each walks a bounded number of nodes (kLeadingCharSearchDepth,
// kLeadingLoopNodesMax, the start filter's own caps) and tells the nodes
// apart by their kinds (NodeKind), never by their dynamic types: a node it
// does not know ends its walk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "regex/RegexTraits.h"
#include "regex/StartFilter.h"

namespace regex_internal {

// The single-character tests that the first characters of every match
// must pass, one per position (the first is the leading test); and, when
// every match opens with an unbounded run of one character (the leading
// test's): if nothing reads records that the path wrote (a
// back-reference, "\G"), a failed try at a position covers every start
// inside the same run, whose tries would reach only continuations that
// already failed (runSkip); and, whatever the records, when that run's
// continuation begins with a character outside it, its test
// (followBytes): a match can only start at a run, of at least
// `runMinimum` characters, that such a character ends. Kept when it says
// more than the leading test alone. A search passes over a position that
// fails them without trying the graph there.
constexpr int kLeadingChainMax = 4;
template <class Tr>
struct LeadingChain {
  int length;
  int runMinimum;
  bool runSkip;
  bool runFollowed;  // followBytes applies
  const typename Tr::Node* nodes[kLeadingChainMax];
  std::uint64_t bytes[kLeadingChainMax][kBitmapWords];
  std::uint64_t followBytes[kBitmapWords];
};

// When every match opens with a loop on a group (after nodes that only
// record), followed by a chain of further elements, where the loops'
// bodies consume only characters of bodyBytes - char and class nodes,
// repetitions of one, alternations, group heads and tails - and so do the
// further elements - group loops of such bodies, repetitions of one
// character, char and class nodes, group heads and tails - and what
// follows the chain must begin with a character of followBytes, none of
// them in bodyBytes: a match that starts inside a run of bodyBytes has its
// chain consume only characters of that run, and its continuation cannot
// begin at one of them, so the chain ends exactly where the run ends and
// the match goes on only when the character there is one of followBytes.
// A run that the text's end or another character ends therefore holds no
// start, whatever the loops' counts and types and whatever the records
// say, and a search passes over it before any try (LeadingLoop is a proof
// of "no match here", not a replay of a failed try). Bytes only: a
// character from 256 up ends a run and may follow it.
struct LeadingLoop {
  std::uint64_t bodyBytes[kBitmapWords];
  std::uint64_t followBytes[kBitmapWords];
};
// Most nodes the leading loop's walk takes, chain and bodies together (an
// alternation of twelve letters takes 69); a longer chain gets no
// LeadingLoop.
constexpr int kLeadingLoopNodesMax = 128;

template <class Tr>
struct SearchPlan {
  std::optional<LeadingChain<Tr>> chain;  // none when it would add nothing
  std::optional<LeadingLoop> loop;        // none when the pattern opens otherwise
  // For a pattern with neither literal prefix nor leading test: what its
  // first characters may be; none when that is anything.
  std::optional<StartFilter> filter;
};

// The plan of the graph whose first node after the start node is `first`,
// for a pattern with or without a literal prefix, with its leading test
// (or null), and whether a node reads records that the path to it wrote.
template <class Tr>
std::unique_ptr<SearchPlan<Tr>> buildSearchPlan(const typename Tr::Node* first, bool hasPrefix,
                                                const typename Tr::Node* leadingTest,
                                                bool readsRecords);

}  // namespace regex_internal
