#include "component/XmlParseArena.h"

#include <libxml/xmlerror.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Alignment of every allocation: libxml2's structures hold pointers, sizes
// and integers, nothing that needs more. No per-allocation header is kept:
// a reallocation copies as much as the new size asks, within the block,
// which covers the old contents whatever their size was.
constexpr std::size_t kAlignment = alignof(void*);
// The first block is small, for the catalogues of a few devices that most
// machines have; the blocks after it double up to the largest. A catalogue
// of 10,000 devices (some 18 MB of tree) fills the first five and part of
// the sixth. (Large pages were tried: fewer faults, but on a busy machine
// zeroing 2 MB at a fault made single runs far slower.)
constexpr std::size_t kFirstBlockBytes = std::size_t{256} << 10;
constexpr std::size_t kSecondBlockBytes = std::size_t{2} << 20;
constexpr std::size_t kLargestBlockBytes = std::size_t{32} << 20;
// Requests from this size on are served by the C library and kept in a
// list until freed or until the arena ends: the few large buffers libxml2
// grows again and again (its input buffer, long texts) would otherwise leave
// a dead copy in the arena at every growth.
constexpr std::size_t kLargeRequestBytes = std::size_t{64} << 10;
constexpr std::size_t kPageBytes = 4096;
// The arena's pages are faulted in ahead of the bump pointer, this many at a
// time, in one call: a page touched one by one costs a trap each, and a
// large catalogue touches thousands. Ahead by a fixed step, not by the
// block: the newest block is mostly far larger than what is left to parse.
// At most a quarter of a block at a time, so that a catalogue of a few
// devices faults in little more than it uses of the first block.
constexpr std::size_t kPopulateBytes = std::size_t{512} << 10;

std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

std::size_t Room(std::size_t size) { return RoundUp(std::max<std::size_t>(size, 1), kAlignment); }

}  // namespace

XmlParseArena* XmlParseArena::current_ = nullptr;

XmlParseArena::XmlParseArena(std::size_t limit) : limit_(limit) {
  if (current_ != nullptr) return;
  if (xmlMemGet(&saved_free_, &saved_malloc_, &saved_realloc_, &saved_strdup_) != 0) return;
  current_ = this;
  if (xmlMemSetup(&FreeHook, &MallocHook, &ReallocHook, &StrdupHook) != 0) {
    current_ = nullptr;
    return;
  }
  active_ = true;
}

XmlParseArena::~XmlParseArena() {
  if (active_) {
    // The error record may hold texts of a parse error, allocated here.
    xmlResetLastError();
    xmlMemSetup(saved_free_, saved_malloc_, saved_realloc_, saved_strdup_);
    current_ = nullptr;
  }
  for (const Large& large : large_) std::free(large.pointer);
  for (const Block& block : blocks_) munmap(block.start, block.size);
}

bool XmlParseArena::Charge(std::size_t bytes) {
  if (bytes > limit_ - held_) {
    Refuse();
    return false;
  }
  held_ += bytes;
  return true;
}

void XmlParseArena::Refuse() { refused_ = true; }

bool XmlParseArena::NewBlock(std::size_t at_least) {
  const std::size_t planned =
      blocks_.empty()
          ? kFirstBlockBytes
          : std::min(kSecondBlockBytes << std::min<std::size_t>(blocks_.size() - 1, 4),
                     kLargestBlockBytes);
  const std::size_t needed = RoundUp(at_least, kPageBytes);
  // Near the limit the block shrinks to what is left, as long as the request
  // fits.
  const std::size_t left = (limit_ - held_) / kPageBytes * kPageBytes;
  const std::size_t size = std::max(std::min(std::max(planned, needed), left), needed);
  if (!Charge(size)) return false;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    held_ -= size;
    Refuse();
    return false;
  }
  auto* start = static_cast<unsigned char*>(mapped);
  try {
    blocks_.push_back({start, size});
  } catch (...) {
    munmap(start, size);
    held_ -= size;
    Refuse();
    return false;
  }
  next_ = start;
  end_ = start + size;
  populated_ = start;
  last_ = nullptr;
  return true;
}

