#pragma once

// A processor with a preset folder of its own and a main view on it, as the
// editor builds them, with the few steps the view tests repeat.

#include "../support/TemporaryFolder.h"
#include "EditorTestSupport.h"
#include "MainView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace ozl::plugin::test
{

// A click as the user makes it, with the handlers it runs done on return.
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages();
}

// A sine through the processor in blocks of blockSize, at a peak of its own in
// each channel, continuing from the phase the previous call ended on.
inline void playSine (PluginProcessor& processor, double& phase, double leftPeak, double rightPeak, int samples,
                      int blockSize = 512)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += blockSize)
    {
        const int n = std::min (blockSize, samples - done);
        block.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const double v = std::sin (0.0731 * (phase++));
            block.setSample (0, i, static_cast<float> (leftPeak * v));
            block.setSample (1, i, static_cast<float> (rightPeak * v));
        }
        processor.processBlock (block, midi);
    }
}

class MainViewFixture : public ::testing::Test
{
protected:
    MainViewFixture()
    {
        EXPECT_TRUE (presetFolder.isDirectory());
        processor = std::make_unique<PluginProcessor> (presetFolder);
        view = std::make_unique<MainView> (*processor, lookAndFeel);
        view->setBounds (0, 0, 1200, 750);
    }

    ~MainViewFixture() override
    {
        view.reset();
        processor.reset();
    }

    // As a host prepares: the framework's rate first, then the processor.
    void prepare (double rate = 48000.0)
    {
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    // A sine of the given peak through the processor in blocks of blockSize.
    void play (double peak, int samples, int blockSize = 512) { playStereo (peak, peak, samples, blockSize); }

    // The same sine at a peak of its own in each channel.
    void playStereo (double leftPeak, double rightPeak, int samples, int blockSize = 512)
    {
        playSine (*processor, phase, leftPeak, rightPeak, samples, blockSize);
    }

    void silence (int samples) { play (0.0, samples); }

    // Something like a loud master for the pictures of the whole view: a beat
    // every half second, a quieter bar in the middle and the level rising to
    // the end, in 10 ms blocks with the view refreshed every 30 ms, as its
    // timer would.
    void playProgramme (double seconds)
    {
        constexpr double rate = 48000.0;
        constexpr int blockSize = 480;
        const auto blocks = static_cast<int> (seconds * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            const double t = b * blockSize / rate;
            const double sinceBeat = std::fmod (t, 0.5);
            const double swell = (t > 3.5 && t < 4.5 ? 0.15 : 0.28) + 0.02 * t;
            const double peak = swell * (1.0 + 4.0 * std::exp (-sinceBeat / 0.06));
            playStereo (peak, 0.93 * peak, blockSize, blockSize);
            if (b % 3 == 2)
                tick();
        }
        tick();
    }

    void tick() { view->timerCallback(); }

    float value (const char* id) const { return processor->parameters.getRawParameterValue (id)->load(); }

    // A change from outside the view, as host automation makes it.
    void hostSet (const char* id, float v)
    {
        auto* p = processor->parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    const ozl::test::TemporaryFolder temporaryFolder { "ozl-mainview-test" };
    const juce::File presetFolder = temporaryFolder.get();
    LimiterLookAndFeel lookAndFeel;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<MainView> view;
    double phase = 0.0;
};

} // namespace ozl::plugin::test
