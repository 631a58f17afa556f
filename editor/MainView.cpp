/*
 * MainView is the editor's main surface. Its constructor builds the header, history, ceiling, knob
 * and footer parts on a fixed canvas. Parameter-backed controls are tied to the processor through
 * attachments, and the rest write to the engine's atomics or the processor directly. A timer tick
 * polls the engine (published measurements, accumulated level peaks, queued history points),
 * refreshes meters, readouts and control texts, and counts down the hint; while the window can't
 * be seen, the tick does nothing but look for it to show again. Interface settings flow through
 * changeInterface, which stores them in the processor, applies them here and tells the owner.
 * Presets come from the factory list and the user preset store; save and replace questions appear
 * as at most one view-owned dialog.
 */
#include "MainView.h"

#include "BinaryData.h"
#include "DisplayScale.h"
#include "FactoryPresets.h"
#include "Parameters.h"
#include "StateSchema.h"
#include "WindowVisibility.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ozl::plugin
{

namespace
{

// "transient_pct" of the transient buttons A (Soft), B (Balanced) and C (Punch).
constexpr std::array<float, 3> kTransientChoices { 25.0f, 50.0f, 75.0f };
// Parallel to kTransientChoices: index i names the button whose value is kTransientChoices[i], in
// titles and tooltips such as "Transient Soft: 25%.".
constexpr std::array<const char*, 3> kTransientNames { "Soft", "Balanced", "Punch" };

// Panels in the view's own fixed coordinates; resized() and drawCanvas() place children and draw
// lines with literal numbers chosen against these, so moving a panel means moving those numbers
// too.
const juce::Rectangle<int> kMeterPanel { 12, 58, 1176, 92 };
const juce::Rectangle<int> kGraphPanel { 12, 158, 1000, 308 };
const juce::Rectangle<int> kCeilingPanel { 1020, 158, 168, 308 };
const juce::Rectangle<int> kKnobPanel { 12, 474, 1176, 194 };
const juce::Rectangle<int> kFooterPanel { 12, 676, 1176, 62 };

// The strip of the history panel that holds the status line.
const juce::Rectangle<int> kStatusStrip = kGraphPanel.withHeight (36);
// Where the hint line may reach, over the top of the history graph.
const juce::Rectangle<int> kHintArea { 70, 222, 760, 20 };

#if JUCE_MAC
// Only used in the undo and redo tooltips; keyPressed itself matches the framework's command
// modifier.
const juce::String kCommandKeyName { "Cmd" };
#else
const juce::String kCommandKeyName { "Ctrl" };
#endif

// Fixed decimals whatever the locale, without a "-0.0" for values that round to zero.
juce::String fixed (double value, int decimals)
{
    // The cut-off is half of the last shown digit: with 2 decimals it is 0.005, so -0.004 becomes
    // 0.0 and prints as "0.00", not "-0.00".
    if (std::abs (value) < 0.5 * std::pow (10.0, -decimals))
        value = 0.0;
    return formatNumber (value, decimals);
}

// Whole number with halves to even, as the learn progress and release read.
juce::String roundedEven (double value)
{
    // std::nearbyint follows the current rounding mode, which by default rounds to nearest with
    // ties to even: 62.5 reads "62" and 63.5 reads "64".
    return juce::String (static_cast<long long> (std::nearbyint (value)));
}

// Switch parameters are read as raw floats; 0.5 splits their 0 and 1 values even after a round
// trip through the normalised range.
bool isOn (float rawValue) { return rawValue >= 0.5f; }

// A string_view need not be null-terminated, so the length is passed and the conversion stops at
// text.size().
juce::String fromView (std::string_view text) { return { juce::CharPointer_UTF8 (text.data()), text.size() }; }

// Shows a dialog the view owns, at most one at a time (a new one dismisses
// the last), modal and drawn with the view's look-and-feel. The answer comes
// asynchronously; it reaches onAnswer only while the view and this dialog
// both still exist, and the dialog is deleted once onAnswer returns.
void showDialog (MainView& view, std::unique_ptr<juce::AlertWindow> window,
                 std::function<void (MainView&, const juce::AlertWindow&, int result)> onAnswer)
{
    // The dialog lives on the desktop as its own window rather than as a child of the view, so it
    // is given the view's look-and-feel explicitly.
    window->setLookAndFeel (&view.lookAndFeel);
    // The framework puts the window on the desktop as it is constructed, and
    // every part added since has resized it. Those sizes reach the window
    // manager as requests it may still be working through once the window is
    // mapped, and the framework can adopt one of them and ask for it again:
    // the window stays cut off, its name field and buttons (laid out for the
    // whole) out of sight. A native window made now, complete, is only ever
    // asked for its whole size.
    window->removeFromDesktop();
    window->addToDesktop();
    // Assigning deletes any dialog still open; its pending callback then finds its SafePointer
    // null and does nothing, which is how a new dialog dismisses the last.
    view.dialog = std::move (window);

    // Both SafePointers turn null when their component is deleted; this is how the callback knows
    // whether it may still touch either.
    juce::Component::SafePointer<MainView> safeView (&view);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (view.dialog.get());
    // Grabs keyboard focus; the last argument leaves deletion to the view, which owns the window
    // through the unique_ptr.
    view.dialog->enterModalState (true, juce::ModalCallbackFunction::create (
        [safeView, safeWindow, onAnswer = std::move (onAnswer)] (int result)
        {
            // Either the view is gone, or the dialog was deleted first by the destructor, by
            // suspendRefresh or by a newer dialog; in each case the answer is dropped.
            if (safeView == nullptr || safeWindow == nullptr)
                return;
            // Taken from the view first: the answer may open the next dialog.
            const auto finished = std::move (safeView->dialog);
            // `finished` keeps the window alive until this lambda ends, so onAnswer may read its
            // fields and may call showDialog again without destroying the window it is reading.
            onAnswer (*safeView, *finished, result);
        }), false);
}

// Brings an open dialog to the palette now in use. Its colours come from the
// shared look-and-feel, so a look-and-feel change (which repaints and lays the
// texts out again) shows them; only the name typed before keeps the colour it
// was typed in, so that is set again.
void followPalette (juce::AlertWindow& window)
{
    // Makes the window and its children re-read colours and fonts from the look-and-feel, whose
    // palette has just switched.
    window.sendLookAndFeelChange();
    if (auto* editor = window.getTextEditor ("name"))
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);
}

// A vertical gradient from a slightly brighter to a darker panel colour, then a 1 px outline. The
// outline is inset by half a pixel so the stroke covers whole pixels; std::max keeps the size
// non-negative for areas under 1 px.
void drawPanel (juce::Graphics& g, const Palette& p, juce::Rectangle<int> area)
{
    const auto r = area.toFloat();
    g.setGradientFill (juce::ColourGradient (p.panel.brighter (0.06f), r.getX(), r.getY(),
                                             p.panel.darker (0.25f), r.getX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (p.outline);
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                            std::max (r.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
}

// Bold 13 pt with wide letter spacing; the caller sets the colour beforehand.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                  juce::Justification justification)
{
    g.setFont (uiFont (13.0f, true).withExtraKerningFactor (0.22f));
    g.drawText (text, area, justification, true);
}

} // namespace

// `measured` is false both before the engine's first publication and while it flags an unsupported
// sample rate; callers then show "--" in place of numbers.
EngineReading readEngine (const LimiterEngine& engine) noexcept
{
    // Counted before the record is read: the count only grows, so a record read
    // after a non-zero count is a publication.
    const bool published = engine.measurementsSequence.load (std::memory_order_acquire) != 0;
    // The record is read after the sequence load, so the acquire above orders it after the
    // publication that raised the count.
    EngineReading reading { engine.readMeasurements(), false };
    reading.measured = published && (reading.m.statusFlags & EngineStatusFlags::unsupportedSampleRate) == 0;
    return reading;
}

// Only peaks above 1e-9 and at or above -150 dBTP are shown. For example, 0.5 gives 20·log10(0.5)
// = -6.02 and reads "-6.02 dBTP"; 1e-8 gives -160 dB and reads "-- dBTP".
juce::String truePeakText (double linearPeak)
{
    const bool shown = linearPeak > 1e-9 && 20.0 * std::log10 (linearPeak) >= -150.0;
    return (shown ? fixed (20.0 * std::log10 (linearPeak), 2) : juce::String ("--")) + " dBTP";
}

// Zero, negative and NaN (which fails `> 0`) all read "--". A positive peak at or below 1e-9 reads
// "-180.00". The unit is appended by the caller.
juce::String samplePeakText (double linearPeak)
{
    if (! (linearPeak > 0.0))
        return "--";
    return fixed (linearPeak <= 1e-9 ? -180.0 : 20.0 * std::log10 (linearPeak), 2);
}

// Infinite, NaN and anything at or below -70 LUFS read "--"; for example, -14.2 reads "-14.2".
juce::String loudnessText (double lufs)
{
    return std::isfinite (lufs) && lufs > -70.0 ? fixed (lufs, 1) : juce::String ("--");
}

// Whole seconds, truncated, with negatives clamped to 0. Minutes never wrap into hours: 125.7 s
// reads "2:05" and 3700 s reads "61:40".
juce::String integrationTimeText (double seconds)
{
    const auto t = static_cast<long long> (std::max (seconds, 0.0));
    return juce::String (t / 60) + ":" + juce::String (t % 60).paddedLeft ('0', 2);
}

// The first flag found in this order wins, so an unsupported rate hides every other status. Flags
// not listed here give an empty text, and paint then draws no status.
juce::String statusTextFor (std::uint32_t flags)
{
    if ((flags & EngineStatusFlags::unsupportedSampleRate) != 0)
        return "Unsupported sample rate: output muted";
    if ((flags & EngineStatusFlags::guardFault) != 0)
        return "True-peak stage fault";
    if ((flags & EngineStatusFlags::invalidInput) != 0)
        return "Invalid input samples replaced";
    if ((flags & EngineStatusFlags::bypassed) != 0)
        return "Bypassed";
    return {};
}

// For example, 480 samples at 48000 Hz reads "LATENCY 480 / 10.0 ms". With no sample rate yet (0),
// the milliseconds are left off.
juce::String latencyTextFor (int latencySamples, double sampleRate)
{
    auto line = "LATENCY " + juce::String (latencySamples);
    if (sampleRate > 0.0)
        line << " / " << fixed (latencySamples * 1000.0 / sampleRate, 1) << " ms";
    return line;
}

//==================================================================================================
PresetComboBox::~PresetComboBox() = default;

// onBeforePopup runs before the framework builds the menu, so the menu lists user preset files
// saved since it was last opened.
void PresetComboBox::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();
    juce::ComboBox::showPopup();
}

//==================================================================================================
MainView::MainView (PluginProcessor& processorToUse, LimiterLookAndFeel& lookAndFeelToUse)
    : processor (processorToUse),
      lookAndFeel (lookAndFeelToUse),
      parameters (processorToUse.parameters),
      advancedPanel (processorToUse)
{
    // Set before any child is built; the children then draw with it through their parent unless
    // given their own.
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);
    setTitle ("Ozra's Limiter");

    // If the image can't be read, paintCanvas sees an invalid logo and leaves it out.
    logo = juce::ImageCache::getFromMemory (BinaryData::quillfenlogo_png, BinaryData::quillfenlogo_pngSize);

    // Each build configures one part of the canvas; most controls are added to the view inside
    // setupButton or attachKnob.
    buildHeader();
    buildHistory();
    buildCeiling();
    buildKnobs();
    buildFooter();

    // The arrow buttons and combo boxes never pass through setupButton, so they are added here.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &previousButton, &nextButton, &presetBox, &integrationBox, &oversamplingBox, &ditherBox, &wordLengthBox })
        addAndMakeVisible (c);

    // Closing from inside the panel writes advanced = false through changeInterface, so the stored
    // state, the ADVANCED toggle and the panel's visibility stay in step.
    advancedPanel.onClose = [this]
    {
        auto s = processor.interfaceState();
        s.advanced = false;
        changeInterface (s);
    };
    advancedPanel.onInterfaceChange = [this] (const InterfaceState& s) { changeInterface (s); };
    // Hidden until applyInterface shows it for an interface state with `advanced` set.
    addChildComponent (advancedPanel);
    // Tooltips appear after 700 ms. The window is held in an optional so that suspendRefresh can
    // drop it and resumeRefresh can make it again.
    tooltipWindow.emplace (this, 700);

    // Peaks and history that piled up while no view read them are not news.
    discardBacklog();

    // The menu comes first, because it sets the box's text. applyInterface starts the timer, and
    // refreshControls fills every text before the first paint. lastTickSeconds is set here so that
    // the first tick measures from now.
    rebuildPresetMenu();
    applyInterface (processor.interfaceState());
    lastTickSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
    refreshControls();
}

// Called first so that the dialog's callback, still pending, finds its window gone and returns
// without touching the view.
MainView::~MainView()
{
    // An open dialog goes first; its answer, still due, then finds no view.
    dialog.reset();
    // Stops the timer so that no tick can run into a half-destroyed view. The look-and-feel is
    // held by reference and owned elsewhere, so the view detaches from it.
    stopTimer();
    setLookAndFeel (nullptr);
}

//==================================================================================================
// Construction, one step per part of the surface.

void MainView::buildHeader()
{
    // The presetBox menu is rebuilt on every popup, so its item ids always match presetEntries.
    presetBox.setTitle ("Preset");
    presetBox.setTooltip ("Factory and user presets. A preset sets the 14 sound controls; oversampling, "
                          "True Peak and dither stay as they are.");
    presetBox.onBeforePopup = [this] { rebuildPresetMenu(); };
    // Item ids are entry index plus one (see rebuildPresetMenu), so id 0 means no item is selected
    // and nothing is loaded.
    presetBox.onChange = [this]
    {
        const auto id = presetBox.getSelectedId();
        if (id > 0)
            loadPreset (static_cast<std::size_t> (id - 1));
    };

    previousButton.setTitle ("Previous preset");
    previousButton.setTooltip ("Previous preset.");
    // stepPreset rebuilds the list first, so the arrows also see newly saved user files.
    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.setTitle ("Next preset");
    nextButton.setTooltip ("Next preset.");
    nextButton.onClick = [this] { stepPreset (1); };

    setupButton (saveButton, "Save the current sound as a user preset.", false);
    saveButton.onClick = [this] { openSaveDialog(); };

    // Appended to "Snapshot A" or "Snapshot B" to form each button's tooltip.
    const juce::String snapshotTip = ". Each snapshot holds its own sound and its own Undo history.";
    setupButton (snapshotAButton, "Snapshot A" + snapshotTip, false);
    snapshotAButton.setTitle ("Snapshot A");
    // The A and B toggle states are not set here; refreshControls mirrors
    // processor.activeSnapshot() on the next tick.
    snapshotAButton.onClick = [this] { processor.selectSnapshot (0); };
    setupButton (snapshotBButton, "Snapshot B" + snapshotTip, false);
    snapshotBButton.setTitle ("Snapshot B");
    snapshotBButton.onClick = [this] { processor.selectSnapshot (1); };

    setupButton (copyButton, "Copy the active snapshot to the other one.", false);
    copyButton.onClick = [this]
    {
        processor.copySnapshotToOther();
        showHint (processor.activeSnapshot() == 0 ? "Copied A to B." : "Copied B to A.");
    };

    setupButton (undoButton, "Undo the last edit in this snapshot (" + kCommandKeyName
                                 + "-Z). Automation is never recorded.", false);
    // Cmd/Ctrl-Z reaches the same processor call through keyPressed.
    undoButton.onClick = [this] { processor.undo(); };
    setupButton (redoButton, "Redo (Shift-" + kCommandKeyName + "-Z).", false);
    redoButton.onClick = [this] { processor.redo(); };

    setupButton (bypassButton, "Bypass: the input passes through, delayed by the plug-in's latency so it "
                               "stays in time.", true);
    bypassButton.getProperties().set ("alert", true);
    // Kept in a vector that lives as long as the view; each attachment keeps its button and
    // parameter in step both ways, including host automation.
    buttonAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, "bypass", bypassButton));

    setupButton (advancedButton, "Secondary controls, full measurements and interface settings.", true);
    // The button toggles itself when clicked (setupButton with true), so getToggleState already
    // holds the new state inside onClick.
    advancedButton.onClick = [this]
    {
        auto s = processor.interfaceState();
        s.advanced = advancedButton.getToggleState();
        changeInterface (s);
    };
}

