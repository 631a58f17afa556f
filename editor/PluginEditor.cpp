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

    // Only a new scale setting sizes the window: every other interface change
    // leaves the size the user or the host gave it.
    view.onInterfaceChange = [this] (const InterfaceState& state)
    {
        if (state.scale == followedScale)
            return;
        followedScale = state.scale;
        scaleChosenMs = juce::Time::getMillisecondCounterHiRes();
        applyScale (state.scale);
    };

    followedScale = pluginProcessor.interfaceState().scale;
    applyScale (followedScale);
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

namespace
{

// The one factor a window of this size shows the canvas at, in percent (exact
// for the sizes of whole percents). Within the pixel a host or the constrainer
// rounds a size to, a window counts as on the canvas's ratio and its width
// sets the factor, as it does for a taller one.
double canvasPercent (int width, int height) noexcept
{
    const bool widthSets = (long long) (height + 1) * kCanvasWidth >= (long long) width * kCanvasHeight;
    return widthSets ? width * 100.0 / kCanvasWidth : height * 100.0 / kCanvasHeight;
}

} // namespace

PluginEditor::Placement PluginEditor::placementFor (int width, int height) noexcept
{
    Placement placement;
    placement.scale = static_cast<float> (canvasPercent (width, height) / 100.0);
    const auto margin = [&placement] (int window, int canvas)
    { return std::max (0, static_cast<int> (std::floor ((static_cast<float> (window) - placement.scale * static_cast<float> (canvas)) * 0.5f))); };
    placement.offset = { margin (width, kCanvasWidth), margin (height, kCanvasHeight) };
    return placement;
}

int PluginEditor::scaleForSize (int width, int height) noexcept
{
    const auto exact = canvasPercent (width, height);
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
    const auto placement = placementFor (getWidth(), getHeight());
    view.setTransform (juce::AffineTransform::scale (placement.scale)
                           .translated (static_cast<float> (placement.offset.x), static_cast<float> (placement.offset.y)));

    // A host may answer the window's request for a chosen scale with another
    // size, later, through its own layout (Ardour keeps the size the window
    // opened at as its smallest and sends it back tens of milliseconds after
    // the request). Sizes within a second of a choice are taken as that answer:
    // shown, not stored, so the choice stays and the next window opens at it.
    // Nobody drags a window that soon after picking from a menu; later sizes,
    // the user's or the host's own, are stored as before.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const bool hostAnswer = scaleChosenMs.has_value() && now - *scaleChosenMs < kHostAnswerMs;
    if (! applyingScale && ! hostAnswer)
    {
        lastSizeChangeMs = now;
        startTimer (kPersistDelayMs);
    }
}

void PluginEditor::timerCallback()
{
    // JUCE's timer thread may fire a newly started timer early (by the time
    // since its previous wake): wait out the rest so a size is stored only
    // once it has rested the full delay.
    const auto rested = juce::Time::getMillisecondCounterHiRes() - lastSizeChangeMs;
    if (rested < kPersistDelayMs)
    {
        startTimer (std::max (1, static_cast<int> (std::ceil (kPersistDelayMs - rested))));
        return;
    }

    stopTimer();
    auto state = pluginProcessor.interfaceState();
    state.scale = scaleForSize (getWidth(), getHeight());
    followedScale = state.scale;
    pluginProcessor.setInterfaceState (state);
}

void PluginEditor::paint (juce::Graphics& g)
{
    // The view paints its whole canvas opaquely; only what it does not cover
    // to the last whole pixel needs the fill: the edges round a canvas that is
    // off the window's ratio, or the last part-covered row or column.
    const auto canvas = juce::Rectangle<float> (0.0f, 0.0f, (float) kCanvasWidth, (float) kCanvasHeight)
                            .transformedBy (view.getTransform());
    g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (canvas.getX()), (int) std::ceil (canvas.getY()),
                                                                   (int) std::floor (canvas.getRight()),
                                                                   (int) std::floor (canvas.getBottom())));
    g.fillAll (lookAndFeel.getPalette().background);
}

} // namespace ozl::plugin