void XmlParseArena::Populate() {
  const std::size_t quarter = RoundUp(blocks_.back().size / 4, kPageBytes);
  const std::size_t step =
      std::min({kPopulateBytes, quarter, static_cast<std::size_t>(end_ - populated_)});
  // Where the kernel cannot (before Linux 5.14), the pages fault in as they
  // are touched, as they would anyway.
  if (step != 0) madvise(populated_, step, MADV_POPULATE_WRITE);
  populated_ += step;
}

const XmlParseArena::Block* XmlParseArena::Owner(const void* pointer) const {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  // Newest first: what is freed is mostly what was allocated last.
  for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
    const auto start = reinterpret_cast<std::uintptr_t>(block->start);
    if (address >= start && address - start < block->size) return &*block;
  }
  return nullptr;
}

std::vector<XmlParseArena::Large>::iterator XmlParseArena::FindLarge(const void* pointer) {
  // Newest first, as with the blocks.
  for (auto large = large_.end(); large != large_.begin();) {
    if ((--large)->pointer == pointer) return large;
  }
  return large_.end();
}

void* XmlParseArena::AllocateLarge(std::size_t size) {
  try {
    large_.reserve(large_.size() + 1);
  } catch (...) {
    Refuse();
    return nullptr;
  }
  if (!Charge(size)) return nullptr;
  void* large = std::malloc(size);
  if (large == nullptr) {
    held_ -= size;
    Refuse();
    return nullptr;
  }
  large_.push_back({large, size});
  return large;
}

void* XmlParseArena::Allocate(std::size_t size) {
  if (size >= kLargeRequestBytes) return AllocateLarge(size);
  const std::size_t need = Room(size);
  if (static_cast<std::size_t>(end_ - next_) < need && !NewBlock(need)) return nullptr;
  last_ = next_;
  next_ += need;
  while (next_ > populated_) Populate();
  return last_;
}

void* XmlParseArena::Reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return Allocate(size);
  auto* bytes = static_cast<unsigned char*>(pointer);
  const Block* owner = Owner(pointer);
  if (owner == nullptr) {
    const auto large = FindLarge(pointer);
    if (large == large_.end()) {
      void* moved = saved_realloc_(pointer, size);
      if (moved == nullptr) Refuse();
      return moved;
    }
    const std::size_t old_size = large->size;
    if (size > old_size && !Charge(size - old_size)) return nullptr;
    void* moved = std::realloc(pointer, size);
    if (moved == nullptr) {
      if (size > old_size) held_ -= size - old_size;
      Refuse();
      return nullptr;
    }
    if (size < old_size) held_ -= old_size - size;
    *large = {moved, size};
    return moved;
  }
  // A growing buffer is mostly the newest allocation: it grows in place.
  if (bytes == last_ && size < kLargeRequestBytes &&
      static_cast<std::size_t>(end_ - bytes) >= Room(size)) {
    next_ = bytes + Room(size);
    while (next_ > populated_) Populate();
    return pointer;
  }
  // The old size is not kept: as much as the new size asks is carried over,
  // within the old block (the bytes past the old contents are never read
  // as contents). The ranges may overlap when the copy lands right behind.
  const std::size_t in_block = static_cast<std::size_t>(owner->start + owner->size - bytes);
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  std::memmove(moved, pointer, std::min(size, in_block));
  return moved;
}

void XmlParseArena::Free(void* pointer) {
  if (pointer == nullptr) return;
  if (Owner(pointer) == nullptr) {
    const auto large = FindLarge(pointer);
    if (large == large_.end()) {
      saved_free_(pointer);
      return;
    }
    held_ -= large->size;
    std::free(pointer);
    large_.erase(large);
    return;
  }
  // Only the newest allocation's room is taken back; the rest goes with the
  // arena.
  if (pointer == last_) {
    next_ = last_;
    last_ = nullptr;
  }
}

void* XmlParseArena::MallocHook(std::size_t size) { return current_->Allocate(size); }

void* XmlParseArena::ReallocHook(void* pointer, std::size_t size) {
  return current_->Reallocate(pointer, size);
}

void XmlParseArena::FreeHook(void* pointer) { current_->Free(pointer); }

char* XmlParseArena::StrdupHook(const char* text) {
  const std::size_t length = std::strlen(text);
  char* copy = static_cast<char*>(current_->Allocate(length + 1));
  if (copy != nullptr) std::memcpy(copy, text, length + 1);
  return copy;
}
