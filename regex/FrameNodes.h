// Frame and literal nodes: the start node, which runs a search from one
// position after another, the end node, which records where the match
// ends, the start and accept nodes of sub-graphs, and the nodes that consume
// text - one character (char and class nodes, exact or case-insensitive) or
// a quoted text.
//
// Costs and limits. A literal node tests the text at its index and enters
// its continuation, so the recursion depth grows with the length of the
// text matched through literal nodes (some 60 to 100 bytes of stack per node
// entered; below the stack floor the recursion goes on with a fresh stack
// segment, NodeModel.h). Class membership below 256 is one bit test; above
// it a binary search. A repetition of one character or class node does not
// recurse per character (QuantifierNodes.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "regex/NodeModel.h"

namespace regex_internal {

// ---- Frame nodes -----------------------------------------------------------

template <class Tr>
class StartNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kPrepares = true;
  void prepare() override { nextTest_ = leadingTestOf<Tr>(this->next); }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    m->groupStartRecord(0) = index;
    if (m->isWholeMatchMode()) {
      if (index != 0) {
        m->groupStartRecord(0) = -1;
        return -1;
      }
      return this->goOn(text, m, 0, depth);
    }
    // Positions where the pattern's literal prefix, leading characters,
    // start filter or leading group loop cannot match are passed over
    // without a try, from the first one on (MatcherBase::nextStart), and so
    // is the rest of a leading run after a failed try
    // (MatcherBase::resumeAfter).
    const NodeOf<Tr>* test = nextTest_;
    const int length = lengthOf(text);
    int position = m->nextStart(index);
    m->groupStartRecord(0) = position;
    int result = -1;
    bool passes = false;  // position is known to pass the test
    for (;;) {
      if (passes || mayStartAt<Tr>(test, text, position)) {
        result = visit<Tr>(this->next, text, m, position, 0);
        if (result >= 0 || m->exhausted()) break;
      }
      if (position >= length) break;
      m->clearAfterTry();
      position = m->nextStart(m->resumeAfter(position));
      passes = test != nullptr && position < length;
      m->groupStartRecord(0) = position;
    }
    if (result < 0) m->groupStartRecord(0) = -1;
    return result;
  }

 private:
  const NodeOf<Tr>* nextTest_ = nullptr;  // the leading-character test of next
};

template <class Tr>
class EndNodeImpl : public NodeImpl<Tr> {
 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int) {
    m->groupEndRecord(0) = index;
    if (m->isWholeMatchMode() && index != lengthOf(text)) {
      m->groupEndRecord(0) = -1;
      return -1;
    }
    return index;
  }
};

template <class Tr>
class SubStartNodeImpl : public NodeImpl<Tr> {
 public:
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    return this->goOn(text, m, index, depth);
  }
};

template <class Tr>
class AcceptNodeImpl : public NodeImpl<Tr> {
 public:
  const NodeOf<Tr>* leadingCharTest(int depth) const override { return this->passLeadingCharTest(depth); }
  const NodeOf<Tr>* transparentNext() const override { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (this->next == nullptr) return index;
    return this->goOn(text, m, index, depth);
  }
};

// ---- Literal nodes ---------------------------------------------------------

template <class Tr>
class CharNodeImpl : public NodeImpl<Tr> {
 public:
  explicit CharNodeImpl(CharOf<Tr> ch) : c(ch) {}
  bool isSingleCharNode() const override { return true; }
  bool acceptsChar(CharOf<Tr> x) const override { return x == c; }
  const NodeOf<Tr>* leadingCharTest(int) const override { return this; }
  bool literalChar(CharOf<Tr>* out) const override {
    *out = c;
    return true;
  }
  void acceptedBytes(std::uint64_t bits[]) const override {
    if (Tr::code(c) < kByteRange) setBit(bits, Tr::code(c));
  }
  bool mayAcceptAboveBytes() const override { return Tr::code(c) >= kByteRange; }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(0x%02X)\n", static_cast<unsigned>(Tr::code(c)));
    return this->next;
  }

  CharOf<Tr> c;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && text[index] == c) return this->goOn(text, m, index + 1, depth);
    return -1;
  }
};

