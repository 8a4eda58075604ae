// Room for large buffers (platform::Big_Alloc): every byte of it can be written and read
// back, whether it came from malloc or from pages mapped for it, and vectors grow
// through it across those sizes keeping their elements.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(Big_Alloc, Every_Byte_Of_Small_And_Large_Room_Holds_What_Was_Written) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    // around the size where mapped pages take over, and sizes that are no page multiple
    for (const std::size_t size : {std::size_t{1}, std::size_t{4095}, kMiB - 1, kMiB, kMiB + 1,
                                   2 * kMiB * 7 + 3, 21 * kMiB + 32}) {
        SCOPED_TRACE(size);
        auto *p = static_cast<std::uint8_t *>(platform::Big_Alloc(size));
        ASSERT_NE(p, nullptr);
        for (std::size_t i = 0; i < size; ++i)
            p[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += p[i] != static_cast<std::uint8_t>(i * 7 + (i >> 12));
        EXPECT_EQ(wrong, 0u);
        platform::Big_Free(p, size);
    }
    platform::Big_Free(nullptr, 0);
    platform::Big_Free(nullptr, 64 * kMiB);
}

TEST(Big_Alloc, A_Vector_Keeps_Its_Elements_As_It_Grows_Into_Mapped_Room) {
    std::vector<std::uint64_t, platform::Big_Allocator<std::uint64_t>> v;
    constexpr std::uint64_t kCount = 3'000'000; // 24 MB at the end
    for (std::uint64_t i = 0; i < kCount; ++i)
        v.push_back(i * 0x9E3779B97F4A7C15u);
    ASSERT_EQ(v.size(), kCount);
    std::uint64_t wrong = 0;
    for (std::uint64_t i = 0; i < kCount; ++i)
        wrong += v[i] != i * 0x9E3779B97F4A7C15u;
    EXPECT_EQ(wrong, 0u);
    v.assign(1024, 5); // back to a small size, then freed with the vector
    EXPECT_EQ(v.back(), 5u);
}

} // namespace
