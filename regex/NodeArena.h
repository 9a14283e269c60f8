// Node storage of a compiled pattern: a monotonic arena.
//
// A pattern's nodes and the entries of its ownership map are all made while
// it compiles and all released when it is destroyed, never one by one, so
// they are carved from a few blocks by bumping a position instead of being
// allocated each on its own. Blocks grow geometrically (a pattern of a few
// dozen nodes fits the first one), and an object larger than a block gets a
// block of its own. Releasing is a no-op until the arena itself goes.
#pragma once

#include <cstddef>
#include <memory>
#include <memory_resource>
#include <vector>

namespace regex_internal {

class NodeArena : public std::pmr::memory_resource {
 public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // True when p lies in one of the arena's blocks.
  bool owns(const void* p) const;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  struct Block {
    std::unique_ptr<unsigned char[]> memory;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // bytes used in the last block
};

}  // namespace regex_internal