template <class Tr>
class CICharNodeImpl : public CharNodeImpl<Tr> {
 public:
  explicit CICharNodeImpl(CharOf<Tr> ch) : CharNodeImpl<Tr>(Tr::fold(ch)) {}
  bool acceptsChar(CharOf<Tr> x) const override { return Tr::fold(x) == this->c; }
  bool literalChar(CharOf<Tr>*) const override { return false; }
  void acceptedBytes(std::uint64_t bits[]) const override {
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      if (Tr::fold(static_cast<CharOf<Tr>>(code)) == this->c) setBit(bits, code);
    }
  }
  // A wide character may fold onto the stored one (the Kelvin sign onto "k").
  bool mayAcceptAboveBytes() const override { return Tr::kWide; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && Tr::fold(text[index]) == this->c) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

template <class Tr>
class QuoteNodeImpl : public NodeImpl<Tr> {
 public:
  static constexpr bool kOwnsMemory = true;
  explicit QuoteNodeImpl(const StringOf<Tr>& s) : str(s) {}
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(%s)\n", str.c_str());
    return this->next;
  }

  StringOf<Tr> str;

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(str);
    if (length > lengthOf(text) - index) return -1;
    if (str.compare(0, str.size(), text, index, str.size()) != 0) return -1;
    return this->goOn(text, m, index + length, depth);
  }
};

// Compares the stretch of the text at index with str letter by letter,
// folding both sides; the whole length counts, embedded NULs included.
template <class Tr>
class CIQuoteNodeImpl : public QuoteNodeImpl<Tr> {
 public:
  explicit CIQuoteNodeImpl(const StringOf<Tr>& s) : QuoteNodeImpl<Tr>(s) {}

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    const int length = lengthOf(this->str);
    if (length > lengthOf(text) - index) return -1;
    if (!m->spend(static_cast<std::uint64_t>(length))) return -1;
    for (int i = 0; i < length; ++i) {
      if (Tr::fold(text[index + i]) != Tr::fold(this->str[i])) return -1;
    }
    return this->goOn(text, m, index + length, depth);
  }
};

// The member set of a class node, `vals`, used as the map from characters
// to bool that the node model names: `vals[c] = true` enters c, `count` and
// `find` test one character, iteration lists the members in the order of
// the character type (as a std::map<Char, bool> orders its keys: in the
// narrow twin the bytes from 0x80 up, which are negative chars, come
// first), and it converts to such a map for the debug renderers. Assigning
// false through `vals[c]` takes c out again.
//
// Its storage is what matching reads: a bitmap of the members below 256,
// so that membership of a byte is one bit test, and a list of the members
// above (wide twin only), ordered as the character type orders them and
// searched by halving. Filling it costs what filling the bitmap costs, so a
// compile pays nothing for the map view.
template <class Tr>
class ClassMemberSet {
 public:
  using Char = CharOf<Tr>;
  using key_type = Char;
  using mapped_type = bool;
  using value_type = std::pair<Char, bool>;
  using size_type = std::size_t;

  // Writes through `vals[c]`: true enters c, false takes it out.
  class Reference {
   public:
    Reference(ClassMemberSet* set, Char c) : set_(set), c_(c) {}
    Reference& operator=(bool member) {
      if (member) {
        set_->insert(c_);
      } else {
        set_->erase(c_);
      }
      return *this;
    }
    operator bool() const { return set_->contains(c_); }

   private:
    ClassMemberSet* set_;
    Char c_;
  };

  // Walks the members in ascending order of the character type.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ClassMemberSet::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    const_iterator(const ClassMemberSet* set, std::uint64_t rank) : set_(set), rank_(rank) { settle(); }
    reference operator*() const { return current_; }
    pointer operator->() const { return &current_; }
    const_iterator& operator++() {
      rank_ = set_->nextRank(rank_ + 1);
      settle();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& other) const { return rank_ == other.rank_; }
    bool operator!=(const const_iterator& other) const { return rank_ != other.rank_; }

