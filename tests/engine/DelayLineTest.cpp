/*
 * Checks a single-channel delay line. prepare(length, delay) sets the buffer size and the lag,
 * reset(value) fills the buffer, and process delays one sample at a time. processBlock, with input
 * and output strides, must give the same samples as repeated process calls and leave the same
 * buffer and writeIndex.
 */
#include "DelayLine.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

TEST (DelayLine, ZeroDelayPassesThroughWithoutWriting)
{
    ozl::DelayLine line;
    // With delay 0, process returns its input directly and neither writes the buffer nor moves
    // writeIndex, so the reset fill of 0.25 survives.
    line.prepare (8, 0);
    line.reset (0.25);

    for (double x : { 1.0, -2.0, 3.5 })
        EXPECT_EQ (line.process (x), x);

    EXPECT_EQ (line.writeIndex, 0u);
    for (double stored : line.buffer)
        EXPECT_EQ (stored, 0.25);
}

TEST (DelayLine, DelaysByExactlyItsDelayAndResetsToFill)
{
    ozl::DelayLine line;
    // Length 5 with delay 4: the first four outputs are the zeros of a fresh buffer, then sample i
    // comes out at call i + 4.
    line.prepare (5, 4);

    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ (line.process (i), i <= 4 ? 0.0 : i - 4.0) << "sample " << i;

    // reset(0.5) refills the whole buffer, so the next four outputs are 0.5 and the fifth returns
    // 101, the first sample pushed after reset.
    line.reset (0.5);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (line.process (100.0 + i), 0.5);
    EXPECT_EQ (line.process (105.0), 101.0);
}

TEST (DelayLine, ShorterDelayInLongerLine)
{
    ozl::DelayLine line;
    // A delay of 3 in a buffer of 10 shows that the delay, not the buffer length, sets the lag.
    line.prepare (10, 3);

    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ (line.process (i), i <= 3 ? 0.0 : i - 3.0);
}

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Blocks through a line give what process gives sample by sample, and leave
// the line in the same state: delays of 0 up to longer than a block, lines
// longer than their delay, blocks shorter than the delay and longer than the
// internal piece, strided input and output, and in place.
TEST (DelayLine, BlocksFollowProcessSampleBySample)
{
    struct Case
    {
        int length, delay, inStride, outStride;
        bool inPlace;
    };
    // Most cases use a length one more than the delay. The 340/300 case leaves the buffer longer
    // than needed, and 905/904 gives a delay longer than most blocks.
    const Case cases[] = { { 1, 0, 1, 1, false },   { 3, 2, 1, 1, true },     { 39, 38, 2, 1, false }, { 39, 38, 1, 2, false },
                           { 905, 904, 1, 1, true }, { 340, 300, 1, 1, false }, { 32, 31, 1, 1, true },  { 10, 0, 1, 1, true } };

    std::mt19937 rng (3);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << c.length << ", delay " << c.delay << ", strides " << c.inStride << "/" << c.outStride << (c.inPlace ? ", in place" : ""));
        ozl::DelayLine block;
        ozl::DelayLine single;
        block.prepare (static_cast<std::size_t> (c.length), c.delay);
        single.prepare (static_cast<std::size_t> (c.length), c.delay);

        // Block sizes from 1 to 1000 run in sequence on the same two lines, so state carried
        // between calls is checked as well.
        for (const int count : { 5, 256, 1, 700, 37, 1000, 2 })
        {
            std::vector<double> in (static_cast<std::size_t> (count * c.inStride));
            for (auto& x : in)
                x = dist (rng);
            std::vector<double> out (static_cast<std::size_t> (count * c.outStride), 0.0);
            std::vector<double> expected = out;
            // The reference line takes the same strided samples one at a time. Output slots
            // between strides stay 0 in both vectors.
            for (int m = 0; m < count; ++m)
                expected[static_cast<std::size_t> (m * c.outStride)] = single.process (in[static_cast<std::size_t> (m * c.inStride)]);

            if (c.inPlace)
            {
                // Input and output are the same buffer with stride 1, so processBlock must read
                // each sample before overwriting it.
                block.processBlock (in.data(), 1, in.data(), 1, count);
                out = in;
            }
            else
            {
                block.processBlock (in.data(), c.inStride, out.data(), c.outStride, count);
            }
            ASSERT_EQ (out, expected) << count << " samples";
            ASSERT_EQ (block.writeIndex, single.writeIndex);
            ASSERT_EQ (block.buffer, single.buffer);
        }
    }
}

} // namespace
