// Node storage of a compiled pattern: a monotonic arena.
//
// A pattern's nodes, their ownership records and its internal matcher are
// all made while it compiles and all released when it is destroyed, never
// one by one, so they are carved from a few blocks by bumping a position
// instead of being allocated each on its own. The first block lies inside
// the arena itself, and so inside the pattern object: a short pattern (a
// version-part test, a tool's line pattern of a few words) compiles with no
// allocation for its graph at all. Later blocks come from the heap: first a
// few small ones that the C library serves from its per-thread cache, then
// geometrically growing ones; an object larger than a block gets a block of
// its own.
// Releasing is a no-op until the arena itself goes; allocation is a rounding,
// a comparison and an addition.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regex_internal {

class NodeArena {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;
  ~NodeArena();

  // Room for `bytes` at the given alignment (a power of two at most
  // alignof(std::max_align_t)), valid until the arena is destroyed.
  void* allocate(std::size_t bytes, std::size_t alignment) {
    const std::uintptr_t aligned = alignUp(cursor_, alignment);
    if (aligned <= limit_ && bytes <= limit_ - aligned) {
      cursor_ = aligned + bytes;
      return reinterpret_cast<void*>(aligned);
    }
    return allocateInNewBlock(bytes, alignment);
  }

  // True when p lies in the arena's storage.
  bool owns(const void* p) const;

 private:
  // Bytes of the block inside the arena. With the pattern's other fields the
  // pattern object stays within the sizes the C library's allocator serves
  // from its fastest per-thread cache (objects up to about a kilobyte), and
  // the block still holds the graph of a short pattern such as "\d+" with the
  // pattern's internal matcher.
  static constexpr std::size_t kInlineBytes = 752;

  // Header of a heap block; the block's storage follows it.
  struct HeapBlock {
    HeapBlock* previous;
    std::size_t size;  // bytes of storage after the header
  };

  static std::uintptr_t alignUp(std::uintptr_t address, std::size_t alignment) {
    return (address + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  }
  void* allocateInNewBlock(std::size_t bytes, std::size_t alignment);

  alignas(std::max_align_t) unsigned char inline_[kInlineBytes];
  std::uintptr_t cursor_ = reinterpret_cast<std::uintptr_t>(inline_);
  std::uintptr_t limit_ = reinterpret_cast<std::uintptr_t>(inline_) + kInlineBytes;
  HeapBlock* lastBlock_ = nullptr;  // the newest heap block; each links to the one before
  int heapBlocks_ = 0;
};

}  // namespace regex_internal
