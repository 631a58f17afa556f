/*
 * Builds the Advanced panel: seven parameter sliders bound to the processor's parameter tree, a
 * strip of interface controls, and two text columns of engine readings. refresh runs once from the
 * constructor and again on each call from outside. It rebuilds both line lists from readEngine and
 * the processor's facts, and updates the interface controls only when the processor's interface
 * state differs from the one last shown. The interface controls never store a change themselves:
 * they copy the processor's state, change one field and pass the result to onInterfaceChange.
 * resized and paint share the layout constants, and paint gets the text columns from textColumns,
 * beside the slider column.
 */
#include "AdvancedPanel.h"

#include "LimiterLookAndFeel.h"
#include "MainView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ozl::plugin
{
namespace
{

// One row's parameter id, visible label and tooltip.
struct RowSpec
{
    const char* id;
    const char* label;
    const char* tooltip;
};

// The order here sets the order on screen. buildRows pairs kRows[i] with rows[i], so rows must not
// have more entries than this array, and each id must be one that parameterIndex finds, since its
// result is dereferenced.
constexpr std::array<RowSpec, 7> kRows { {
    { "peak_lookahead_ms", "Peak Lookahead",
      "Lookahead of the peak stage. Longer values give the peak stage more time to ramp gain down. Applies when the "
      "transport stops; latency does not change." },
    { "peak_link_pct", "Peak Link",
      "How much the peak stage links the two channels. 100% applies the same gain to both and keeps the stereo image "
      "steady." },
    { "peak_release_ms", "Peak Release", "How quickly the peak stage recovers after a peak." },
    { "guard_release_ms", "True Peak Recovery",
      "How quickly the final true-peak stage recovers after reducing an inter-sample peak." },
    { "leveller_max_gr_db", "Leveller Range", "The most gain the slow leveller may take away." },
    { "leveller_attack_ms", "Leveller Attack",
      "How quickly the leveller responds when the level rises above its threshold." },
    { "leveller_release_ms", "Leveller Release", "How quickly the leveller returns when the level falls." },
} };

// Layout of the panel, in panel coordinates.
constexpr int kSideInset = 18;
constexpr int kVerticalInset = 14;
constexpr int kTitleHeight = 26;
constexpr int kLeftColumnWidth = 430;
constexpr int kRowHeight = 34;
constexpr int kLabelWidth = 150;
constexpr int kColumnGap = 24;
constexpr int kButtonStripHeight = 30;
// Ten pixels more than kButtonStripHeight, so the text columns stop 10 px above the buttons'
// strip.
constexpr int kButtonStripReserve = 40;
constexpr int kLeftTextMaxWidth = 390;
constexpr int kTextColumnGap = 12;
constexpr int kLeftLineHeight = 20;
// Preferred height of each right-hand line strip; rightLineStrips shrinks it when many lines must
// share the column.
constexpr int kRightStripHeight = 32;

// A value with its unit, or "--" when there is nothing to show.
juce::String decibels (double value, int places, const char* unit)
{
    // Also catches NaN; measurementLines relies on this to show "--" while nothing is measured.
    if (! std::isfinite (value))
        return "--";

    return formatNumber (value, places) + " " + unit;
}

} // namespace

AdvancedPanel::AdvancedPanel (PluginProcessor& processorToShow)
    : processor (processorToShow)
{
    setTitle ("Advanced");
    // Rows and controls must exist before refresh sets their state.
    buildRows();
    buildInterfaceControls();
    refresh();
}

AdvancedPanel::~AdvancedPanel() = default;

//==================================================================================================
void AdvancedPanel::buildRows()
{
    const auto& specs = parameterSpecs();

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        auto& row = rows[i];
        const auto& spec = kRows[i];
        // The position in parameterSpecs, used for the default value and the text formatter.
        const auto index = *parameterIndex (spec.id);

        row.label = spec.label;
        auto& slider = row.slider;
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 86, 22);
        slider.setVelocityBasedMode (false);
        // Velocity mode stays off for plain drags; holding shift switches to it with sensitivity
        // 0.4 for fine adjustment.
        slider.setVelocityModeParameters (0.4, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
        slider.setTitle (spec.label);
        slider.setTooltip (spec.tooltip);

        // The attachment keeps slider and parameter in step in both directions.
        row.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters, spec.id, slider);

        // Shows the parameter's own formatting instead of the slider's, captured by index;
        // updateText applies it at once.
        slider.textFromValueFunction = [index] (double value) { return formatValue (index, static_cast<float> (value), true); };
        // A double-click, or a click with alt held, sets the parameter's default.
        slider.setDoubleClickReturnValue (true, specs[index].defaultValue, juce::ModifierKeys::altModifier);
        slider.updateText();
        addAndMakeVisible (slider);
    }
}

