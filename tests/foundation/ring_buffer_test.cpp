// Byte FIFO: partial writes when full, group-aligned reads, wrap-around order.
#include "foundation/ring_buffer.h"

#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

std::vector<std::uint8_t> Sequence(int first, int count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(first));
    return bytes;
}

} // namespace

TEST(RingBuffer, WriteStoresWhatFitsAndSaysFalse)
{
    ZRingBuffer ring(8);
    ASSERT_TRUE(ring.Write(Sequence(0, 5).data(), 5));

    int written = -1;
    EXPECT_FALSE(ring.Write(Sequence(5, 5).data(), 5, &written));
    EXPECT_EQ(written, 3);
    EXPECT_EQ(ring.Count(), 8);
    EXPECT_FALSE(ring.Put(0xFF));

    std::vector<std::uint8_t> out(8);
    int read = 0;
    ASSERT_TRUE(ring.Read(out.data(), 8, &read));
    EXPECT_EQ(read, 8);
    EXPECT_EQ(out, Sequence(0, 8));
}

TEST(RingBuffer, ReadTakesWholeGroupsOfTheOldestBytes)
{
    struct Case {
        int held;
        int maximum;
        int groupSize;
        int taken;
    };
    const Case cases[] = {
        {10, 8, 3, 6}, {10, 8, 1, 8}, {4, 8, 1, 4}, {5, 8, 2, 4}, {2, 8, 3, 0}, {0, 8, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.held << " held, max " << c.maximum << ", group " << c.groupSize);
        ZRingBuffer ring(16);
        ASSERT_TRUE(ring.Write(Sequence(1, c.held).data(), c.held));
        std::vector<std::uint8_t> out(16, 0);
        int read = -1;
        EXPECT_TRUE(ring.Read(out.data(), c.maximum, &read, c.groupSize));
        EXPECT_EQ(read, c.taken);
        EXPECT_EQ(ring.Count(), c.held - c.taken);
        out.resize(static_cast<std::size_t>(c.taken));
        EXPECT_EQ(out, Sequence(1, c.taken));
    }
}

TEST(RingBuffer, KeepsOrderAcrossTheEndOfItsStorage)
{
    ZRingBuffer ring(5);
    std::vector<std::uint8_t> out(5);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        const auto bytes = Sequence(round * 10, 4);
        ASSERT_TRUE(ring.Write(bytes.data(), 4));
        int read = 0;
        ASSERT_TRUE(ring.Read(out.data(), 5, &read));
        ASSERT_EQ(read, 4);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 4), bytes);
    }
}

TEST(RingBuffer, NullDestinationFailsOnlyWhenSomethingWouldBeTaken)
{
    ZRingBuffer ring(4);
    int read = -1;
    EXPECT_TRUE(ring.Read(nullptr, 4, &read));
    EXPECT_EQ(read, 0);

    ASSERT_TRUE(ring.Put(7));
    EXPECT_FALSE(ring.Read(nullptr, 4, &read));
    EXPECT_EQ(read, 0);
    EXPECT_EQ(ring.Count(), 1) << "nothing is consumed";
}

TEST(RingBuffer, ResetEmptiesTheBuffer)
{
    ZRingBuffer ring(4);
    ASSERT_TRUE(ring.Write(Sequence(1, 3).data(), 3));
    ring.Reset();
    EXPECT_EQ(ring.Count(), 0);
    EXPECT_TRUE(ring.Write(Sequence(5, 4).data(), 4));
    std::vector<std::uint8_t> out(4);
    ASSERT_TRUE(ring.Read(out.data(), 4));
    EXPECT_EQ(out, Sequence(5, 4));
}
