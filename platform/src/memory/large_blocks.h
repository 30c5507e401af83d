// Memory for page-sized blocks: a page bitmap, the stream it is encoded into. Memory the process
// has never touched costs a fault for every small page the first time it is written, and on a
// virtual machine that fault can cost more than everything else done with the page. Large blocks
// are therefore asked for huge pages, and the engine's page bitmaps are kept for the next bitmap
// of the same size instead of going back to the system with each device context.
#pragma once

#include <win/types.h>

#include <cstddef>
#include <memory>

namespace winlayer::memory {

// From this size on a block is a page or the like: asked for huge pages, and kept when freed.
inline constexpr std::size_t kLargeBlockBytes = std::size_t{8} << 20;

// From this size up to kLargeBlockBytes a block is a small page (a one-bit page bitmap at 300 dpi
// is about a megabyte) that its caller goes on to fill: its memory is asked for in one request,
// which costs a fraction of taking a fault for each small page as it is first written. Smaller
// blocks mostly come from memory the process already has.
inline constexpr std::size_t kWholeBlockBytes = std::size_t{256} << 10;

// Prepares a block just allocated for its first writes, before they happen: a large one is
// asked for huge pages where it covers them whole, a page-sized one is given its memory at once.
// Only advice: where the system has neither to give, the block works as it is.
void PrepareBlock(void* data, std::size_t bytes);

// Gives a block back: a large one waits, its memory left for the system to take back under
// pressure, for the next block asked of its size; a small one is freed.
class BlockDeleter {
 public:
  BlockDeleter() = default;
  explicit BlockDeleter(std::size_t bytes) : bytes_(bytes) {}
  void operator()(BYTE* data) const;

 private:
  std::size_t bytes_ = 0;
};
using Block = std::unique_ptr<BYTE[], BlockDeleter>;

// A block of `bytes` (at least one) with unspecified contents; empty when there is no memory.
// A large block is the one kept of that size when there is one, already touched.
Block AllocateBlock(std::size_t bytes);

}  // namespace winlayer::memory
