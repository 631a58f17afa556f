#include "PluginEditor.h"

#include <algorithm>
#include <cmath>

namespace ozl::plugin
{

PluginEditor::PluginEditor (PluginProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      pluginProcessor (processorToEdit),
      view (processorToEdit, lookAndFeel)
{
    setOpaque (true);

    view.setBounds (0, 0, kCanvasWidth, kCanvasHeight);
    addAndMakeVisible (view);

    const auto largest = sizeForScale (MainView::largestScalePercent());
    const auto smallest = sizeForScale (kMinimumScalePercent);
    setResizable (true, true);
    setResizeLimits (smallest.x, smallest.y, largest.x, largest.y);
    if (auto* bounds = getConstrainer())
        bounds->setFixedAspectRatio (static_cast<double> (kCanvasWidth) / kCanvasHeight);

    view.onInterfaceChange = [this] (const InterfaceState& state) { applyScale (state.scale); };

    applyScale (pluginProcessor.interfaceState().scale);
    applyingScale = false;
}

PluginEditor::~PluginEditor()
{
    // A store still pending when the window closes is dropped.
    stopTimer();
}

juce::Point<int> PluginEditor::sizeForScale (int percent) noexcept
{
    return { (percent * kCanvasWidth + 50) / 100, (percent * kCanvasHeight + 50) / 100 };
}

int PluginEditor::scaleForWidth (int width) noexcept
{
    const auto exact = width * 100.0 / kCanvasWidth;
    auto rounded = std::floor (exact);
    const auto fraction = exact - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (rounded, 2.0) != 0.0))
        rounded += 1.0;
    return clampScale (static_cast<int> (rounded));
}

void PluginEditor::applyScale (int percent)
{
    const auto p = percent < kMinimumScalePercent ? kMinimumScalePercent : std::min (percent, MainView::largestScalePercent());
    const auto size = sizeForScale (p);

    const juce::ScopedValueSetter<bool> selfSizing (applyingScale, true);
    setSize (size.x, size.y);
}

void PluginEditor::resized()
{
    view.setTransform (juce::AffineTransform::scale (static_cast<float> (getWidth()) / static_cast<float> (kCanvasWidth)));

    if (! applyingScale)
        startTimer (kPersistDelayMs);
}

void PluginEditor::timerCallback()
{
    stopTimer();
    auto state = pluginProcessor.interfaceState();
    state.scale = scaleForWidth (getWidth());
    pluginProcessor.setInterfaceState (state);
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (lookAndFeel.getPalette().background);
}

} // namespace ozl::plugin
