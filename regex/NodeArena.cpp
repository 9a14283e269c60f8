// Node storage: bump allocation in the arena's own block, then in
// geometrically growing heap blocks (see NodeArena.h). A block that is full
// is left as it is and a new, larger one started.
#include "regex/NodeArena.h"

#include <new>

namespace regex_internal {

namespace {

// Heap blocks of a small pattern: with its header just within the sizes the
// C library's allocator serves from its per-thread cache (a kilobyte). A
// tool's short line pattern needs one or two of them, the Emulex line
// pattern about seven; blocks after kCachedSizeBlocks grow geometrically.
constexpr std::size_t kCachedSizeBlockBytes = 1008;
constexpr int kCachedSizeBlocks = 8;
// Blocks stop doubling here; a pattern of a megabyte needs a few hundred.
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;

}  // namespace

NodeArena::~NodeArena() {
  HeapBlock* block = lastBlock_;
  while (block != nullptr) {
    HeapBlock* previous = block->previous;
    ::operator delete(block);
    block = previous;
  }
}

bool NodeArena::owns(const void* p) const {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  const auto inlineStart = reinterpret_cast<std::uintptr_t>(inline_);
  if (address >= inlineStart && address < inlineStart + kInlineBytes) return true;
  for (const HeapBlock* block = lastBlock_; block != nullptr; block = block->previous) {
    const auto start = reinterpret_cast<std::uintptr_t>(block + 1);
    if (address >= start && address < start + block->size) return true;
  }
  return false;
}

void* NodeArena::allocateInNewBlock(std::size_t bytes, std::size_t alignment) {
  std::size_t size = heapBlocks_ < kCachedSizeBlocks ? kCachedSizeBlockBytes : lastBlock_->size * 2;
  if (size > kLargestBlockBytes) size = kLargestBlockBytes;
  if (size < bytes + alignment) size = bytes + alignment;
  // The header's size keeps the storage after it aligned for any object.
  static_assert(sizeof(HeapBlock) % alignof(std::max_align_t) == 0, "block storage must stay aligned");
  auto* block = static_cast<HeapBlock*>(::operator new(sizeof(HeapBlock) + size));
  block->previous = lastBlock_;
  block->size = size;
  lastBlock_ = block;
  ++heapBlocks_;
  cursor_ = reinterpret_cast<std::uintptr_t>(block + 1);
  limit_ = cursor_ + size;
  return allocate(bytes, alignment);
}

}  // namespace regex_internal