void MainView::buildHistory()
{
    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);
    addAndMakeVisible (historyGraph);

    // The five graph toggles, in the same order as the fields of the visibility value built below.
    const std::array<std::pair<juce::TextButton*, const char*>, 5> toggles { {
        { &showLevellerButton, "Show the slow leveller's reduction (violet)." },
        { &showStage1Button, "Show the musical limiter's reduction (amber)." },
        { &showStage2Button, "Show the peak limiter's reduction (orange)." },
        { &showTruePeakButton, "Show the true-peak stage's reduction (red)." },
        { &showLevelButton, "Show the output level." },
    } };
    // Every trace starts shown.
    for (auto [button, tooltip] : toggles)
    {
        setupButton (*button, tooltip, true);
        button->setToggleState (true, juce::dontSendNotification);
    }
    // Every toggle gets the same handler, which rebuilds the whole visibility from all five
    // states, so no handler depends on which button was clicked.
    for (auto [button, tooltip] : toggles)
        button->onClick = [this]
        {
            visibility = { showLevellerButton.getToggleState(), showStage1Button.getToggleState(),
                           showStage2Button.getToggleState(), showTruePeakButton.getToggleState(),
                           showLevelButton.getToggleState() };
            historyGraph.setVisibility (visibility);
        };

    setupButton (graphRangeButton, "Gain-reduction range of the history: 6, 12 or 24 dB.", false);
    // Cycles through 6, 12 and 24 dB and back to 6; any other stored range also moves to 6.
    graphRangeButton.onClick = [this]
    {
        auto s = processor.interfaceState();
        s.graphRange = s.graphRange == 6 ? 12 : s.graphRange == 12 ? 24 : 6;
        changeInterface (s);
    };

    addAndMakeVisible (reductionReadout);
    addAndMakeVisible (truePeakReadout);
    addAndMakeVisible (integratedReadout);
    truePeakReadout.setTooltip ("Highest output true peak since the last reset, measured at 4x or more. "
                                "Click RESET to clear.");
    integratedReadout.setTooltip ("Integrated output loudness (ITU-R BS.1770-5) with short-term, momentary "
                                  "and loudness range.");
    reductionReadout.setTooltip ("Total gain reduction now, and its maximum since the last reset.");

    auditionLabel.setJustificationType (juce::Justification::centredLeft);
    auditionLabel.setFont (uiFont (12.0f, true));
    // Shown by refreshMatching only while the engine reports an audition.
    addChildComponent (auditionLabel);

    setupButton (returnButton, "Leave the audition and return to the normal processed output.", false);
    returnButton.setVisible (false);
    // Clears both audition flags in the engine and unticks MATCH at once. On later ticks,
    // refreshMatching follows the engine's status flags.
    returnButton.onClick = [this]
    {
        processor.engine.auditionEnabled.exchange (false);
        processor.engine.auditionInput.exchange (false);
        matchButton.setToggleState (false, juce::dontSendNotification);
    };

    // The hint lets mouse clicks pass through to the history graph under it.
    hintLabel.setFont (uiFont (12.0f, true));
    hintLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (hintLabel);
}

