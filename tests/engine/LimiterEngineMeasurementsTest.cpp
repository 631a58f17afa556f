/*
 * Checks what LimiterEngine publishes for readers outside the audio thread: the measurement record
 * from readMeasurements, the level peaks from takeLevelPeaks and the history ring read through
 * readHistoryPoint. PreparedEngine prepares a stereo engine at 48 kHz and renders blocks through
 * render. Several tests write the engine's public atomics and fields between renders
 * (integrationMode, commandFlags, learnCommand, the meters' gated block counts, historyInterval)
 * to drive commands and states directly. The last test runs a reader thread against the audio loop
 * to check that records are always published whole.
 */
#include "LimiterEngine.h"
#include "LimiterEngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{

using namespace ozl;
using namespace ozl::test;

// Every TEST_F starts from an engine prepared for 48 kHz with the default configuration.
struct PreparedEngine : ::testing::Test
{
    LimiterEngine engine;

    void SetUp() override { ASSERT_EQ (engine.prepare (configurationFor (48000.0)), EngineStatus::ready); }

    // Renders the whole input and then reads the record, so values that cover only the last
    // process call describe the final block.
    EngineMeasurements run (const Channels& input, int blockSize = 256)
    {
        render<double> (engine, input, blockSize);
        return engine.readMeasurements();
    }

    Channels constant (double left, double right, std::size_t n)
    {
        auto x = silence (2, n);
        std::fill (x[0].begin(), x[0].end(), left);
        std::fill (x[1].begin(), x[1].end(), right);
        return x;
    }
};

// Before prepare the record is all zero, and the history ring is empty but pre-filled with -200 dB
// output peaks and zero guard reduction.
TEST (LimiterEngineMeasurements, FreshEngineHasAZeroRecordAndAnEmptyRing)
{
    LimiterEngine engine;
    const auto m = engine.readMeasurements();
    EXPECT_EQ (m.statusFlags, 0u);
    EXPECT_EQ (m.integratedLufs, 0.0);
    EXPECT_EQ (m.inputPeak[1], 0.0);
    EXPECT_EQ (m.matchProcessedGainDb, 0.0);

    HistoryPoint point;
    EXPECT_FALSE (engine.readHistoryPoint (point));
    EXPECT_EQ (engine.history[1023].outputPeakDb, -200.0f);
    EXPECT_EQ (engine.history[0].guardGrDb, 0.0f);
}

TEST_F (PreparedEngine, InputAndOutputPeaksCoverOnlyTheLastCall)
{
    // Input peaks are magnitudes, so -0.2 reads as 0.2. The second call replaces these values
    // rather than adding to them.
    auto m = run (constant (0.3, -0.2, 64));
    EXPECT_EQ (m.inputPeak[0], 0.3);
    EXPECT_EQ (m.inputPeak[1], 0.2);

    m = run (constant (0.1, 0.05, 64));
    EXPECT_EQ (m.inputPeak[0], 0.1);
    EXPECT_EQ (m.inputPeak[1], 0.05);

    LimiterEngine mono;
    // A mono engine reports channel 0 in both slots and ignores the 0.9 on the right channel of
    // the input.
    ASSERT_EQ (mono.prepare (configurationFor (48000.0, 4, true, 1)), EngineStatus::ready);
    render<double> (mono, constant (0.4, 0.9, 64), 64);
    m = mono.readMeasurements();
    EXPECT_EQ (m.inputPeak[0], 0.4);
    EXPECT_EQ (m.inputPeak[1], 0.4);
    EXPECT_EQ (m.outputPeak[0], m.outputPeak[1]);
}

