// The allocator of xkd's own FFmpeg build: every block of av_malloc is aligned for the widest
// vector loads of the encoder's assembly, and a large one is offered large pages.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
}

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

#if XKD_OWN_FFMPEG
// The VmFlags line of the mapping of /proc/self/smaps that holds `address`, or "".
std::string mappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = std::uintptr_t(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return "";
}
#endif

TEST(CodecMemory, everyBlockIsAlignedForTheWidestVectorLoads) {
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), std::size_t(63),
                                    std::size_t(4097), std::size_t(3) << 20}) {
        void* block = av_malloc(bytes);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(std::uintptr_t(block) % 64, 0u) << bytes;
        av_free(block);
    }
}

TEST(CodecMemory, aLargeBlockIsOfferedLargePages) {
#if XKD_OWN_FFMPEG
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no large pages to offer";
    constexpr std::size_t bytes = std::size_t(8) << 20;
    auto* block = static_cast<char*>(av_malloc(bytes));
    ASSERT_NE(block, nullptr);
    EXPECT_NE(mappingFlags(block + bytes / 2).find(" hg"), std::string::npos)
        << mappingFlags(block + bytes / 2);
    av_free(block);
#else
    GTEST_SKIP() << "the system's FFmpeg allocates on its own";
#endif
}

}  // namespace