   private:
    void settle() {
      if (rank_ != kEnd) current_ = value_type(codeOfRank(rank_), true);
    }
    const ClassMemberSet* set_ = nullptr;
    std::uint64_t rank_ = kEnd;
    value_type current_{};
  };
  using iterator = const_iterator;

  Reference operator[](Char c) { return Reference(this, c); }
  size_type count(Char c) const { return contains(c) ? 1 : 0; }
  const_iterator find(Char c) const { return contains(c) ? const_iterator(this, rankOf(c)) : end(); }
  const_iterator begin() const { return const_iterator(this, nextRank(0)); }
  const_iterator end() const { return const_iterator(this, kEnd); }
  size_type size() const {
    size_type total = above_.size();
    for (std::uint64_t word : bits_) total += static_cast<size_type>(__builtin_popcountll(word));
    return total;
  }
  bool empty() const { return size() == 0; }
  operator std::map<Char, bool>() const {
    std::map<Char, bool> members;
    for (const value_type& member : *this) members.emplace_hint(members.end(), member.first, true);
    return members;
  }

  bool contains(Char c) const {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) return testBit(bits_, code);
    return std::binary_search(above_.begin(), above_.end(), rankOf(c));
  }
  void insert(Char c) {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) {
      setBit(bits_, code);
      return;
    }
    const std::uint64_t rank = rankOf(c);
    const auto position = std::lower_bound(above_.begin(), above_.end(), rank);
    if (position == above_.end() || *position != rank) above_.insert(position, rank);
  }
  void erase(Char c) {
    const std::uint32_t code = Tr::code(c);
    if (code < kByteRange) {
      bits_[code / kBitmapWordBits] &= ~(std::uint64_t{1} << (code % kBitmapWordBits));
      return;
    }
    const auto position = std::lower_bound(above_.begin(), above_.end(), rankOf(c));
    if (position != above_.end() && *position == rankOf(c)) above_.erase(position);
  }
  // Enters every member of a member text, folded when `fold` is set. The
  // bitmap words are gathered in registers: setting the bits one by one in
  // memory would make each member wait for the store of the one before.
  void insertAll(const StringOf<Tr>& members, bool fold) {
    static_assert(kBitmapWords == 4, "the gathering below keeps four words");
    std::uint64_t w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    const std::size_t aboveBefore = above_.size();
    for (Char c : members) {
      const Char member = fold ? Tr::fold(c) : c;
      const std::uint32_t code = Tr::code(member);
      if (code >= kByteRange) {
        above_.push_back(rankOf(member));
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << (code % kBitmapWordBits);
      switch (code / kBitmapWordBits) {
        case 0: w0 |= bit; break;
        case 1: w1 |= bit; break;
        case 2: w2 |= bit; break;
        default: w3 |= bit; break;
      }
    }
    bits_[0] |= w0;
    bits_[1] |= w1;
    bits_[2] |= w2;
    bits_[3] |= w3;
    if (above_.size() != aboveBefore && !std::is_sorted(above_.begin(), above_.end(), std::less_equal<>())) {
      std::sort(above_.begin(), above_.end());
      above_.erase(std::unique(above_.begin(), above_.end()), above_.end());
    }
  }
  // The members below 256, one bit per byte value.
  const std::uint64_t* byteBits() const { return bits_; }
  bool hasMembersAboveBytes() const { return !above_.empty(); }

 private:
  static constexpr std::uint64_t kEnd = ~std::uint64_t{0};
  // A character's place in the order of the character type: its code with
  // the sign bit flipped for a signed type, so that negative characters come
  // first, as a std::map<Char, bool> orders them.
  static constexpr std::uint64_t kSignFlip =
      std::is_signed<Char>::value ? std::uint64_t{1} << (8 * sizeof(Char) - 1) : 0;
  static constexpr std::uint64_t kCodeMask = (std::uint64_t{1} << (8 * sizeof(Char))) - 1;
  static std::uint64_t rankOf(Char c) {
    return (static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<Char>>(c)) & kCodeMask) ^ kSignFlip;
  }
  static Char codeOfRank(std::uint64_t rank) {
    return static_cast<Char>(static_cast<std::make_unsigned_t<Char>>(rank ^ kSignFlip));
  }
  // Smallest rank of a member at or above `from`, or kEnd.
  std::uint64_t nextRank(std::uint64_t from) const {
    std::uint64_t best = kEnd;
    const auto above = std::lower_bound(above_.begin(), above_.end(), from);
    if (above != above_.end()) best = *above;
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      const std::uint64_t rank = rankOf(static_cast<Char>(code));
      if (rank >= from && rank < best && testBit(bits_, code)) best = rank;
    }
    return best;
  }

  std::uint64_t bits_[kBitmapWords] = {};
  std::vector<std::uint64_t> above_;  // ranks of the members from 256 up, ascending
};

