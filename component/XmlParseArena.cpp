#include "component/XmlParseArena.h"

#include <libxml/xmlerror.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Every allocation is preceded by a header holding its size (reallocation
// needs it) and keeps the alignment malloc gives.
constexpr std::size_t kAlignment = 16;
constexpr std::size_t kHeaderBytes = kAlignment;
// Blocks double from the first size up to the largest; a request larger
// than that gets a block of its own. A catalogue of 10,000 devices fits in
// the first five.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 20;
constexpr std::size_t kLargestBlockBytes = std::size_t{32} << 20;
constexpr std::size_t kPageBytes = 4096;
// Requests from this size on are served by the C library and kept in a
// list until freed or until the arena ends: the few large buffers libxml2
// grows again and again (its input buffer, long texts) would otherwise leave
// a dead copy in the arena at every growth.
constexpr std::size_t kLargeRequestBytes = std::size_t{64} << 10;

std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

std::size_t& StoredSize(unsigned char* header) {
  return *reinterpret_cast<std::size_t*>(header);
}

}  // namespace

XmlParseArena* XmlParseArena::current_ = nullptr;

XmlParseArena::XmlParseArena() {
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
  for (void* large : large_) std::free(large);
  for (const Block& block : blocks_) munmap(block.start, block.size);
}

bool XmlParseArena::NewBlock(std::size_t at_least) {
  const std::size_t doubling = kFirstBlockBytes << std::min<std::size_t>(blocks_.size(), 5);
  const std::size_t size =
      RoundUp(std::max(std::min(doubling, kLargestBlockBytes), at_least), kPageBytes);
  void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return false;
  // Large pages where the system offers them: a tree fills its blocks from
  // the start, and one fault per large page costs far less than one per
  // small page. Only advice: without it the block works the same.
  try {
    blocks_.push_back({static_cast<unsigned char*>(start), size});
  } catch (...) {
    munmap(start, size);
    return false;
  }
  next_ = static_cast<unsigned char*>(start);
  end_ = next_ + size;
  last_ = nullptr;
  return true;
}

bool XmlParseArena::Owns(const void* pointer) const {
  const auto address = reinterpret_cast<std::uintptr_t>(pointer);
  // Newest first: what is freed is mostly what was allocated last.
  for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
    const auto start = reinterpret_cast<std::uintptr_t>(block->start);
    if (address >= start && address - start < block->size) return true;
  }
  return false;
}

std::vector<void*>::iterator XmlParseArena::FindLarge(const void* pointer) {
  // Newest first, as with the blocks.
  for (auto large = large_.end(); large != large_.begin();) {
    if (*--large == pointer) return large;
  }
  return large_.end();
}

void* XmlParseArena::AllocateLarge(std::size_t size) {
  try {
    large_.reserve(large_.size() + 1);
  } catch (...) {
    return nullptr;
  }
  void* large = std::malloc(size);
  if (large != nullptr) large_.push_back(large);
  return large;
}

void* XmlParseArena::Allocate(std::size_t size) {
  if (size >= kLargeRequestBytes) return AllocateLarge(size);
  const std::size_t need = kHeaderBytes + RoundUp(std::max<std::size_t>(size, 1), kAlignment);
  if (static_cast<std::size_t>(end_ - next_) < need && !NewBlock(need)) return nullptr;
  unsigned char* header = next_;
  StoredSize(header) = size;
  last_ = header;
  next_ += need;
  return header + kHeaderBytes;
}

void* XmlParseArena::Reallocate(void* pointer, std::size_t size) {
  if (pointer == nullptr) return Allocate(size);
  if (!Owns(pointer)) {
    const auto large = FindLarge(pointer);
    if (large == large_.end()) return saved_realloc_(pointer, size);
    void* moved = std::realloc(pointer, size);
    if (moved != nullptr) *large = moved;
    return moved;
  }
  unsigned char* header = static_cast<unsigned char*>(pointer) - kHeaderBytes;
  // A growing buffer is mostly the newest allocation: it grows in place.
  if (header == last_ && size < kLargeRequestBytes) {
    const std::size_t need = kHeaderBytes + RoundUp(std::max<std::size_t>(size, 1), kAlignment);
    if (static_cast<std::size_t>(end_ - header) >= need) {
      StoredSize(header) = size;
      next_ = header + need;
      return pointer;
    }
  }
  const std::size_t old_size = StoredSize(header);
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, pointer, std::min(old_size, size));
  return moved;
}

void XmlParseArena::Free(void* pointer) {
  if (pointer == nullptr) return;
  if (!Owns(pointer)) {
    const auto large = FindLarge(pointer);
    if (large == large_.end()) {
      saved_free_(pointer);
      return;
    }
    std::free(pointer);
    large_.erase(large);
    return;
  }
  // Only the newest allocation's room is taken back; the rest goes with the
  // arena.
  unsigned char* header = static_cast<unsigned char*>(pointer) - kHeaderBytes;
  if (header == last_) {
    next_ = header;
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