// The meters refresh far less often than the host calls process: they must
// see the largest peak of every block since their last read.
TEST_F (PreparedEngine, LevelPeaksAccumulateUntilTaken)
{
    // Taking peaks from an engine that has processed nothing returns zeros.
    const auto idle = engine.takeLevelPeaks();
    EXPECT_EQ (idle.input[0], 0.0);

    double outputMax = 0.0;
    for (double level : { 0.3, 0.7, 0.2 })
    {
        // Three renders of 5000 samples each. The largest input level is 0.7, and the right
        // channel is always half the left.
        const auto out = render<double> (engine, constant (level, level / 2.0, 5000), 512);
        outputMax = std::max (outputMax, peakOf ({ out[0] }));
    }

    auto peaks = engine.takeLevelPeaks();
    EXPECT_EQ (peaks.input[0], 0.7);
    EXPECT_EQ (peaks.input[1], 0.35);
    EXPECT_EQ (peaks.output[0], outputMax);
    EXPECT_GT (peaks.output[0], 0.5);

    // Taking the peaks resets the accumulators, so a second take reads 0.
    peaks = engine.takeLevelPeaks();
    EXPECT_EQ (peaks.input[0], 0.0);
    EXPECT_EQ (peaks.output[1], 0.0);
}

TEST_F (PreparedEngine, MeasurementResetClearsTheWorkingState)
{
    // 24000 samples are half a second at 48 kHz. The NaN at right-channel sample 5 raises
    // invalidInput, and with integrationMode 1 and this transport state the run also flags
    // integrationRestarted.
    auto input = silence (2, 24000);
    input[1][5] = std::numeric_limits<double>::quiet_NaN();
    engine.integrationMode.exchange (1);
    engine.setTransport (true, true, true);
    auto m = run (input);
    ASSERT_EQ (m.statusFlags & (EngineStatusFlags::invalidInput | EngineStatusFlags::integrationRestarted),
               EngineStatusFlags::invalidInput | EngineStatusFlags::integrationRestarted);
    // momentaryLufs is still a number, so the NaN did not reach the loudness meter.
    ASSERT_FALSE (std::isnan (m.momentaryLufs));

    // Fields are set to nonzero values directly; commandFlags 1 must then clear all of them on the
    // next run.
    engine.over = true;
    engine.grMaxDb = { 1.0, 2.0, 3.0, 4.0, 10.0 };
    engine.inputTruePeakMax = engine.outputTruePeakMax = engine.outputSamplePeakMax = 1.0;
    engine.commandFlags.exchange (1);
    m = run (silence (2, 100));

    EXPECT_FALSE (m.statusFlags & (EngineStatusFlags::over | EngineStatusFlags::invalidInput | EngineStatusFlags::integrationRestarted));
    EXPECT_TRUE (m.statusFlags & EngineStatusFlags::shortIntegration);
    EXPECT_EQ (m.totalGrMaxDb, 0.0);
    EXPECT_EQ (m.levellerGrMaxDb, 0.0);
    EXPECT_EQ (m.inputTruePeakMax, 0.0);
    EXPECT_EQ (m.outputSamplePeakMax, 0.0);
    // After the reset only 100 samples are integrated, 100 / 48000 s, which is too short for
    // integrated or momentary loudness, so both read NaN and shortIntegration is flagged.
    EXPECT_TRUE (std::isnan (m.integratedLufs));
    EXPECT_TRUE (std::isnan (m.momentaryLufs));
    EXPECT_EQ (m.integrationSeconds, 100.0 / 48000.0);
}

TEST_F (PreparedEngine, RequestedCeilingLeadsTheEffectiveOneByTheLatency)
{
    // The effective ceiling trails the requested one: after 800 samples it still reads the default
    // -1 dB, and after 10800 samples it has reached -6 dB.
    EngineSettings s;
    s.ceilingDb = -6.0;
    engine.setSettings (s);
    auto m = run (silence (2, 800));
    EXPECT_EQ (m.requestedCeilingDb, -6.0);
    EXPECT_NEAR (m.effectiveCeilingDb, -1.0, 1e-12);

    m = run (silence (2, 10000));
    EXPECT_NEAR (m.effectiveCeilingDb, -6.0, 1e-6);
}