void MainView::buildCeiling()
{
    ceilingSlider.setSliderStyle (juce::Slider::LinearVertical);
    ceilingSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 100, 28);
    // Holding Shift swaps the fader's drag mode, giving velocity-based dragging with sensitivity
    // 0.4.
    ceilingSlider.setVelocityModeParameters (0.4, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    ceilingSlider.setTitle ("Ceiling");
    ceilingSlider.setTooltip ("The output ceiling. With True Peak on it is a true-peak ceiling (dBTP); with it "
                              "off, a sample-peak ceiling (dBFS).");
    sliderAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, "ceiling_db", ceilingSlider));
    // The unit depends on the true-peak switch at the moment the text is made. The slider does not
    // redo it when only that switch changes, so refreshControls calls updateText on each change.
    ceilingSlider.textFromValueFunction = [this] (double v)
    { return fixed (v, 2) + (isOn (parameterValue ("true_peak_enabled")) ? " dBTP" : " dBFS"); };
    // Double-click returns the parameter's default; "ceiling_db" must be listed in parameterSpecs
    // for the lookup to hold a value.
    ceilingSlider.setDoubleClickReturnValue (true, parameterSpecs()[*parameterIndex ("ceiling_db")].defaultValue);
    ceilingSlider.updateText();
    addAndMakeVisible (ceilingSlider);

    setupButton (overButton, "Lights when the output went over the ceiling, or over 0 dBFS, since the last reset. "
                             "Click to reset the meters.", false);
    overButton.getProperties().set ("alert", true);
    // The button never toggles itself; its lit state comes from the engine's over flag on every
    // tick, so it stays lit until the reset clears that flag.
    overButton.onClick = [this] { resetMeasurements(); };
}

void MainView::buildKnobs()
{
    // Each knob gets its tooltip, its attachment, its value text and its double-click default from
    // attachKnob.
    attachKnob (inputGainKnob, "input_gain_db", "Gain before the limiter. More input means more limiting.");
    attachKnob (transientKnob, "transient_pct", "How much of each transient's attack passes before the musical "
                                                "limiter responds. Higher keeps more punch.");
    attachKnob (releaseKnob, "release_ms", "How quickly the musical limiter recovers. With AUTO on, recovery "
                                           "adapts to the material around this value.");
    attachKnob (levellerKnob, "leveller_threshold_dbfs", "Level above which the slow leveller begins to reduce "
                                                         "gain, up to its range in the Advanced panel.");
    attachKnob (stereoLinkKnob, "sustain_link_pct", "How much the musical limiter links the two channels. Lower "
                                                    "lets each side recover separately.");
}

void MainView::buildFooter()
{
    // One button per fixed transient value; for example, index 1 becomes "Transient Balanced" with
    // the tooltip "Transient Balanced: 50%.".
    for (std::size_t i = 0; i < transientButtons.size(); ++i)
    {
        const juce::String name = "Transient " + juce::String (kTransientNames[i]);
        setupButton (transientButtons[i], name + ": " + juce::String (juce::roundToInt (kTransientChoices[i])) + "%.",
                     false);
        transientButtons[i].setTitle (name);
        // Writes the exact value as one gesture. Which button lights is decided by refreshControls
        // from the parameter, so turning the knob can light or unlight them too.
        transientButtons[i].onClick = [this, i] { setParameter ("transient_pct", kTransientChoices[i]); };
    }

    setupButton (autoReleaseButton, "Program-dependent release.", true);
    // Attached like the other switches, so the AUTO state also follows host automation.
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, "auto_release", autoReleaseButton));

    setupButton (levellerOnButton, "Switch the slow leveller on or off.", true);
    levellerOnButton.setTitle ("Leveller on");
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, "leveller_enabled", levellerOnButton));

    // Item index 0 (id 1) stands for integration 0 and index 1 (id 2) for integration 1;
    // applyInterface selects back the same way.
    integrationBox.addItem ("MANUAL", 1);
    integrationBox.addItem ("TRANSPORT", 2);
    integrationBox.setTitle ("Loudness integration");
    integrationBox.setTooltip ("Manual: loudness integrates continuously until RESET. Transport: it pauses when "
                               "the host stops and restarts on a jump.");
    integrationBox.onChange = [this]
    {
        auto s = processor.interfaceState();
        s.integration = integrationBox.getSelectedItemIndex() == 1 ? 1 : 0;
        changeInterface (s);
    };

    setupButton (resetButton, "Reset loudness, true-peak maxima, reduction maxima and the over indicator.", false);
    resetButton.onClick = [this] { resetMeasurements(); };

    // Item i gets id i + 1, the id order the ComboBoxAttachment maps onto the choice parameter's
    // indices.
    for (int i = 0; i < static_cast<int> (kOversamplingNames.size()); ++i)
        oversamplingBox.addItem (kOversamplingNames[static_cast<std::size_t> (i)], i + 1);
    oversamplingBox.setTitle ("Oversampling");
    oversamplingBox.setTooltip ("Oversampling of the musical limiter. Changes apply when the transport stops; "
                                "latency does not change.");
    oversamplingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        parameters, "audio_oversampling", oversamplingBox);

    setupButton (truePeakButton, "True-peak ceiling: the final stage keeps reconstructed peaks under the ceiling. "
                                 "Applies when the transport stops.", true);
    buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        parameters, "true_peak_enabled", truePeakButton));

    // The dither mode box and the word length box share one parameter, "dither_mode": 0 is off, 1
    // is TPDF at 16 bits and 2 is TPDF at 24 bits. They therefore use a ParameterAttachment and
    // the mapping in writeDither and receiveDither, not a ComboBoxAttachment each.
    ditherBox.addItem ("OFF", 1);
    ditherBox.addItem ("TPDF", 2);
    ditherBox.setTitle ("Dither");
    ditherBox.setTooltip ("TPDF dither at the delivery word length, inside the ceiling. Use only on the final "
                          "delivery.");
    ditherBox.onChange = [this] { writeDither(); };
    wordLengthBox.addItem ("16 BIT", 1);
    wordLengthBox.addItem ("24 BIT", 2);
    wordLengthBox.setTitle ("Dither word length");
    wordLengthBox.setTooltip ("Word length the dither prepares for.");
    wordLengthBox.onChange = [this] { writeDither(); };

    // receiveDither runs on every parameter change; sendInitialUpdate runs it now, so both boxes
    // show the stored mode before the first paint.
    ditherAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter ("dither_mode"), [this] (float value) { receiveDither (value); }, nullptr);
    ditherAttachment->sendInitialUpdate();

    setupButton (learnButton, "Learn Match: measures input and output loudness for 10 s of playback, so you can "
                              "compare them at equal loudness.", false);
    // Reads the latest measurements directly. While a learn is running the click sends command 2,
    // otherwise command 1, so one button both starts a learn and stops it.
    learnButton.onClick = [this]
    {
        const bool learning = (processor.engine.readMeasurements().statusFlags & EngineStatusFlags::learning) != 0;
        processor.engine.learnCommand.exchange (learning ? 2 : 1);
    };

    setupButton (matchButton, "Loudness-matched audition of the processed sound. The ceiling is not guaranteed "
                              "while it is on.", true);
    // The button toggles itself, so the new state is written to the engine on each click.
    matchButton.onClick = [this] { processor.engine.auditionEnabled.exchange (matchButton.getToggleState()); };

    setupButton (holdInputButton, "Hold to hear the loudness-matched input.", false);
    // onStateChange fires on press and on release, and isDown() is true only while pressed, so the
    // input is auditioned only while the button is held.
    holdInputButton.onStateChange = [this] { processor.engine.auditionInput.exchange (holdInputButton.isDown()); };
}