void AdvancedPanel::buildInterfaceControls()
{
    const auto largest = MainView::largestScalePercent();
    for (std::size_t k = 0; k < scales.size(); ++k)
    {
        // Item ids start at 1 because a combo box uses 0 for no selection; id k + 1 stands for
        // scales[k].
        const auto id = static_cast<int> (k) + 1;
        scaleBox.addItem (juce::String (scales[k]) + "%", id);
        // Scales larger than the largest the screen allows stay listed but disabled.
        scaleBox.setItemEnabled (id, largest >= scales[k]);
    }
    scaleBox.setTitle ("Interface scale");
    scaleBox.setTooltip ("Size of the plug-in window. You can also drag the window's corner to any size from 75% to 200% "
                         "that fits the screen.");
    scaleBox.onChange = [this]
    {
        const auto i = scaleBox.getSelectedItemIndex();
        // A negative index means no listed item is selected, as when refreshControls wrote a
        // custom scale as text; nothing changes then.
        if (i >= 0)
            changeInterface ([i] (InterfaceState& s) { s.scale = scales[static_cast<std::size_t> (i)]; });
    };

    for (std::size_t k = 0; k < ranges.size(); ++k)
        rangeBox.addItem (juce::String (ranges[k]) + " dB", static_cast<int> (k) + 1);
    rangeBox.setTitle ("History range");
    rangeBox.setTooltip ("Gain-reduction range of the limiting history.");
    rangeBox.onChange = [this]
    {
        const auto i = rangeBox.getSelectedItemIndex();
        if (i >= 0)
            changeInterface ([i] (InterfaceState& s) { s.graphRange = ranges[static_cast<std::size_t> (i)]; });
    };

    lowMotionButton.setClickingTogglesState (true);
    lowMotionButton.setTooltip ("Slower display refresh and no meter fall-off animation.");
    lowMotionButton.onClick = [this]
    {
        // The toggle has already flipped when onClick runs, so on is the new state.
        const auto on = lowMotionButton.getToggleState();
        changeInterface ([on] (InterfaceState& s) { s.lowMotion = on; });
    };

    highContrastButton.setClickingTogglesState (true);
    highContrastButton.setTooltip ("Brighter text and outlines.");
    highContrastButton.onClick = [this]
    {
        const auto on = highContrastButton.getToggleState();
        changeInterface ([on] (InterfaceState& s) { s.highContrast = on; });
    };

    doneButton.setTooltip ("Close the Advanced panel.");
    doneButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    for (auto* control : std::initializer_list<juce::Component*> { &scaleBox, &rangeBox, &lowMotionButton,
                                                                    &highContrastButton, &doneButton })
        addAndMakeVisible (control);
}

void AdvancedPanel::changeInterface (const std::function<void (InterfaceState&)>& change)
{
    // Starts from the processor's current state, not shownInterface, so a change made elsewhere
    // since the last refresh is kept.
    auto state = processor.interfaceState();
    change (state);
    // Without a handler the change is dropped, since the panel never stores it itself.
    if (onInterfaceChange)
        onInterfaceChange (state);
}