TEST_F (PreparedEngine, LearnProgressAndTheValuesShownWhileNotLearned)
{
    // Before learning, progress is 0, the learned loudness values are NaN and the input match gain
    // is 0 dB.
    auto m = run (silence (2, 16));
    EXPECT_EQ (m.learnProgress, 0.0);
    EXPECT_TRUE (std::isnan (m.learnedInputLufs));
    EXPECT_TRUE (std::isnan (m.learnedProcessedLufs));
    EXPECT_EQ (m.matchInputGainDb, 0.0);

    // learnCommand 1 starts learning. With the gated block counts then set to 30 and 55, progress
    // reads 0.3.
    engine.learnCommand.exchange (1);
    run (silence (2, 1));
    engine.matchInputMeter.gatedBlockCount = 30;
    engine.matchProcessedMeter.gatedBlockCount = 55;
    m = run (silence (2, 1));
    EXPECT_EQ (m.learnProgress, 0.3);
    EXPECT_TRUE (m.statusFlags & EngineStatusFlags::learning);

    // learnCommand 2 clears both the learning and learned states and resets progress to 0.
    engine.learnCommand.exchange (2);
    m = run (silence (2, 1));
    EXPECT_FALSE (m.statusFlags & (EngineStatusFlags::learning | EngineStatusFlags::learned));
    EXPECT_EQ (m.learnProgress, 0.0);
}

TEST (LimiterEngineMeasurements, LearnMatchTurnsTheLouderSignalDown)
{
    LimiterEngine engine;
    EngineSettings s;
    s.inputGainDb = 6.0; // processed = input + 6 dB, far below the ceiling
    engine.setSettings (s);
    ASSERT_EQ (engine.prepare (configurationFor (48000.0, 1, false)), EngineStatus::ready); // the cheapest chain
    engine.learnCommand.exchange (1);

    // 504000 samples, 10.5 s of a 997 Hz tone at 0.1, in 512-sample blocks, are enough here for
    // learning to complete.
    render<double> (engine, sine (2, 48000 * 21 / 2, 997.0, 48000.0, 0.1), 512);
    const auto m = engine.readMeasurements();

    EXPECT_TRUE (m.statusFlags & EngineStatusFlags::learned);
    EXPECT_FALSE (m.statusFlags & EngineStatusFlags::learning);
    EXPECT_EQ (m.learnProgress, 1.0);
    // Only the louder processed path is turned down, by the 6 dB the input gain added; the input
    // path stays at unity.
    EXPECT_EQ (engine.matchInputGain, 1.0);
    EXPECT_NEAR (engine.matchProcessedGain, std::pow (10.0, -6.0 / 20.0), 1e-4);
    EXPECT_NEAR (m.matchProcessedGainDb, -6.0, 1e-3);
    EXPECT_NEAR (m.learnedProcessedLufs - m.learnedInputLufs, 6.0, 1e-3);
}

TEST_F (PreparedEngine, TransportFlagsAndPausedIntegration)
{
    engine.integrationMode.exchange (1);

    // Each run is 480 samples, 0.01 s at 48 kHz. With this transport state integration still runs
    // and noTransport is flagged.
    engine.setTransport (false, false, false);
    auto m = run (silence (2, 480));
    EXPECT_TRUE (m.statusFlags & EngineStatusFlags::noTransport);
    EXPECT_FALSE (m.statusFlags & EngineStatusFlags::paused);
    EXPECT_EQ (m.integrationSeconds, 0.01);

    engine.setTransport (true, false, false);
    m = run (silence (2, 480));
    EXPECT_EQ (m.statusFlags & (EngineStatusFlags::noTransport | EngineStatusFlags::paused), EngineStatusFlags::paused);
    EXPECT_EQ (m.integrationSeconds, 0.01); // stopped: nothing integrated

    // Once playing, neither flag is set and integration resumes, going from 0.01 to 0.02 s.
    engine.setTransport (true, true, false);
    m = run (silence (2, 480));
    EXPECT_EQ (m.statusFlags & (EngineStatusFlags::noTransport | EngineStatusFlags::paused), 0u);
    EXPECT_EQ (m.integrationSeconds, 0.02);
}

TEST_F (PreparedEngine, HistoryPointsFollowTheIntervalWhateverTheBlocks)
{
    // Random block sizes from 1 to 700 until at least 20000 samples. One point is expected per 480
    // samples whatever the block boundaries, about 41 here, well below the ring's capacity.
    std::mt19937 random (3);
    std::uniform_int_distribution<int> sizes (1, 700);
    int total = 0;
    while (total < 20000)
    {
        const int n = sizes (random);
        render<double> (engine, noise (2, static_cast<std::size_t> (n), 0.5), n);
        total += n;
    }

    int points = 0;
    HistoryPoint point;
    while (engine.readHistoryPoint (point))
    {
        // Every point carries a real output peak, at or above the -200 dB floor.
        EXPECT_GE (point.outputPeakDb, -200.0f);
        ++points;
    }
    EXPECT_EQ (points, total / 480);
}

