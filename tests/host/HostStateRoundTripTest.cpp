// A host that answers every change the plug-in reports by reading the state
// and writing it straight back (Qtractor does so for each restartComponent),
// driven through clicks into the plug-in's own window as a user would.

#include "HostWindow.h"

#include <cmath>

using namespace ozl::hosttest;

namespace
{

// The host's side: the plug-in's restartComponent and setDirty reach a JUCE
// host as audioProcessorChanged; it reads the state and writes it back at once.
class RoundTrippingHost : public juce::AudioProcessorListener
{
public:
    explicit RoundTrippingHost (juce::AudioPluginInstance& pluginToServe) : plugin (pluginToServe) { plugin.addListener (this); }
    ~RoundTrippingHost() override { plugin.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Writing the state back makes the plug-in report a change again.
        if (busy)
            return;
        const juce::ScopedValueSetter<bool> inside (busy, true);

        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        ++roundTrips;
        stateChanges += details.nonParameterStateChanged ? 1 : 0;
    }

    int roundTrips = 0;
    int stateChanges = 0;

private:
    juce::AudioPluginInstance& plugin;
    bool busy = false;
};

// Plays a programme through the plug-in on this thread, faster than real
// time, running the host's message loop between the blocks.
void play (juce::AudioPluginInstance& plugin, double seconds, std::int64_t& position)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto blocks = (int) std::ceil (seconds * 48000.0 / 512.0);
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 512; ++i, ++position)
        {
            const auto t = (double) position / 48000.0;
            const auto v = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                    * (0.6 + 0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 0.5 * t)));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        plugin.processBlock (buffer, midi);
        if (block % 16 == 0)
            runMessages (1);
    }
    runMessages (150);
}

// The audition banner over the history graph, amber at 0.9: its top row,
// above the text, left of its button.
bool showsAuditionBanner (const juce::Image& shot)
{
    int amber = 0, probed = 0;
    for (int x = 24; x < 840; x += 4, ++probed)
    {
        const auto c = shot.getPixelAt (x, 198);
        amber += c.getRed() > 200 && c.getGreen() > 140 && c.getGreen() < 220 && c.getBlue() < 120 ? 1 : 0;
    }
    return amber > probed * 9 / 10;
}

} // namespace

TEST_F (HostedEditor, HostRoundTripsOfTheStateKeepUndoAndAudition)
{
    auto* transient = findParameter (*plugin, "Transient");
    ASSERT_NE (transient, nullptr);
    ASSERT_NEAR (transient->getValue() * 100.0f, 50.0f, 1.0e-3f);

    RoundTrippingHost host (*plugin);
    Frame frame (*plugin);
    ASSERT_NE (frame.editor, nullptr);
    ASSERT_EQ (frame.editor->getWidth(), 1200);
    ASSERT_EQ (frame.editor->getHeight(), 750);

    std::int64_t position = 0;
    play (*plugin, 0.2, position);
    ASSERT_FALSE (showsAuditionBanner (frame.capture()));

    // Transient "A": one undo step, 50 -> 25 %.
    frame.click ({ 447, 531 });
    ASSERT_NEAR (transient->getValue() * 100.0f, 25.0f, 1.0e-3f);

    // Learn the match over 10 s of programme, then audition it.
    frame.click ({ 897, 707 });
    play (*plugin, 10.5, position);
    frame.click ({ 1006, 707 });
    play (*plugin, 0.2, position);
    ASSERT_TRUE (showsAuditionBanner (frame.capture())) << "MATCH is on";

    // Opening the advanced panel changes the interface state, and so does
    // closing it again (the panel covers the banner); each time the host
    // writes the state straight back.
    for (const auto step : { "open", "close" })
    {
        const auto roundTripsBefore = host.roundTrips;
        const auto stateChangesBefore = host.stateChanges;
        frame.click ({ 1143, 29 });
        play (*plugin, 0.2, position);
        EXPECT_GT (host.roundTrips, roundTripsBefore) << step;
        EXPECT_GT (host.stateChanges, stateChangesBefore) << step;
    }

    const auto shot = frame.capture();
    saveShot (shot, "hosted-state-round-trip");
    EXPECT_TRUE (showsAuditionBanner (shot)) << "MATCH stays on";

    // UNDO is still there and takes the transient back.
    frame.click ({ 933, 29 });
    EXPECT_NEAR (transient->getValue() * 100.0f, 50.0f, 1.0e-3f);
}