//==================================================================================================
void MainView::setupButton (juce::Button& button, const juce::String& tooltip, bool toggles)
{
    // Buttons don't take keyboard focus, so the view, which wants focus, keeps it and its
    // keyPressed still receives Cmd/Ctrl-Z after a click.
    button.setTooltip (tooltip);
    button.setClickingTogglesState (toggles);
    button.setWantsKeyboardFocus (false);
    addAndMakeVisible (button);
}

void MainView::attachKnob (Knob& knob, const char* id, const juce::String& tooltip)
{
    // The id must exist in parameterSpecs. The index is looked up once and captured by value in
    // the text function.
    const auto index = *parameterIndex (id);
    knob.slider.setTooltip (tooltip);
    sliderAttachments.push_back (
        std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, id, knob.slider));
    knob.slider.textFromValueFunction = [index] (double v)
    { return formatValue (index, static_cast<float> (v), true); };
    knob.slider.setDoubleClickReturnValue (true, parameterSpecs()[index].defaultValue);
    knob.slider.updateText();
    addAndMakeVisible (knob);
}

// The value is in the parameter's own units and converted to 0..1. The begin/end pair makes the
// host see a single completed gesture. The id must name an existing parameter.
void MainView::setParameter (const char* id, float value)
{
    auto* p = parameters.getParameter (id);
    p->beginChangeGesture();
    p->setValueNotifyingHost (p->convertTo0to1 (value));
    p->endChangeGesture();
}

float MainView::parameterValue (const char* id) const
{
    // The raw value is in the parameter's own units and is read atomically, so it is current even
    // while audio runs.
    return parameters.getRawParameterValue (id)->load();
}

// For example, TPDF with 24 BIT (index 1) writes 2.0, and OFF writes 0.0 whatever the word length.
// sixteenBitDither is kept so that receiveDither can restore the word length while dither is off.
void MainView::writeDither()
{
    sixteenBitDither = wordLengthBox.getSelectedItemIndex() == 0;
    const float value = ditherBox.getSelectedItemIndex() != 1 ? 0.0f : sixteenBitDither ? 1.0f : 2.0f;
    ditherAttachment->setValueAsCompleteGesture (value);
}

// The dither boxes follow "dither_mode" however it changes; with dither off
// the word-length box keeps the last word length and cannot be changed.
void MainView::receiveDither (float value)
{
    // For example, a value of 2 selects TPDF and 24 BIT and enables the word length box. A value
    // of 0 selects OFF, keeps the last word length shown and disables that box.
    const int v = juce::roundToInt (value);
    if (v > 0)
        sixteenBitDither = v == 1;
    ditherBox.setSelectedItemIndex (v > 0 ? 1 : 0, juce::dontSendNotification);
    wordLengthBox.setSelectedItemIndex (sixteenBitDither ? 0 : 1, juce::dontSendNotification);
    wordLengthBox.setEnabled (v > 0);
}

// "OVER" and "RESET" do the same: reset the engine's measurements and the meters' holds.
void MainView::resetMeasurements()
{
    // Writes command 1 to the engine's command flags. The meters' peak holds belong to the view
    // and are cleared here directly.
    processor.engine.commandFlags.exchange (1);
    inputMeter.clearHolds();
    outputMeter.clearHolds();
}

//==================================================================================================
// Layout and painting on the fixed canvas.

void MainView::resized()
{
    // Every bound is a literal in canvas coordinates, matching the panels drawn by drawCanvas.
    previousButton.setBounds (296, 18, 22, 22);
    presetBox.setBounds (322, 14, 252, 30);
    nextButton.setBounds (578, 18, 22, 22);
    saveButton.setBounds (610, 14, 52, 30);
    snapshotAButton.setBounds (741, 14, 34, 30);
    snapshotBButton.setBounds (781, 14, 34, 30);
    copyButton.setBounds (821, 14, 80, 30);
    undoButton.setBounds (907, 14, 52, 30);
    redoButton.setBounds (965, 14, 52, 30);
    bypassButton.setBounds (1023, 14, 72, 30);
    advancedButton.setBounds (1101, 14, 84, 30);

    inputMeter.setBounds (26, 68, 566, 72);
    outputMeter.setBounds (610, 68, 566, 72);

    // r is 1012, the graph panel's right edge, so the six graph buttons end 12 px inside it.
    const int r = kGraphPanel.getRight();
    showLevellerButton.setBounds (r - 466, 166, 84, 24);
    showStage1Button.setBounds (r - 376, 166, 70, 24);
    showStage2Button.setBounds (r - 300, 166, 70, 24);
    showTruePeakButton.setBounds (r - 224, 166, 84, 24);
    showLevelButton.setBounds (r - 134, 166, 58, 24);
    graphRangeButton.setBounds (r - 70, 166, 58, 24);
    historyGraph.setBounds (22, 196, 980, 186);
    // The audition banner overlaps the top 26 px of the graph, and the RETURN button sits over the
    // banner's right end.
    auditionLabel.setBounds (22, 196, 980, 26);
    returnButton.setBounds (848, 198, 150, 22);
    // The hint's width depends on its text, so placeHint sizes it here and again on every
    // showHint.
    placeHint();
    reductionReadout.setBounds (22, 388, 326, 70);
    truePeakReadout.setBounds (348, 388, 326, 70);
    integratedReadout.setBounds (674, 388, 326, 70);

    ceilingSlider.setBounds (1062, 186, 100, 226);
    overButton.setBounds (1062, 418, 100, 24);

    // k is 12; each knob sits 160 px wide in its own column between the dividers drawn at k + 235,
    // 470, 705 and 940.
    const int k = kKnobPanel.getX();
    inputGainKnob.setBounds (k + 37, 478, 160, 186);
    transientKnob.setBounds (k + 253, 478, 160, 186);
    releaseKnob.setBounds (k + 488, 478, 160, 186);
    levellerKnob.setBounds (k + 723, 478, 160, 186);
    stereoLinkKnob.setBounds (k + 977, 478, 160, 186);

    // The transient column and the two switches follow the dial's centre.
    const int c = juce::roundToInt (transientKnob.knobCentre().y);
    for (int i = 0; i < 3; ++i)
        transientButtons[static_cast<std::size_t> (i)].setBounds (k + 419, c + 438 + 28 * i, 32, 24);
    autoReleaseButton.setBounds (k + 650, c + 466, 48, 24);
    levellerOnButton.setBounds (k + 885, c + 466, 48, 24);

    integrationBox.setBounds (78, 692, 114, 30);
    resetButton.setBounds (200, 692, 62, 30);
    oversamplingBox.setBounds (366, 692, 64, 30);
    truePeakButton.setBounds (444, 692, 130, 30);
    ditherBox.setBounds (642, 692, 80, 30);
    wordLengthBox.setBounds (734, 692, 86, 30);
    learnButton.setBounds (836, 692, 122, 30);
    matchButton.setBounds (966, 692, 80, 30);
    holdInputButton.setBounds (1054, 692, 122, 30);

    // The advanced panel covers the graph and ceiling panels together, from (12, 158) to (1188,
    // 466).
    advancedPanel.setBounds (kGraphPanel.getUnion (kCeilingPanel));
    // Dropping the cache makes the next paint redraw the background at the new size.
    canvasCache = {};
}

