// Node storage: bump allocation in geometrically growing blocks (see
// NodeArena.h). Allocation is a rounding and an addition; a block that is
// full is left as it is and a new, larger one started.
#include "regex/NodeArena.h"

#include <cstdint>

namespace regex_internal {

namespace {

// First block: the nodes and map entries of a pattern of a few dozen nodes.
constexpr std::size_t kFirstBlockBytes = 4096;
// Blocks stop doubling here; a pattern of a megabyte needs a few hundred.
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;

}  // namespace

bool NodeArena::owns(const void* p) const {
  const auto address = reinterpret_cast<std::uintptr_t>(p);
  for (const Block& block : blocks_) {
    const auto start = reinterpret_cast<std::uintptr_t>(block.memory.get());
    if (address >= start && address < start + block.size) return true;
  }
  return false;
}

void* NodeArena::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    const auto base = reinterpret_cast<std::uintptr_t>(last.memory.get());
    const std::uintptr_t aligned = (base + used_ + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
    if (aligned + bytes <= base + last.size) {
      used_ = aligned + bytes - base;
      return reinterpret_cast<void*>(aligned);
    }
  }
  std::size_t size = blocks_.empty() ? kFirstBlockBytes : blocks_.back().size * 2;
  if (size > kLargestBlockBytes) size = kLargestBlockBytes;
  if (size < bytes + alignment) size = bytes + alignment;
  blocks_.push_back(Block{std::unique_ptr<unsigned char[]>(new unsigned char[size]), size});
  used_ = 0;
  return do_allocate(bytes, alignment);
}

}  // namespace regex_internal