//==================================================================================================
void AdvancedPanel::refresh()
{
    // Nothing is measured before the engine's first publication, nor at an unsupported rate.
    const auto [m, measured] = readEngine (processor.engine);

    // The interface controls are set when the settings change, not on every tick:
    // a choice from a combo box's menu reaches its handler as a later message that
    // reads the box, and setting the box in between would bring the old setting back.
    if (const auto state = processor.interfaceState(); state != shownInterface)
    {
        // Recorded first, so the next tick finds no difference and leaves the boxes alone.
        shownInterface = state;
        refreshControls (state);
    }

    // Rebuilt on every tick; paint only draws the stored lines.
    leftLines = measurementLines (m, measured);

    EngineFacts facts;
    facts.latencySamples = processor.getLatencySamples();
    facts.preparedSampleRate = processor.preparedSampleRate();
    facts.configuration = processor.activeConfiguration.load();
    // Loaded with acquire ordering, matching the atomic the engine publishes.
    facts.lookaheadSamples = processor.engine.safePeakLimiter.lookaheadSamples.load (std::memory_order_acquire);
    facts.configurationPending = processor.configurationPending();
    facts.statusFlags = m.statusFlags;
    rightLines = engineLines (facts);

    repaint();
}

void AdvancedPanel::refreshControls (const InterfaceState& state)
{
    // A scale reached by dragging the window corner may not be listed; the box then shows it as
    // text without selecting an item.
    const auto scale = std::find (scales.begin(), scales.end(), state.scale);
    if (scale != scales.end())
        scaleBox.setSelectedItemIndex (static_cast<int> (scale - scales.begin()), juce::dontSendNotification);
    else
        scaleBox.setText (juce::String (state.scale) + "%", juce::dontSendNotification);

    // Maps 6 dB to item 1 and 24 dB to item 3; any other value, unlisted ones included, shows item
    // 2. These are positions in ranges, so they must change if ranges is reordered.
    rangeBox.setSelectedId (state.graphRange == 6 ? 1 : (state.graphRange == 24 ? 3 : 2), juce::dontSendNotification);

    lowMotionButton.setToggleState (state.lowMotion, juce::dontSendNotification);
    highContrastButton.setToggleState (state.highContrast, juce::dontSendNotification);
}

juce::StringArray AdvancedPanel::measurementLines (const EngineMeasurements& m, bool measured)
{
    // NaN makes decibels print "--" for every value while nothing is measured.
    constexpr auto nothing = std::numeric_limits<double>::quiet_NaN();
    const auto value = [measured] (double v, int places, const char* unit)
    { return decibels (measured ? v : nothing, places, unit); };

    // The four maxima in label order: leveller, first stage, second stage and true-peak stage, the
    // last with two decimal places.
    const auto reductions = measured ? formatNumber (m.levellerGrMaxDb, 1) + " / " + formatNumber (m.musicalGrMaxDb, 1)
                                           + " / " + formatNumber (m.safePeakGrMaxDb, 1) + " / "
                                           + formatNumber (m.guardGrMaxDb, 2) + " dB"
                                     : juce::String ("-- / -- / -- / --");
    // Used only when a finite loudness range is shown and the shortIntegration flag is set.
    const auto provisional = (m.statusFlags & EngineStatusFlags::shortIntegration) != 0 ? "  (provisional)" : "";

    juce::StringArray lines;
    lines.add ("Effective attack:  " + value (m.effectiveAttackMs, 2, "ms"));
    lines.add ("Effective release:  " + value (m.effectiveReleaseMs, 0, "ms"));
    lines.add ("Ceiling requested / effective:  " + value (m.requestedCeilingDb, 2, "dB") + " / "
               + value (m.effectiveCeilingDb, 2, "dB"));
    lines.add ("Leveller detector:  " + value (m.levellerDetectorDb, 1, "dBFS"));
    lines.add ("Momentary / short-term:  " + value (m.momentaryLufs, 1, "LUFS") + " / "
               + value (m.shortTermLufs, 1, "LUFS"));
    lines.add ("Integrated output / input:  " + value (m.integratedLufs, 1, "LUFS") + " / "
               + value (m.inputIntegratedLufs, 1, "LUFS"));
    lines.add ("Loudness range:  " + value (m.loudnessRangeLu, 1, "LU")
               + (measured && std::isfinite (m.loudnessRangeLu) ? provisional : ""));
    // The linear peak is floored at 1e-9, which is -180 dBTP, so a zero peak never reaches log10
    // of zero.
    lines.add ("Input true peak max:  " + value (20.0 * std::log10 (std::max (m.inputTruePeakMax, 1e-9)), 2, "dBTP"));
    lines.add ("Reduction max  L / S1 / S2 / TP:  " + reductions);
    return lines;
}

