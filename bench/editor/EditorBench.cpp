// One refresh tick of the main view. Run under a display (xvfb-run):
// the view creates a tooltip window.
#include "../../tests/support/TemporaryFolder.h"
#include "MainView.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace ozl::plugin;

// Programme loud enough to keep every stage limiting: two detuned tones with
// a beat, well above the ceiling.
void feed (PluginProcessor& processor, juce::AudioBuffer<float>& block, double& phase)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const double beat = 0.6 + 0.4 * std::sin (phase * 0.0009);
        const auto v = static_cast<float> (1.6 * beat * (std::sin (phase * 0.057) + 0.5 * std::sin (phase * 0.131)));
        block.setSample (0, i, v);
        block.setSample (1, i, -v);
        phase += 1.0;
    }
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
}

// Collects the areas a component and its children ask to repaint, as a
// window would, without needing one.
class DirtyAreas : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        all = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    // Paints what was asked for since the last call, as the window's next paint would.
    void paint (juce::Component& component, juce::Graphics& g)
    {
        if (all)
            areas = component.getLocalBounds();
        if (! areas.isEmpty())
        {
            const juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (areas);
            component.paintEntireComponent (g, true);
        }
        areas.clear();
        all = false;
    }

private:
    juce::RectangleList<int> areas;
    bool all = false;
};

// One refresh tick with the audio of one tick in between: the meters, history,
// readouts and controls are brought up to date, and the areas the tick asks to
// repaint are painted offscreen on the 1200 x 750 canvas (range 1), or the
// whole canvas (range 0, as when the palette changes).
void refreshTick (benchmark::State& state)
{
    const ozl::test::TemporaryFolder folder ("ozl-editor-bench");
    {
        PluginProcessor processor (folder.get());
        processor.prepareToPlay (48000.0, 1600);
        LimiterLookAndFeel lookAndFeel;
        MainView view (processor, lookAndFeel);
        view.setBounds (0, 0, 1200, 750);
        view.setVisible (true);
        auto* dirty = new DirtyAreas();
        view.setCachedComponentImage (dirty); // the view owns it
        const bool wholeCanvas = state.range (0) == 0;

        juce::AudioBuffer<float> block (2, 1600);
        double phase = 0.0;
        for (int i = 0; i < 300; ++i) // ten seconds: a full history
        {
            feed (processor, block, phase);
            view.refreshMeters (1.0 / 30.0);
        }

        juce::Image canvas (juce::Image::RGB, 1200, 750, true);
        {
            juce::Graphics g (canvas);
            view.paintEntireComponent (g, true); // the first paint draws the cached canvas
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            feed (processor, block, phase);
            state.ResumeTiming();

            view.refreshMeters (1.0 / 30.0);
            view.refreshControls();
            juce::Graphics g (canvas);
            if (wholeCanvas)
                view.repaint();
            dirty->paint (view, g);
        }
    }
}

BENCHMARK (refreshTick)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

} // namespace