void MainView::paint (juce::Graphics& g)
{
    // The window shows again (its first paint): the children draw what is
    // current, not what they held when it was hidden.
    if (refreshSuspended && canBeSeen())
        resumeRefresh();

    paintCanvas (g);

    const auto& p = lookAndFeel.getPalette();
    if (statusText.isNotEmpty())
    {
        // Only "Bypassed" is amber; every fault status from statusTextFor is drawn in red.
        g.setColour (statusText == "Bypassed" ? p.amber : p.red);
        g.setFont (uiFont (12.0f, true));
        g.drawText (statusText.toUpperCase(), 220, 166, 300, 24, juce::Justification::centredLeft, true);
    }

    g.setColour (p.textDim);
    g.setFont (uiFont (10.0f, false));
    // The latency line is drawn under the ceiling fader's OVER button. refreshControls repaints
    // when it changes.
    g.drawText (latencyText, 1020, 444, 168, 16, juce::Justification::centred, true);

    // Drawn as a small line across the top edge of the footer panel.
    if (lastConfigurationPending)
    {
        g.setColour (p.amber);
        g.setFont (uiFont (9.5f, true));
        g.drawText ("APPLIES WHEN THE TRANSPORT STOPS", 272, 676, 400, 12, juce::Justification::centredLeft, true);
    }
}

namespace
{

// Which source pixels, and how much of each, fall into every target pixel when
// `from` pixels are squeezed into `to`: the exact area each one covers.
std::vector<std::vector<std::pair<int, float>>> areaShares (int from, int to)
{
    // Each target pixel's shares add up to 1. For example, from = 3 and to = 2 gives step 1.5:
    // target 0 takes source 0 at 2/3 and source 1 at 1/3, and target 1 takes source 1 at 1/3 and
    // source 2 at 2/3. When enlarging (step < 1), each target takes one source at 1.
    std::vector<std::vector<std::pair<int, float>>> shares (static_cast<std::size_t> (to));
    const double step = static_cast<double> (from) / static_cast<double> (to);
    for (int i = 0; i < to; ++i)
    {
        const double begin = i * step;
        const double end = (i + 1) * step;
        for (int j = static_cast<int> (begin); j < from && j < end; ++j)
        {
            const double share = std::min (end, j + 1.0) - std::max (begin, static_cast<double> (j));
            // Skips zero-width overlaps, which occur when a target's begin falls exactly on a
            // source pixel's right edge.
            if (share > 0.0)
                shares[static_cast<std::size_t> (i)].emplace_back (j, static_cast<float> (share / step));
        }
    }
    return shares;
}

// The image at another size, each target pixel the average of the source area
// it covers, in premultiplied colour so transparent pixels lend no colour.
juce::Image areaAveraged (const juce::Image& image, int width, int height)
{
    // The framework's ARGB images store premultiplied colour, so averaging the raw components
    // weights each colour by its alpha.
    const auto source = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const auto columns = areaShares (source.getWidth(), width);
    const auto rows = areaShares (source.getHeight(), height);

    using Sum = std::array<float, 4>;
    const auto add = [] (Sum& sum, const Sum& value, float share)
    {
        for (std::size_t c = 0; c < sum.size(); ++c)
            sum[c] += value[c] * share;
    };

    // The averaging is separable: each source row is first reduced to the target width, and the
    // rows are then combined into the target height.
    std::vector<Sum> across (static_cast<std::size_t> (width * source.getHeight()));
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < width; ++x)
            for (const auto& [j, share] : columns[static_cast<std::size_t> (x)])
            {
                const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (j, y));
                add (across[static_cast<std::size_t> (y * width + x)],
                     { (float) p->getAlpha(), (float) p->getRed(), (float) p->getGreen(), (float) p->getBlue() }, share);
            }

    juce::Image result (juce::Image::ARGB, width, height, true);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    // Rounded and clamped to a byte, so summed shares that land slightly above 255 can't wrap.
    const auto channel = [] (float v) { return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (v))); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            Sum sum {};
            for (const auto& [j, share] : rows[static_cast<std::size_t> (y)])
                add (sum, across[static_cast<std::size_t> (j * width + x)], share);
            // The sums are already premultiplied, so they are written unchanged into the
            // premultiplied result.
            reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y))
                ->setARGB (channel (sum[0]), channel (sum[1]), channel (sum[2]), channel (sum[3]));
        }
    return result;
}

// Where the logo goes in a canvas drawn at the given pixel scale: fitted into
// its header strip, proportions kept, edges on whole pixels.
juce::Rectangle<int> logoPixels (const juce::Image& logo, float scale)
{
    // The header strip in canvas units. The logo is centred in it with its aspect ratio kept, then
    // multiplied by the pixel scale and snapped to whole pixels.
    const juce::Rectangle<float> strip { 16.0f, 8.0f, 120.0f, 40.0f };
    return (juce::RectanglePlacement (juce::RectanglePlacement::centred).appliedTo (logo.getBounds().toFloat(), strip)
            * scale)
        .toNearestIntEdges();
}

} // namespace

// Everything behind the children that changes only with the palette: large
// gradient fills cost milliseconds, so they are drawn once into an image at the
// display's pixel scale and copied on every repaint after that.
void MainView::paintCanvas (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    // For example, 2.0 on a double-density display; the cache then holds two pixels per canvas
    // unit in each direction.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The cache is rebuilt on the first paint, after resized() drops it, when the window moves to
    // a display with another scale, and when the palette switches (high contrast).
    if (! canvasCache.isValid() || canvasScale != scale || ! (canvasPalette == p))
    {
        canvasScale = scale;
        canvasPalette = p;
        // RGB without alpha, since the background gradient fills the whole view.
        canvasCache = juce::Image (juce::Image::RGB, juce::roundToInt ((float) getWidth() * scale),
                                   juce::roundToInt ((float) getHeight() * scale), true);
        juce::Graphics cache (canvasCache);
        {
            // The scale transform is scoped so that the logo below is drawn in the cache's raw
            // pixels.
            const juce::Graphics::ScopedSaveState state (cache);
            cache.addTransform (juce::AffineTransform::scale (scale));
            drawCanvas (cache);
        }

        // The logo goes in at the cache's own pixels, shrunk once per size by
        // averaging over areas: the renderer's resampling reads only four source
        // pixels for each pixel it draws, so a logo shrunk several times drops its
        // thin underline at some scales and breaks its letters' strokes at others.
        const auto logoArea = logo.isValid() ? logoPixels (logo, scale) : juce::Rectangle<int>();
        if (! logoArea.isEmpty())
        {
            // Reused while its pixel size is unchanged, so a palette switch redraws the cache
            // without resampling the logo.
            if (logoAtScale.getBounds() != logoArea.withZeroOrigin())
                logoAtScale = areaAveraged (logo, logoArea.getWidth(), logoArea.getHeight());
            cache.drawImageAt (logoAtScale, logoArea.getX(), logoArea.getY());
        }
    }
    // Scaled back by 1/scale, so each cache pixel lands on one physical pixel.
    g.drawImageTransformed (canvasCache, juce::AffineTransform::scale (1.0f / canvasScale));
}

