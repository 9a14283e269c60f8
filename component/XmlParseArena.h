#pragma once
// A bump allocator for libxml2 while one document is parsed and read.
//
// A catalogue of 10,000 devices becomes some 160,000 small heap blocks
// (element, attribute and text nodes). Handing each back to malloc one by one
// cost more than building them, and the allocator's later consolidation of
// those blocks fell on whatever allocated next. Inside the arena's lifetime
// every libxml2 allocation comes from a few large blocks that go back to the
// system at once when the arena ends, so the document is never freed node by
// node. Large requests (long texts, the parser's input buffer, which grows
// again and again) go to the C library instead and are freed with the arena
// unless libxml2 frees them first.
//
// While an arena lives, libxml2's allocation functions are the arena's:
//   - the document and everything libxml2 allocates must be dropped before
//     the arena ends (a pointer kept past it would dangle);
//   - blocks that libxml2 allocated before the arena began are still freed
//     through the C library when libxml2 frees them inside it;
//   - libxml2's global error record is reset when the arena ends, since it
//     may hold texts allocated inside it.
// libxml2 must be initialised (xmlInitParser) before an arena begins, so that
// its process-wide tables are never allocated inside one. One arena at a
// time, on the one thread of the program.
//
// The arena holds at most `limit` bytes at once: its blocks (whole, as
// mapped) and its large requests, plus what its owner charges for memory it
// builds from the tree (Charge). A request past the limit, or one the system
// refuses, gets NULL, and the arena remembers it (refused()): libxml2 fails
// the parse on most of them, but not on all, so the owner checks.

#include <libxml/xmlmemory.h>

#include <cstddef>
#include <vector>

class XmlParseArena {
 public:
  explicit XmlParseArena(std::size_t limit);
  ~XmlParseArena();
  XmlParseArena(const XmlParseArena&) = delete;
  XmlParseArena& operator=(const XmlParseArena&) = delete;

  // False when the arena could not take over libxml2's allocation (another
  // arena is active): libxml2 then allocates as usual.
  bool active() const { return active_; }

  // True once a request was refused (past the limit, or by the system).
  bool refused() const { return refused_; }

  // Counts `bytes` against the limit, for as long as the arena lives: the
  // arena's own blocks and large requests, and memory its owner builds
  // outside it from the tree. False, and refused(), past the limit.
  bool Charge(std::size_t bytes);

 private:
  struct Block {
    unsigned char* start;
    std::size_t size;
  };

  void* Allocate(std::size_t size);
  void* AllocateLarge(std::size_t size);
  struct Large {
    void* pointer;
    std::size_t size;
  };

  void Refuse();
  std::vector<Large>::iterator FindLarge(const void* pointer);
  void* Reallocate(void* pointer, std::size_t size);
  void Free(void* pointer);
  const Block* Owner(const void* pointer) const;
  bool NewBlock(std::size_t at_least);
  void Populate();

  static void* MallocHook(std::size_t size);
  static void* ReallocHook(void* pointer, std::size_t size);
  static void FreeHook(void* pointer);
  static char* StrdupHook(const char* text);

  static XmlParseArena* current_;

  bool active_ = false;
  xmlFreeFunc saved_free_ = nullptr;
  xmlMallocFunc saved_malloc_ = nullptr;
  xmlReallocFunc saved_realloc_ = nullptr;
  xmlStrdupFunc saved_strdup_ = nullptr;

  const std::size_t limit_;
  std::size_t held_ = 0;  // bytes of blocks, large requests and charges
  bool refused_ = false;

  std::vector<Block> blocks_;
  unsigned char* next_ = nullptr;       // first free byte of the newest block
  unsigned char* end_ = nullptr;        // end of the newest block
  unsigned char* populated_ = nullptr;  // end of the newest block's faulted-in pages
  unsigned char* last_ = nullptr;       // the newest allocation, or null
  std::vector<Large> large_;            // large requests, from the C library
};
