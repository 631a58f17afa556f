#pragma once

#include "AdvancedPanel.h"
#include "LimiterLookAndFeel.h"
#include "PluginProcessor.h"
#include "TextEntryFocus.h"
#include "Widgets.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ozl
{
struct FactoryPreset;
}

namespace ozl::plugin
{

// The preset combo box rebuilds its list just before the popup opens, so the
// user always sees the preset files as they are now.
class PresetComboBox : public juce::ComboBox
{
public:
    ~PresetComboBox() override;

    void showPopup() override;

    std::function<void()> onBeforePopup;
};

// One record from the engine and whether it holds measurements: nothing before
// the engine's first publication (the record is all zeros then), nor while the
// sample rate is unsupported (the engine measures nothing).
struct EngineReading
{
    EngineMeasurements m;
    bool measured = false;
};

EngineReading readEngine (const LimiterEngine& engine) noexcept;

// The texts the refresh shows, kept apart from the view so their formats can
// be checked on their own. Numbers never depend on the process locale.
juce::String truePeakText (double linearPeak);         // "-6.02 dBTP"; "-- dBTP" below -150 dB
juce::String samplePeakText (double linearPeak);       // "-6.02"; "-180.00" down to 0; "--" at 0
juce::String loudnessText (double lufs);               // one decimal above -70 LUFS, else "--"
juce::String integrationTimeText (double seconds);     // "62:05"
juce::String statusTextFor (std::uint32_t statusFlags); // the most important notice, or empty
juce::String latencyTextFor (int latencySamples, double sampleRate);

// The whole control surface on its fixed 1200 x 750 canvas: preset bar and
// header buttons, meters, limiting history, readouts, ceiling fader, knobs,
// footer and the Advanced panel. The editor scales it to the window.
//
// The controls are public: the editor's tests and benchmark drive them as a
// user would (clicks, selections, key presses) and read what they show.
class MainView : public juce::Component,
                 private juce::Timer
{
public:
    struct PresetEntry
    {
        juce::String name;
        const FactoryPreset* factory = nullptr; // null for a user preset
        juce::File file;                        // empty for a factory preset
    };

    MainView (PluginProcessor& processor, LimiterLookAndFeel& lookAndFeel);
    ~MainView() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    // One refresh tick; the timer calls it at 30 Hz (10 Hz in low motion).
    // While nobody can see the view it only looks whether the window shows again.
    void timerCallback() override;
    void refreshMeters (double elapsedSeconds);
    void refreshControls();

    void applyInterface (const InterfaceState& state);
    // The one road by which the view changes an interface setting.
    void changeInterface (const InterfaceState& state);
    void showHint (const juce::String& text);

    void rebuildPresetMenu();
    void loadPreset (std::size_t index);
    void stepPreset (int step);
    void openSaveDialog();
    void savePreset (const juce::String& name, bool overwrite);

    // The largest whole percent (75..200) at which the canvas fits a display.
    static int largestScalePercent();

    using juce::Timer::getTimerInterval;

    // Whether anyone can see the view: no component above it is hidden and
    // its window is viewable. A view in no window (drawn offscreen) counts as seen.
    bool canBeSeen() const;
    // True while the refresh waits for the hidden window to show again.
    bool isRefreshSuspended() const noexcept { return refreshSuspended; }
    static constexpr int kHiddenCheckIntervalMs = 250;

    //==============================================================================================
    std::function<void (const InterfaceState&)> onInterfaceChange;

    PluginProcessor& processor;
    LimiterLookAndFeel& lookAndFeel;
    juce::AudioProcessorValueTreeState& parameters;
    juce::Image logo;

    juce::ArrowButton previousButton { "Previous preset", 0.5f, juce::Colour (0xffa8b0bb) };
    juce::ArrowButton nextButton { "Next preset", 0.0f, juce::Colour (0xffa8b0bb) };
    PresetComboBox presetBox;
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton snapshotAButton { "A" };
    juce::TextButton snapshotBButton { "B" };
    juce::TextButton copyButton { "COPY A>B" };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    juce::TextButton bypassButton { "BYPASS" };
    juce::TextButton advancedButton { "ADVANCED" };

    LevelMeter inputMeter { "Input" };
    LevelMeter outputMeter { "Output" };
    HistoryGraph historyGraph;
    juce::TextButton showLevellerButton { "LEVELLER" };
    juce::TextButton showStage1Button { "STAGE 1" };
    juce::TextButton showStage2Button { "STAGE 2" };
    juce::TextButton showTruePeakButton { "TRUE PEAK" };
    juce::TextButton showLevelButton { "LEVEL" };
    juce::TextButton graphRangeButton { "12 dB" };

    Readout reductionReadout { "REDUCTION" };
    Readout truePeakReadout { "TRUE PEAK" };
    Readout integratedReadout { "INTEGRATED" };
    juce::Label auditionLabel;
    juce::Label hintLabel;
    juce::TextButton returnButton { "RETURN TO PROCESSED" };

    juce::Slider ceilingSlider;
    juce::TextButton overButton { "OVER" };

    Knob inputGainKnob { "Input Gain", { "-24", "-12", "0", "+12", "+24" } };
    Knob transientKnob { "Transient", { "0", "25", "50", "75", "100" } };
    Knob releaseKnob { "Release", { "10", "32", "100", "320", "1k" } };
    Knob levellerKnob { "Leveller", { "-36", "-21", "-6" } };
    Knob stereoLinkKnob { "Stereo Link", { "0", "25", "50", "75", "100" } };
    std::array<juce::TextButton, 3> transientButtons { juce::TextButton { "A" }, juce::TextButton { "B" },
                                                       juce::TextButton { "C" } };
    juce::TextButton autoReleaseButton { "AUTO" };
    juce::TextButton levellerOnButton { "ON" };

    juce::ComboBox integrationBox;
    juce::ComboBox oversamplingBox;
    juce::ComboBox ditherBox;
    juce::ComboBox wordLengthBox;
    juce::TextButton resetButton { "RESET" };
    juce::TextButton truePeakButton { "TRUE PEAK ON" };
    juce::TextButton learnButton { "LEARN MATCH" };
    juce::TextButton matchButton { "MATCH" };
    juce::TextButton holdInputButton { "HOLD INPUT" };

    AdvancedPanel advancedPanel;
    // Absent while the view is hidden: it polls the mouse several times a second.
    std::optional<juce::TooltipWindow> tooltipWindow;

    // Declared after every control, so they go before the controls they bind.
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> buttonAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> oversamplingAttachment;
    std::unique_ptr<juce::ParameterAttachment> ditherAttachment;

    std::vector<PresetEntry> presetEntries;
    HistoryGraph::Visibility visibility;
    bool sixteenBitDither = false;
    bool lastTruePeakOn = true;
    bool lastConfigurationPending = false;
    double hintSecondsLeft = 0.0;
    double lastTickSeconds = 0.0;
    juce::String statusText;
    juce::String latencyText;

    // The open save dialog or replace confirmation, if any: owned by the view
    // and drawn with its look-and-feel, so it goes with the view.
    std::unique_ptr<juce::AlertWindow> dialog;

private:
    bool refreshSuspended = false;

    // The static part of the painting, kept for the palette and pixel scale it was drawn for.
    juce::Image canvasCache;
    float canvasScale = 1.0f;
    Palette canvasPalette;
    // The logo shrunk to the pixels it covers in the canvas cache.
    juce::Image logoAtScale;
    // The text last put in the preset box (the user may have chosen another since).
    juce::String shownPresetText;
    // Last, so it stops watching before anything else of the view goes.
    TextEntryFocus textEntryFocus { *this };

    void setupButton (juce::Button& button, const juce::String& tooltip, bool toggles);
    void attachKnob (Knob& knob, const char* id, const juce::String& tooltip);
    void setParameter (const char* id, float value);
    float parameterValue (const char* id) const;
    void writeDither();
    void receiveDither (float value);

    void buildHeader();
    void buildHistory();
    void buildCeiling();
    void buildKnobs();
    void buildFooter();

    void placeHint();
    void tick (double elapsedSeconds);
    void startRefreshTimer (bool lowMotion);
    void suspendRefresh();
    void resumeRefresh();
    void discardBacklog();

    void showPresetText (const juce::String& text);

    void paintCanvas (juce::Graphics& g);
    void drawCanvas (juce::Graphics& g) const;
    void resetMeasurements();
    void refreshReadouts (const EngineMeasurements& m, bool measured);
    void refreshMatching (const EngineMeasurements& m);
    void refreshStatus (const EngineMeasurements& m);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};

} // namespace ozl::plugin