void MainView::drawCanvas (juce::Graphics& g) const
{
    const auto& p = lookAndFeel.getPalette();
    const auto b = getLocalBounds().toFloat();

    g.setGradientFill (juce::ColourGradient (p.background.brighter (0.08f), 0.0f, 0.0f,
                                             p.background.darker (0.3f), 0.0f, b.getBottom(), false));
    g.fillRect (b);

    g.setColour (p.gold.withAlpha (0.55f));
    // A thin gold frame 2 px inside the view's edge.
    g.drawRoundedRectangle (b.reduced (2.0f), 8.0f, 1.5f);

    g.setColour (p.text);
    g.setFont (uiFont (20.0f, true).withExtraKerningFactor (0.035f));
    // Squeezed a little rather than cut where the system's sans-serif runs wide;
    // the strip reaches to just before the preset arrows.
    g.drawFittedText ("Ozra's LIMITER", 142, 10, 150, 30, juce::Justification::centredLeft, 1, 0.8f);
    g.setColour (p.gold);
    g.setFont (uiFont (8.5f, true).withExtraKerningFactor (0.18f));
    g.drawText ("PRECISION MASTERING", 143, 37, 139, 14, juce::Justification::centredLeft, true);

    drawPanel (g, p, kMeterPanel);
    g.setColour (p.outline);
    // Separates the input meter (ending at 592) from the output meter (starting at 610).
    g.drawVerticalLine (600, 68.0f, 140.0f);

    drawPanel (g, p, kGraphPanel);
    g.setColour (p.text);
    drawCaption (g, "LIMITING HISTORY", { 28, 166, 200, 24 }, juce::Justification::centredLeft);

    g.setColour (p.outline);
    // Separates the three readouts at their shared edges, x = 348 and x = 674.
    g.drawVerticalLine (348, 396.0f, 450.0f);
    g.drawVerticalLine (674, 396.0f, 450.0f);

    drawPanel (g, p, kCeilingPanel);
    g.setColour (p.text);
    drawCaption (g, "CEILING", { kCeilingPanel.getX(), kCeilingPanel.getY() + 4, kCeilingPanel.getWidth(), 28 },
                 juce::Justification::centred);

    // The scale follows the fader's travel: 0 dB at its top, -12 dB at its bottom.
    const auto fader = ceilingSlider.getBounds();
    // With the fader at y 186 and height 226, top is 198 and span is 160, so the -6 mark sits at y
    // = 198 + 160·6/12 = 278.
    const float top = static_cast<float> (fader.getY() + 12);
    const float span = static_cast<float> (fader.getHeight() - 66);
    g.setFont (uiFont (10.5f, false));
    for (int k = 0; k <= 12; k += 2)
    {
        const float y = top + span * static_cast<float> (k) / 12.0f;
        g.setColour (p.textDim);
        g.drawText (juce::String (-k), juce::Rectangle<float> (1026.0f, y - 7.0f, 26.0f, 14.0f),
                    juce::Justification::centredRight, true);
        g.setColour (p.textDim.withAlpha (0.4f));
        g.drawHorizontalLine (static_cast<int> (y), 1056.0f, 1064.0f);
    }

    drawPanel (g, p, kKnobPanel);
    g.setColour (p.outline);
    // Four dividers split the knob panel into five columns, stopping 14 px short of its top and
    // bottom.
    for (const int x : { 235, 470, 705, 940 })
        g.drawVerticalLine (kKnobPanel.getX() + x, static_cast<float> (kKnobPanel.getY() + 14),
                            static_cast<float> (kKnobPanel.getBottom() - 14));

    drawPanel (g, p, kFooterPanel);
    const auto drawSectionLabel = [&g, &p] (juce::Rectangle<int> area, const juce::String& text)
    {
        const auto r = area.toFloat();
        g.setColour (p.well.withAlpha (0.6f));
        g.fillRoundedRectangle (r.getX(), r.getY(), r.getWidth() - 1.0f, r.getHeight() - 1.0f, 4.0f);
        g.setColour (p.outline);
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 4.0f,
                                1.0f);
        g.setColour (p.textDim);
        g.setFont (uiFont (11.0f, true));
        g.drawText (text, area.withTrimmedLeft (8), juce::Justification::centredLeft, true);
    };
    // Recessed labels at the left of the meter, oversampling and dither groups; their controls sit
    // to the right inside each label's box.
    drawSectionLabel ({ 20, 688, 176, 38 }, "METER");
    drawSectionLabel ({ 272, 688, 162, 38 }, "OVERSAMPLE");
    drawSectionLabel ({ 584, 688, 142, 38 }, "DITHER");
}

//==================================================================================================
// The refresh.

void MainView::timerCallback()
{
    // While hidden, the first tick turns the refresh down; later ticks only check again.
    if (! canBeSeen())
    {
        if (! refreshSuspended)
            suspendRefresh();
        return;
    }
    // The window shows again, but no paint has caught it up yet; resumeRefresh does that, and this
    // tick stops there.
    if (refreshSuspended)
    {
        resumeRefresh();
        return;
    }

    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    // Clamped to 0..0.5 s, so a stalled message thread moves meter decay and the hint countdown by
    // at most half a second, and a clock step back counts as 0.
    const double elapsed = juce::jlimit (0.0, 0.5, now - lastTickSeconds);
    lastTickSeconds = now;
    tick (elapsed);
}

void MainView::tick (double elapsed)
{
    refreshMeters (elapsed);
    refreshControls();

    // The hint disappears after 7 s of ticks; showHint starts the countdown again for each new
    // text.
    if (hintSecondsLeft > 0.0)
    {
        hintSecondsLeft -= elapsed;
        if (hintSecondsLeft <= 0.0)
            hintLabel.setVisible (false);
    }

    // The panel refreshes only while it is shown, at the view's tick rate.
    if (advancedPanel.isVisible())
        advancedPanel.refresh();
}

//==================================================================================================
// While the window is hidden (a host may keep the editor alive behind a closed
// window) the refresh neither reads the engine nor paints: the timer only looks,
// a few times a second, whether the window shows again, and the first paint
// after it shows brings the view up to date before anything is drawn.

bool MainView::canBeSeen() const
{
    // Without a native window there is nothing to check, so the view counts as seen and the
    // refresh keeps running.
    auto* peer = getPeer();
    if (peer == nullptr)
        return true;

    // Any hidden ancestor, up to the top, hides the view even if its own window still shows.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    // The platform check on the native window decides last.
    return isWindowViewable (*peer);
}

void MainView::startRefreshTimer (bool lowMotion)
{
    // Hidden, the timer only checks for visibility, at kHiddenCheckIntervalMs. Shown, it runs at
    // 30 Hz, or 10 Hz with low motion.
    if (refreshSuspended)
        startTimer (kHiddenCheckIntervalMs);
    else
        startTimerHz (lowMotion ? 10 : 30);
}

void MainView::suspendRefresh()
{
    refreshSuspended = true;
    // Dropping the tooltip window keeps a tooltip from staying on screen over the host.
    tooltipWindow.reset();
    // An open dialog is a window of its own: left open, it would stay on
    // screen alone over the host. It closes as a cancel, saving nothing.
    dialog.reset();
    // The argument has no effect here, because refreshSuspended is already set.
    startRefreshTimer (false);
}

void MainView::resumeRefresh()
{
    refreshSuspended = false;
    // Recreated with the same 700 ms delay as in the constructor.
    tooltipWindow.emplace (this, 700);

    // The meters and the hint count the time the window was hidden; the
    // peaks and history of that time are dropped, so both start from now.
    const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const double hidden = std::max (0.0, now - lastTickSeconds);
    lastTickSeconds = now;
    discardBacklog();
    // The full hidden time is passed unclamped, so the meters fall all the way and a hint that
    // outlived its 7 s is hidden.
    tick (hidden);
    // Returns to the tick rate that the stored interface state's lowMotion asks for.
    startRefreshTimer (processor.interfaceState().lowMotion);
}

void MainView::discardBacklog()
{
    // The returned peaks are thrown away; taking them resets the engine's accumulation.
    processor.engine.takeLevelPeaks();
    HistoryPoint point;
    // Drains every queued history point until none is left; the graph then starts empty.
    while (processor.engine.readHistoryPoint (point))
    {
    }
    historyGraph.clear();
}

void MainView::refreshMeters (double elapsedSeconds)
{
    const auto [m, measured] = readEngine (processor.engine);
    const bool lowMotion = processor.interfaceState().lowMotion;

    // Every peak since the previous tick, not only the last block's.
    const auto peaks = processor.engine.takeLevelPeaks();
    inputMeter.update (peaks.input[0], peaks.input[1], elapsedSeconds, lowMotion);
    outputMeter.update (peaks.output[0], peaks.output[1], elapsedSeconds, lowMotion);

    HistoryPoint point;
    // Takes every point queued since the last tick, so the graph keeps up even when ticks come
    // late.
    while (processor.engine.readHistoryPoint (point))
        historyGraph.push (point);
    // The ceiling line follows the parameter on every tick, including automation.
    historyGraph.setCeilingDb (parameterValue ("ceiling_db"));
    historyGraph.repaint();

    refreshReadouts (m, measured);
    overButton.setToggleState ((m.statusFlags & EngineStatusFlags::over) != 0, juce::dontSendNotification);
    refreshMatching (m);
    refreshStatus (m);
}