juce::StringArray AdvancedPanel::engineLines (const EngineFacts& facts)
{
    juce::StringArray lines;

    auto latency = "Latency:  " + juce::String (facts.latencySamples) + " samples";
    // Milliseconds only when a rate is known, as a zero rate would divide by zero; for example 192
    // samples at 48000 Hz gives 4.00 ms.
    if (facts.preparedSampleRate > 0.0)
        latency << " (" << formatNumber (facts.latencySamples * 1000.0 / facts.preparedSampleRate, 2) << " ms)";
    lines.add (latency);

    lines.add ("Oversampling in use:  " + juce::String (facts.configuration.oversampling) + "x   True Peak:  "
               + (facts.configuration.truePeakEnabled ? "on" : "off"));
    lines.add ("Peak stage lookahead:  " + juce::String (facts.lookaheadSamples) + " samples");

    if (facts.configurationPending)
        lines.add ("A configuration change is waiting for the transport to stop.");

    // Each set flag adds its line in this order, and several may show at once.
    constexpr std::array<std::pair<std::uint32_t, const char*>, 4> notices { {
        { EngineStatusFlags::unsupportedSampleRate, "Unsupported sample rate: output is muted." },
        { EngineStatusFlags::invalidInput, "Non-finite input samples were replaced with silence." },
        { EngineStatusFlags::guardFault, "True-peak stage fault latched: please report this session." },
        { EngineStatusFlags::noTransport, "The host does not report its transport; metering runs continuously." },
    } };
    for (const auto& [flag, text] : notices)
        if ((facts.statusFlags & flag) != 0)
            lines.add (text);

    return lines;
}

//==================================================================================================
juce::Rectangle<int> AdvancedPanel::contentArea() const
{
    auto area = getLocalBounds().reduced (kSideInset, kVerticalInset);
    // Clamped so a panel shorter than the title gives an empty area rather than a negative height.
    return area.withTrimmedTop (std::min (kTitleHeight, area.getHeight()));
}

AdvancedPanel::TextColumns AdvancedPanel::textColumns() const
{
    // Mirrors resized: skips the slider column and the gap, and keeps kButtonStripReserve free at
    // the bottom for the buttons.
    auto area = contentArea();
    area.removeFromLeft (std::min (kLeftColumnWidth, area.getWidth()));
    area.setHeight (std::max (0, area.getHeight() - kButtonStripReserve));
    area.removeFromLeft (std::min (kColumnGap, area.getWidth()));

    auto left = area.withWidth (std::min (kLeftTextMaxWidth, area.getWidth()));
    // The right column starts 12 px after the left text and takes the rest. For example, with 700
    // px left after the gap, the left column is 390 px and the right 298.
    area.removeFromLeft (std::min (left.getWidth() + kTextColumnGap, area.getWidth()));
    return { left, area };
}

juce::Rectangle<int> AdvancedPanel::rightTextColumn() const
{
    return textColumns().right;
}

std::vector<juce::Rectangle<int>> AdvancedPanel::rightLineStrips (juce::Rectangle<int> column, int count)
{
    // 32 pixels each while they fit; with more lines than that (all notices
    // at once) the strips share the column so that every line stays
    // readable, each still two text lines high.
    std::vector<juce::Rectangle<int>> strips;
    if (count == 0)
        return strips;

    // Two text lines plus a pixel; for example, a font height of 11 would give a minimum of 23.
    const auto minimum = static_cast<int> (std::ceil (2.0f * kRightFontHeight)) + 1;
    // The column's share per line, clamped between that minimum and 32. For example, 200 px for 8
    // lines gives min(32, 25) = 25 whenever the minimum is at most 25.
    const auto height = std::max (minimum, std::min (kRightStripHeight, column.getHeight() / count));

    // Stops once the column cannot hold another strip, so later lines get no strip and paint does
    // not draw them.
    for (int i = 0; i < count && column.getHeight() >= height; ++i)
        strips.push_back (column.removeFromTop (height));
    return strips;
}