// A class node: one character that is (or, inverted, is not) a member of
// `vals`. Matching reads the member set's bitmap directly.
template <class Tr>
class ClassNodeImpl : public NodeImpl<Tr> {
 public:
  // Only wide members above 255 live in the member set's vector.
  static constexpr bool kOwnsMemory = Tr::kWide;
  explicit ClassNodeImpl(bool inverted) : inv(inverted) {}
  ClassNodeImpl(const StringOf<Tr>& members, bool inverted) : inv(inverted) { vals.insertAll(members, false); }
  bool isSingleCharNode() const override { return true; }
  bool acceptsChar(CharOf<Tr> x) const override { return vals.contains(x) != inv; }
  const NodeOf<Tr>* leadingCharTest(int) const override { return this; }

  // Enters a member exactly as given (the case-insensitive node's builder
  // gives lower-case members).
  void insert(CharOf<Tr> c) { vals.insert(c); }
  void acceptedBytes(std::uint64_t bits[]) const override {
    const std::uint64_t* members = vals.byteBits();
    const std::uint64_t flip = inv ? ~std::uint64_t{0} : 0;
    for (std::uint32_t word = 0; word < kBitmapWords; ++word) bits[word] |= members[word] ^ flip;
  }
  bool mayAcceptAboveBytes() const override {
    return Tr::kWide && (inv || vals.hasMembersAboveBytes());
  }
  NodeOf<Tr>* describe(int indent) {
    printIndent(indent);
    printTypeName(this);
    std::printf("(%d vals, inv=%s)\n", static_cast<int>(vals.size()), inv ? "true" : "false");
    return this->next;
  }

  bool inv;
  ClassMemberSet<Tr> vals;

 protected:
  bool contains(CharOf<Tr> c) const { return vals.contains(c); }
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && contains(text[index]) != inv) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

template <class Tr>
class CIClassNodeImpl : public ClassNodeImpl<Tr> {
 public:
  explicit CIClassNodeImpl(bool inverted) : ClassNodeImpl<Tr>(inverted) {}
  CIClassNodeImpl(const StringOf<Tr>& members, bool inverted) : ClassNodeImpl<Tr>(inverted) {
    this->vals.insertAll(members, true);
  }
  bool acceptsChar(CharOf<Tr> x) const override { return this->contains(Tr::fold(x)) != this->inv; }
  void acceptedBytes(std::uint64_t bits[]) const override {
    for (std::uint32_t code = 0; code < kByteRange; ++code) {
      if (acceptsChar(static_cast<CharOf<Tr>>(code))) setBit(bits, code);
    }
  }
  // A wide character may fold onto a member.
  bool mayAcceptAboveBytes() const override { return Tr::kWide; }
  // The case-insensitive class writes no line of its own.
  NodeOf<Tr>* describe(int) { return this->next; }

 protected:
  int step(const StringOf<Tr>& text, MatcherOf<Tr>* m, int index, int depth) {
    if (index < lengthOf(text) && this->contains(Tr::fold(text[index])) != this->inv) {
      return this->goOn(text, m, index + 1, depth);
    }
    return -1;
  }
};

}  // namespace regex_internal
