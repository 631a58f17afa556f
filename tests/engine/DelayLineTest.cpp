#include "DelayLine.h"

#include <gtest/gtest.h>

namespace
{

TEST (DelayLine, ZeroDelayPassesThroughWithoutWriting)
{
    ozl::DelayLine line;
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
    line.prepare (5, 4);

    for (int i = 1; i <= 12; ++i)
        EXPECT_EQ (line.process (i), i <= 4 ? 0.0 : i - 4.0) << "sample " << i;

    line.reset (0.5);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ (line.process (100.0 + i), 0.5);
    EXPECT_EQ (line.process (105.0), 101.0);
}

TEST (DelayLine, ShorterDelayInLongerLine)
{
    ozl::DelayLine line;
    line.prepare (10, 3);

    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ (line.process (i), i <= 3 ? 0.0 : i - 3.0);
}

} // namespace