void AdvancedPanel::resized()
{
    auto area = contentArea();

    auto left = area.removeFromLeft (std::min (kLeftColumnWidth, area.getWidth()));
    for (auto& row : rows)
    {
        // Each clamp keeps a cramped panel from taking more than is left, so no rectangle gets a
        // negative size.
        auto strip = left.removeFromTop (std::min (kRowHeight, left.getHeight()));
        strip.removeFromLeft (std::min (kLabelWidth, strip.getWidth()));
        // Insets the slider 5 px top and bottom, or by half the strip on a strip under 10 px.
        row.slider.setBounds (strip.reduced (0, std::min (5, strip.getHeight() / 2)));
    }

    area.removeFromLeft (std::min (kColumnGap, area.getWidth()));
    // The controls sit along the bottom of the right area, laid out from the right edge leftwards.
    auto strip = area.removeFromBottom (std::min (kButtonStripHeight, area.getHeight()));
    const auto take = [&strip] (juce::Component& c, int width, int gap)
    {
        // Gives the control its width from the right end of the strip, then drops the gap before
        // the next control.
        c.setBounds (strip.removeFromRight (std::min (width, strip.getWidth())));
        strip.removeFromRight (std::min (gap, strip.getWidth()));
    };
    // The Done button goes first, so it ends up rightmost.
    take (doneButton, 80, 10);
    take (highContrastButton, 120, 8);
    take (lowMotionButton, 100, 8);
    take (rangeBox, 80, 8);
    take (scaleBox, 80, 0);
}

void AdvancedPanel::paint (juce::Graphics& g)
{
    const auto& colours = LimiterLookAndFeel::coloursFor (*this);
    const auto bounds = getLocalBounds().toFloat();

    // A nearly opaque fill, so the view behind barely shows through the panel.
    g.setColour (colours.panel.withAlpha (0.98f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (colours.gold.withAlpha (0.7f));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 6.0f, 1.0f);

    auto area = getLocalBounds().reduced (kSideInset, kVerticalInset);
    const auto title = area.removeFromTop (std::min (kTitleHeight, area.getHeight()));
    g.setColour (colours.text);
    g.setFont (uiFont (13.0f, true).withExtraKerningFactor (0.14f));
    g.drawText ("ADVANCED", title, juce::Justification::centredLeft, true);

    g.setColour (colours.textDim);
    g.setFont (uiFont (12.0f, false));
    // Labels use the same 34 px strips that resized gives the sliders, drawn in the label part of
    // each strip.
    auto labels = area.withWidth (std::min (kLeftColumnWidth, area.getWidth()));
    for (const auto& row : rows)
    {
        const auto strip = labels.removeFromTop (std::min (kRowHeight, labels.getHeight()));
        // Four pixels short of the label width, so text never reaches the slider.
        g.drawText (row.label, strip.withWidth (std::min (kLabelWidth - 4, strip.getWidth())),
                    juce::Justification::centredLeft, true);
    }

    auto leftColumn = textColumns().left;

    g.setColour (colours.text);
    for (const auto& line : leftLines)
    {
        // Lines stop once less than one line height remains.
        if (leftColumn.getHeight() < kLeftLineHeight)
            break;
        g.drawText (line, leftColumn.removeFromTop (kLeftLineHeight), juce::Justification::centredLeft, true);
    }

    g.setColour (colours.textDim);
    g.setFont (uiFont (kRightFontHeight, false));
    // Uses the same column and strip heights that rightLineStrips computes; lines beyond the
    // returned strips are not drawn.
    const auto strips = rightLineStrips (rightTextColumn(), rightLines.size());
    // At most two text lines per strip, with no horizontal squeezing (minimum scale 1.0).
    for (std::size_t i = 0; i < strips.size(); ++i)
        g.drawFittedText (rightLines[static_cast<int> (i)], strips[i], juce::Justification::topLeft, 2, 1.0f);
}

} // namespace ozl::plugin