void MainView::refreshReadouts (const EngineMeasurements& m, bool measured)
{
    const auto& p = lookAndFeel.getPalette();
    const juce::String none ("--");

    // Main text, colour and detail line; when unmeasured, both numbers read "--".
    reductionReadout.set ((measured ? fixed (m.totalGrDb, 1) : none) + " dB", p.amber,
                          "max " + (measured ? fixed (m.totalGrMaxDb, 1) : none) + " dB");

    // Red while the engine reports an over, otherwise amber. When unmeasured, it reads "-- dBTP".
    truePeakReadout.set (measured ? truePeakText (m.outputTruePeakMax) : none + " dBTP",
                         (m.statusFlags & EngineStatusFlags::over) != 0 ? p.red : p.amber,
                         "sample peak max " + (measured ? samplePeakText (m.outputSamplePeakMax) : none) + " dBFS");

    juce::String detail;
    if (measured)
    {
        const auto range = std::isfinite (m.loudnessRangeLu) ? fixed (m.loudnessRangeLu, 1) : none;
        // For example, "S -14.0   M -13.5   LRA 5.2* LU   2:05   PAUSED"; the asterisk marks a
        // loudness range taken over a short integration.
        detail = "S " + loudnessText (m.shortTermLufs) + "   M " + loudnessText (m.momentaryLufs) + "   LRA " + range
               + ((m.statusFlags & EngineStatusFlags::shortIntegration) != 0 ? "*" : "") + " LU   "
               + integrationTimeText (m.integrationSeconds)
               + ((m.statusFlags & EngineStatusFlags::paused) != 0 ? "   PAUSED" : "");
    }
    else
    {
        detail = "S --   M --   LRA -- LU   --";
    }
    integratedReadout.set ((measured ? loudnessText (m.integratedLufs) : none) + " LUFS", p.amber, detail);
}

void MainView::refreshMatching (const EngineMeasurements& m)
{
    const auto status = m.statusFlags;
    const bool learning = (status & EngineStatusFlags::learning) != 0;
    const bool learned = (status & EngineStatusFlags::learned) != 0;
    const bool audition = (status & EngineStatusFlags::audition) != 0;

    // The percentage rounds halves to even: a learnProgress of 0.425 reads "LEARNING 42%". After a
    // learn the button offers "RE-LEARN".
    learnButton.setButtonText (learning ? "LEARNING " + roundedEven (100.0 * m.learnProgress) + "%"
                               : learned ? "RE-LEARN"
                                         : "LEARN MATCH");
    learnButton.setToggleState (learning, juce::dontSendNotification);

    // MATCH can be switched on only after a learn, and stays enabled during an audition so that it
    // can be switched off.
    matchButton.setEnabled (learned || audition);
    matchButton.setToggleState (audition, juce::dontSendNotification);
    holdInputButton.setEnabled (audition);

    auditionLabel.setVisible (audition);
    returnButton.setVisible (audition);
    if (audition)
    {
        // The colours are set on every tick, so the banner follows a palette switch while it is
        // shown.
        auditionLabel.setColour (juce::Label::backgroundColourId, lookAndFeel.getPalette().amber.withAlpha (0.9f));
        auditionLabel.setColour (juce::Label::textColourId, juce::Colours::black);
        auditionLabel.setText ("  AUDITION: "
                                   + juce::String ((status & EngineStatusFlags::auditionInput) != 0 ? "INPUT" : "PROCESSED")
                                   + ", loudness matched (input " + fixed (m.matchInputGainDb, 1) + " dB, processed "
                                   + fixed (m.matchProcessedGainDb, 1) + " dB). The ceiling is not guaranteed.",
                               juce::dontSendNotification);
    }
}

void MainView::refreshStatus (const EngineMeasurements& m)
{
    const auto status = statusTextFor (m.statusFlags);
    // Only the status strip is repainted, and only when the text changes, since paint draws the
    // status there.
    if (status != statusText)
    {
        statusText = status;
        repaint (kStatusStrip);
    }
}

void MainView::refreshControls()
{
    const auto [m, measured] = readEngine (processor.engine);

    // Both snapshot buttons mirror the processor on every tick, so a switch from the processor or
    // the host shows without a click here.
    const int active = processor.activeSnapshot();
    snapshotAButton.setToggleState (active == 0, juce::dontSendNotification);
    snapshotBButton.setToggleState (active == 1, juce::dontSendNotification);
    copyButton.setButtonText (active == 0 ? "COPY A>B" : "COPY B>A");
    undoButton.setEnabled (processor.canUndo());
    redoButton.setEnabled (processor.canRedo());

    // Setting the text only on a change keeps an open editor from flickering the box.
    // A choice from the box's menu reaches its handler as a later message that reads
    // the box; until then the box shows an item other than the text last put there,
    // and setting the text now would select the old preset again.
    const bool choicePending = presetBox.getSelectedId() > 0 && presetBox.getText() != shownPresetText;
    const auto text = processor.presetName() + (processor.presetModified() ? " *" : "");
    // The text is also left alone while the menu is open, so the box's shown item doesn't change
    // under the user.
    if (! presetBox.isPopupActive() && ! choicePending && text != presetBox.getText())
        showPresetText (text);

    const float transient = parameterValue ("transient_pct");
    // The 0.05 tolerance absorbs float error from the 0..1 conversion; a value between the choices
    // lights no button.
    for (std::size_t i = 0; i < transientButtons.size(); ++i)
        transientButtons[i].setToggleState (std::abs (transient - kTransientChoices[i]) < 0.05f,
                                            juce::dontSendNotification);

    const juce::String none ("--");
    transientKnob.setDetail ("attack " + (measured ? fixed (m.effectiveAttackMs, 2) : none) + " ms");
    releaseKnob.setDetail (isOn (parameterValue ("auto_release"))
                               ? "auto, now " + (measured ? roundedEven (m.effectiveReleaseMs) : none) + " ms"
                               : juce::String ("manual"));
    const bool levellerOn = isOn (parameterValue ("leveller_enabled"));
    levellerKnob.setDimmed (! levellerOn);
    levellerKnob.setDetail (levellerOn ? "reducing " + (measured ? fixed (m.levellerGrDb, 1) : none) + " dB"
                                       : juce::String ("off"));
    stereoLinkKnob.setDetail ("limiter channel link");
    inputGainKnob.setDetail ("into the limiter");
    levellerOnButton.setButtonText (levellerOn ? "ON" : "OFF");

    const bool truePeakOn = isOn (parameterValue ("true_peak_enabled"));
    truePeakButton.setButtonText (truePeakOn ? "TRUE PEAK ON" : "TRUE PEAK OFF");
    // Only a change triggers updateText, since the ceiling slider's text function reads the switch
    // at call time.
    if (truePeakOn != lastTruePeakOn)
    {
        lastTruePeakOn = truePeakOn;
        ceilingSlider.updateText();
    }

    const bool pending = processor.configurationPending();
    const auto line = latencyTextFor (processor.getLatencySamples(), processor.preparedSampleRate());
    // The whole view is repainted, because paint draws the pending line in the footer and the
    // latency line under the ceiling.
    if (pending != lastConfigurationPending || line != latencyText)
    {
        lastConfigurationPending = pending;
        latencyText = line;
        repaint();
    }
}

void MainView::applyInterface (const InterfaceState& state)
{
    // The palette is switched first. The look-and-feel change then makes the children read it, and
    // paintCanvas rebuilds its cache when it sees a palette different from the cached one.
    lookAndFeel.setHighContrast (state.highContrast);
    sendLookAndFeelChange();
    if (dialog != nullptr)
        followPalette (*dialog);
    // The hint has a dark backing of its own: amber straight on the graph's
    // level band or ceiling line would hardly read.
    hintLabel.setColour (juce::Label::textColourId, lookAndFeel.getPalette().amber);
    hintLabel.setColour (juce::Label::backgroundColourId, lookAndFeel.getPalette().well.withAlpha (0.9f));

    // Both the range and its button text come from the stored state, so the 6/12/24 cycle and a
    // restored session show alike.
    historyGraph.setRangeDb (static_cast<float> (state.graphRange));
    graphRangeButton.setButtonText (juce::String (state.graphRange) + " dB");
    integrationBox.setSelectedItemIndex (state.integration == 1 ? 1 : 0, juce::dontSendNotification);

    advancedButton.setToggleState (state.advanced, juce::dontSendNotification);
    advancedPanel.setVisible (state.advanced);
    if (state.advanced)
        advancedPanel.refresh();

    // When suspended, startRefreshTimer keeps the hidden check interval, whatever lowMotion says.
    startRefreshTimer (state.lowMotion);
    repaint();
}