// A full ring keeps the oldest unread points and drops the newest: what an
// unhurried reader finally gets is the start of what a prompt reader got.
TEST_F (PreparedEngine, FullRingDropsTheNewestPoints)
{
    LimiterEngine prompt;
    ASSERT_EQ (prompt.prepare (configurationFor (48000.0)), EngineStatus::ready);
    // With an 8-sample interval, the 9144 input samples make 1143 points, more than the 1023 the
    // ring can hold unread.
    engine.historyInterval = prompt.historyInterval = 8; // short intervals keep the test fast

    // A rising level: every point differs from the others.
    auto input = noise (2, 8 * 1030 + 904, 1.0, 13);
    for (auto& channel : input)
        for (std::size_t i = 0; i < channel.size(); ++i)
            channel[i] *= 1e-3 + static_cast<double> (i) / static_cast<double> (channel.size());

    std::vector<float> expected, points;
    HistoryPoint point;
    // prompt is drained after every block, so its ring never fills and it yields the full sequence
    // of points.
    render<double> (prompt, input, 64, {}, [&] (int, int) {
        while (prompt.readHistoryPoint (point))
            expected.push_back (point.outputPeakDb);
    });
    run (input, 64);
    while (engine.readHistoryPoint (point))
        points.push_back (point.outputPeakDb);

    // engine was not read during the run, so it holds exactly the first 1023 points.
    ASSERT_EQ (points.size(), 1023u);
    ASSERT_GT (expected.size(), 1023u);
    expected.resize (1023);
    EXPECT_EQ (points, expected);

    // Once drained, the next interval is pushed normally.
    run (silence (2, 8));
    // One 8-sample interval after draining yields exactly one new point.
    EXPECT_TRUE (engine.readHistoryPoint (point));
    EXPECT_FALSE (engine.readHistoryPoint (point));
}

// The published words hold the record's fields only: its padding is never
// copied, whatever the bytes of the record being published.
TEST (LimiterEngineMeasurements, PublishedWordsCarryNoPaddingBits)
{
    LimiterEngine engine;
    // Every published word is set to all ones before prepare.
    for (auto& word : engine.measurements)
        word.store (~std::uint64_t { 0 });
    ASSERT_EQ (engine.prepare (configurationFor (44000.0)), EngineStatus::unsupportedSampleRate); // republishes what it reads
    // The last word equals exactly the unsupportedSampleRate flag, so none of the ones written
    // beforehand came back.
    EXPECT_EQ (engine.measurements.back().load(), std::uint64_t { EngineStatusFlags::unsupportedSampleRate });
    EXPECT_EQ (engine.readMeasurements().statusFlags, EngineStatusFlags::unsupportedSampleRate);
}

// A reader racing the audio thread only ever sees whole publications: every
// block has equal left and right levels, so a torn copy would show up as a
// mismatch.
TEST_F (PreparedEngine, ConcurrentReaderNeverSeesATornRecord)
{
    std::atomic<bool> done { false };
    std::atomic<int> torn { 0 };
    // The reader counts every record whose left and right levels disagree.
    std::thread reader ([&] {
        while (! done.load())
        {
            const auto m = engine.readMeasurements();
            if (m.inputPeak[0] != m.inputPeak[1] || m.outputPeak[0] != m.outputPeak[1])
                ++torn;
        }
    });

    for (int block = 0; block < 3000; ++block)
    {
        // The level cycles through 97 values so that successive records differ; each 32-sample
        // block is a single process call.
        const double level = 0.01 + 0.5 * static_cast<double> (block % 97) / 97.0;
        render<double> (engine, constant (level, level, 32), 32);
    }
    // done is set only after the audio loop ends, and the reader is joined before torn is read.
    done.store (true);
    reader.join();
    EXPECT_EQ (torn.load(), 0);
}

} // namespace
