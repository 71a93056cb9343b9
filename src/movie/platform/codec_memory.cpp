// The allocator of xkd's own FFmpeg build (scripts/build-ffmpeg configures it with
// --malloc-prefix=xkd_codec_): av_malloc, av_realloc and av_free come here instead of to the C
// library's malloc, realloc and free.
//
// Why: each SVQ1 encoder zero-fills a packet room of about 16.5 MB for its first picture and keeps
// a few more megabytes of its own. In 4 KiB pages that is some four thousand page faults per
// encoder, taken by every encoder at once when an export starts, and as many pages for the system
// to take back when the process ends. Blocks of 2 MiB and more are therefore offered large pages
// (madvise MADV_HUGEPAGE, which a system whose large pages are set to "madvise" needs before it
// gives any). It is a hint: what a block holds is the same either way, and so are the pictures.
//
// With a malloc prefix the build finds no posix_memalign of that prefix and so takes its blocks
// from malloc; av_malloc promises blocks aligned for the widest vector loads of its assembly (64
// bytes with AVX-512), so that is what this malloc gives. av_realloc promises no alignment.
// This file is linked after FFmpeg's archives (cmake/ffmpeg.cmake), which call it.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
constexpr std::size_t vectorAlignment = 64;
constexpr std::uintptr_t largePage = std::uintptr_t(2) << 20;

// The whole large pages inside the block.
void offerLargePages(void* block, std::size_t bytes) {
    if (block == nullptr || bytes < largePage) return;
    const std::uintptr_t start = (std::uintptr_t(block) + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t end = (std::uintptr_t(block) + bytes) & ~(largePage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}
}  // namespace

extern "C" {
void* xkd_codec_malloc(std::size_t bytes);
void* xkd_codec_realloc(void* block, std::size_t bytes);
void xkd_codec_free(void* block);

void* xkd_codec_malloc(std::size_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, vectorAlignment, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    offerLargePages(block, bytes);
    return block;
}

void* xkd_codec_realloc(void* block, std::size_t bytes) {
    void* moved = std::realloc(block, bytes);
    offerLargePages(moved, bytes);
    return moved;
}

void xkd_codec_free(void* block) {
    std::free(block);
}
}