void MainView::changeInterface (const InterfaceState& state)
{
    // The processor stores what it is given; keep the scale inside the window's limits.
    auto checked = state;
    // For example, a scale outside the window's limits is brought inside them before anything is
    // stored or applied.
    checked.scale = clampScale (state.scale);

    processor.setInterfaceState (checked);
    applyInterface (checked);
    // Tells the owner of the view about each accepted change, after it has been stored and
    // applied.
    if (onInterfaceChange)
        onInterfaceChange (checked);
}

bool MainView::keyPressed (const juce::KeyPress& key)
{
    // KeyPress equality includes modifiers, so Cmd-Shift-Z doesn't match this first test. Keys
    // that aren't handled return false and pass on.
    if (key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))
    {
        processor.undo();
        return true;
    }
    if (key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0))
    {
        processor.redo();
        return true;
    }
    return false;
}

void MainView::showHint (const juce::String& text)
{
    // An empty text hides the hint at once, though the countdown still starts.
    hintLabel.setText (text, juce::dontSendNotification);
    placeHint();
    hintLabel.setVisible (text.isNotEmpty());
    hintSecondsLeft = 7.0;
}

// The backing fits the text, so the hint covers no more of the graph than it must.
void MainView::placeHint()
{
    const auto textWidth = hintLabel.getFont().getStringWidthFloat (hintLabel.getText());
    // The text width rounded up, plus the label's border and 4 px; for long texts it is capped at
    // the 760 px of kHintArea.
    const auto width = juce::roundToInt (std::ceil (textWidth)) + hintLabel.getBorderSize().getLeftAndRight() + 4;
    hintLabel.setBounds (kHintArea.withWidth (std::min (width, kHintArea.getWidth())));
}

//==================================================================================================
// The preset bar.

void MainView::rebuildPresetMenu()
{
    // Entries and box items are cleared together, so each item id stays its entry's index plus
    // one.
    presetEntries.clear();
    presetBox.clear (juce::dontSendNotification);

    const auto addEntry = [this] (PresetEntry entry)
    {
        // The name is copied before the move, because the entry is emptied by it.
        const auto name = entry.name;
        presetEntries.push_back (std::move (entry));
        presetBox.addItem (name, static_cast<int> (presetEntries.size()));
    };

    std::string_view previousCategory;
    bool first = true;
    for (const auto& preset : factoryPresets())
    {
        // A heading is added only when the category differs from the preceding preset's, so a
        // category that comes back later in the list gets a second heading.
        if (first || preset.category != previousCategory)
            presetBox.addSectionHeading (fromView (preset.category));
        first = false;
        previousCategory = preset.category;
        addEntry ({ fromView (preset.name), &preset, {} });
    }

    // User files follow under a "User" heading; with no files there is no heading.
    const auto files = processor.presetStore.list();
    if (! files.isEmpty())
    {
        presetBox.addSectionHeading ("User");
        for (const auto& file : files)
            addEntry ({ file.getFileNameWithoutExtension(), nullptr, file });
    }

    // The box text shows the processor's preset name, with " *" while it is modified, as
    // refreshControls does.
    showPresetText (processor.presetName() + (processor.presetModified() ? " *" : ""));
}

void MainView::loadPreset (std::size_t index)
{
    // Covers id 0 and stale ids from a menu that no longer matches the entries.
    if (index >= presetEntries.size())
        return;

    // Copied: a load may rebuild nothing, but the entry must not dangle if it did.
    const auto entry = presetEntries[index];
    if (entry.factory != nullptr)
    {
        const auto& preset = *entry.factory;
        processor.loadFactoryPreset (preset);
        // Factory presets leave dither as it is, so a suggested mode that differs from the current
        // one is only mentioned in a hint, never set.
        if (preset.suggestedDither.has_value() && ditherMode (processor.currentValues()) != *preset.suggestedDither)
        {
            const auto label = kDitherNames[static_cast<std::size_t> (ditherIndex (*preset.suggestedDither))];
            showHint ("This preset suggests dither " + juce::String (label)
                      + " for the final delivery. Set it in the footer.");
        }
        else
        {
            showHint (fromView (preset.description));
        }
    }
    else if (const auto preset = processor.presetStore.load (entry.file))
    {
        processor.loadUserPreset (*preset);
    }
    else
    {
        showHint ("Could not read " + entry.file.getFileName() + ".");
    }

    // Right after a load the name is shown without " *"; the next tick adds it if the processor
    // reports a modification.
    showPresetText (processor.presetName());
}

void MainView::showPresetText (const juce::String& text)
{
    shownPresetText = text;
    presetBox.setText (text, juce::dontSendNotification);
}

void MainView::stepPreset (int step)
{
    // Rebuilt first so that the step counts files saved or removed since the menu was last built.
    rebuildPresetMenu();
    const auto count = static_cast<int> (presetEntries.size());
    if (count == 0)
        return;

    const auto current = processor.presetName();
    int found = -1;
    for (int i = 0; i < count; ++i)
        if (presetEntries[static_cast<std::size_t> (i)].name == current)
            found = i; // the last match wins

    // With 10 entries, stepping +1 from index 9 wraps to 0, and -1 from 0 wraps to 9. An unknown
    // name goes to the first entry for +1 and to the last for -1.
    const int target = found >= 0 ? (found + step + count) % count : (step > 0 ? 0 : count - 1);
    loadPreset (static_cast<std::size_t> (target));
}

void MainView::openSaveDialog()
{
    // Built without an icon; the view is the window's associated component.
    auto window = std::make_unique<juce::AlertWindow> ("Save Preset", "Name for this preset:",
                                                       juce::MessageBoxIconType::NoIcon, this);
    // Before the editor and the buttons, which take their colours and sizes from it.
    window->setLookAndFeel (&lookAndFeel);
    window->addTextEditor ("name", processor.presetName(), {}, false);
    // The window fixes the editor's outline colour from the palette of the
    // moment; removed, it comes from the look-and-feel and follows a switch.
    window->getTextEditor ("name")->removeColour (juce::TextEditor::outlineColourId);
    // The name takes the keyboard as soon as the window has it. The window puts
    // its buttons first in its focus order, so without this the "Save" button
    // would take it and typing would go nowhere until the name is clicked.
    window->getTextEditor ("name")->setExplicitFocusOrder (1);
    // Save answers 1, both from its button and from the return key; Cancel and escape answer 0.
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showDialog (*this, std::move (window), [] (MainView& view, const juce::AlertWindow& finished, int result)
    {
        // Blank or whitespace-only names are ignored, as is any answer other than Save.
        const auto name = finished.getTextEditorContents ("name").trim();
        if (result == 1 && name.isNotEmpty())
            view.savePreset (name, false);
    });
}

void MainView::savePreset (const juce::String& name, bool overwrite)
{
    // Only a first attempt checks for an existing file. The Replace answer calls again with
    // overwrite true, which skips the check and writes over the file.
    if (! overwrite && processor.presetStore.fileFor (name).existsAsFile())
    {
        // The look-and-feel builds the question box as the framework's message
        // box does: "Replace" answers 1 (return key), "Cancel" 0 (escape key).
        std::unique_ptr<juce::AlertWindow> window (lookAndFeel.createAlertWindow (
            "Replace preset?", "A user preset named " + name.quoted() + " already exists.", "Replace", "Cancel", {},
            juce::MessageBoxIconType::QuestionIcon, 2, this));
        // The name is captured by value, since the dialog outlives this call.
        showDialog (*this, std::move (window), [name] (MainView& view, const juce::AlertWindow&, int result)
        {
            if (result == 1)
                view.savePreset (name, true);
        });
        return;
    }

    // The hint shows either the store's error message or the folder the preset went into.
    const auto result = processor.saveUserPreset (name);
    showHint (result.failed() ? result.getErrorMessage()
                              : "Saved " + name.quoted() + " to " + processor.presetStore.folder.getFullPathName());
    // Rebuilt so the new file shows in the menu and in the arrows' order.
    rebuildPresetMenu();
}

//==================================================================================================
int MainView::largestScalePercent()
{
    // Each display's user area, the part not taken by system bars, goes into the scale limit.
    juce::Array<juce::Rectangle<int>> userAreas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        userAreas.add (display.userArea);
    return largestScalePercentFor (userAreas);
}

} // namespace ozl::plugin
