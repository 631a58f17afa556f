#pragma once

#include "DisplayScale.h"
#include "LimiterLookAndFeel.h"
#include "MainView.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace ozl::plugin
{

// The plug-in's window: one fixed 1200 x 750 canvas (the main view) shown at
// any scale from 75 % to what the displays allow, at the canvas's aspect
// ratio. A size the user or the host chose is stored as the interface scale
// 400 ms after the last change; sizes the window sets itself are not, nor is
// the host's answer to a scale chosen in the Advanced panel.
class PluginEditor : public juce::AudioProcessorEditor,
                     private juce::Timer
{
public:
    static constexpr int kPersistDelayMs = 400;
    // How long after a scale chosen in the Advanced panel a size from the host
    // counts as its answer to the new size.
    static constexpr int kHostAnswerMs = 1000;

    explicit PluginEditor (PluginProcessor& processorToEdit);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sets the window to the size of a scale (clamped to 75..largest) without storing it.
    void applyScale (int percent);

    // Window size for a scale in percent, rounded to the nearest pixel.
    static juce::Point<int> sizeForScale (int percent) noexcept;

    // Where the canvas goes in a window of the given size: one factor for both
    // axes, and the whole-pixel offset that centres the canvas. A window on the
    // canvas's aspect ratio (within the pixel that rounding leaves) is filled
    // across its width; one off the ratio, as a host may force, shows the whole
    // canvas at the smaller of the two factors, the rest filled round it.
    struct Placement
    {
        float scale = 1.0f;
        juce::Point<int> offset;
    };
    static Placement placementFor (int width, int height) noexcept;

    // The scale a window size stands for: the placement's factor as the
    // nearest percent, halves to even, clamped to 75..200.
    static int scaleForSize (int width, int height) noexcept;

    MainView& getView() noexcept { return view; }

private:
    void timerCallback() override;

    PluginProcessor& pluginProcessor;
    // Built before the view and destroyed after it: everything the view draws uses it.
    LimiterLookAndFeel lookAndFeel;
    MainView view;
    bool applyingScale = true;
    // The scale setting the window's size stands for: the one it opened at,
    // chose in the Advanced panel or stored from a resize.
    int followedScale = 100;
    // When the window's size last changed (milliseconds, high resolution).
    double lastSizeChangeMs = 0.0;
    // When the window last asked the host for the size of a chosen scale.
    std::optional<double> scaleChosenMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

} // namespace ozl::plugin
