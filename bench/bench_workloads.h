// The work the regex benchmark measures: the patterns the firmware component
// really compiles, each with the tool-output lines it really meets.
//
// The vendor components compile their line patterns with the dot-matches-all
// flag and ask for a whole-line match on every line of a tool's inventory
// output; the version comparison asks whether each dot-separated part of a
// version text is all digits, with the wide pattern "\d+" and no flags. Each
// workload here pairs one such pattern with lines that it matches ("hit") and
// lines of the same output that it does not ("miss"), so that both the
// success path and the failure path of every engine are measured.
//
// No line holds a line terminator: the inventories are cut at "\n" before
// matching. That makes std::regex's ECMAScript dot, which stops at line
// terminators, do the same work as the dot-matches-all dot of the others.
#ifndef FCHBA_BENCH_BENCH_WORKLOADS_H
#define FCHBA_BENCH_BENCH_WORKLOADS_H

#include <string>
#include <vector>

namespace regexbench {

// One pattern with the lines it is measured on, in one character type.
template <typename Char>
struct Workload {
  using String = std::basic_string<Char>;
  std::string name;          // short name used in benchmark names and the table
  String pattern;            // the pattern text, as the component writes it
  bool dotAll;               // compiled with the dot-matches-all flag
  std::vector<String> hits;  // lines the pattern matches as a whole
  std::vector<String> misses;  // lines of the same output it does not match
};

// The four line patterns of the vendor components, over narrow text.
const std::vector<Workload<char>>& narrowWorkloads();

// The digit test of the version comparison and the Brocade component's two
// version patterns, over wide text.
const std::vector<Workload<wchar_t>>& wideWorkloads();

// The component's form of a whole-line match (a new matcher on the line,
// matches(), delete, with the pattern compiled once) over the pathological
// pair: "(a|aa)*b" and "(a+)+b" over 22 "a" then "!b", lines they do not
// match, on which a plain backtracking match takes exponential time.
const std::vector<Workload<char>>& newMatcherWorkloads();

// A search over one long text, narrow, no flags.
struct SearchWorkload {
  std::string name;     // short name used in benchmark names and the table
  std::string pattern;  // the pattern text
  std::string text;     // the text searched
  std::string size = "10k";  // the text's size, as the row names it
};

// Finding every match in a 1 MiB text of tool output (the utilities'
// find-all): a literal, patterns whose matches start with a digit or a
// hexadecimal digit, patterns whose first character comes from
// alternatives or from a counted group (no literal prefix, no single
// leading class), and words typed twice (a back-reference after a
// repetition of letters) over the same text with a release note added.
const std::vector<SearchWorkload>& findAllWorkloads();

// The first match over texts on which a plain backtracking search takes
// exponential or quadratic time: "(a|aa)*b" and "(a+)+b" over 10,000 "a"
// then "!" (no match), and "x.{0,3000}y" over 10,000 "x" then "y" (a match
// at [6999, 10001)); the same pair over 20 "a" then "!b"; and counted loops
// of up to 253 counts over short texts and over 10,000 letters.
const std::vector<SearchWorkload>& findFirstWorkloads();

}  // namespace regexbench

#endif  // FCHBA_BENCH_BENCH_WORKLOADS_H
