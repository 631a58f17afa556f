#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ozl::plugin
{

// The overlay the ADVANCED button opens over the history and the ceiling
// fader: the seven secondary sound parameters, the interface settings and two
// text columns (full measurements; what the engine runs with, and notices).
// It changes interface settings only by handing a modified copy to
// onInterfaceChange; the view stores and applies it.
class AdvancedPanel : public juce::Component
{
public:
    explicit AdvancedPanel (PluginProcessor& processorToShow);
    ~AdvancedPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Reloads the interface controls and rebuilds both text columns.
    void refresh();

    std::function<void()> onClose;
    std::function<void (const InterfaceState&)> onInterfaceChange;

    struct Row
    {
        juce::String label;
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    static constexpr std::array<int, 5> scales { 75, 100, 125, 150, 200 };
    static constexpr std::array<int, 3> ranges { 6, 12, 24 };

    // The text columns as the last refresh built them.
    const juce::StringArray& getLeftLines() const noexcept { return leftLines; }
    const juce::StringArray& getRightLines() const noexcept { return rightLines; }

    // What the right column reports: what the engine runs with, and notices.
    struct EngineFacts
    {
        int latencySamples = 0;
        double preparedSampleRate = 0.0; // 0 before the first prepareToPlay
        EngineConfiguration configuration;
        int lookaheadSamples = 0;
        bool configurationPending = false;
        std::uint32_t statusFlags = 0;
    };

    // measured is false until the engine published a record worth showing.
    static juce::StringArray measurementLines (const EngineMeasurements& m, bool measured);
    static juce::StringArray engineLines (const EngineFacts& facts);

    // The right text column at the panel's current size, and the strips in it
    // for count lines; a line without a strip is not drawn.
    juce::Rectangle<int> rightTextColumn() const;
    static std::vector<juce::Rectangle<int>> rightLineStrips (juce::Rectangle<int> column, int count);
    static constexpr float kRightFontHeight = 11.5f;

private:
    void changeInterface (const std::function<void (InterfaceState&)>& change);
    void buildRows();
    void buildInterfaceControls();
    void refreshControls (const InterfaceState& state);

    struct TextColumns
    {
        juce::Rectangle<int> left, right;
    };
    // Below the title strip, inside the margins.
    juce::Rectangle<int> contentArea() const;
    TextColumns textColumns() const;

    PluginProcessor& processor;

public:
    // The controls, open to the view's tests as the view's own are.
    std::array<Row, 7> rows;
    juce::ComboBox scaleBox;
    juce::ComboBox rangeBox;
    juce::TextButton lowMotionButton { "LOW MOTION" };
    juce::TextButton highContrastButton { "HIGH CONTRAST" };
    juce::TextButton doneButton { "DONE" };

private:
    juce::StringArray leftLines;
    juce::StringArray rightLines;
    // The settings the interface controls were last set to.
    std::optional<InterfaceState> shownInterface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedPanel)
};

} // namespace ozl::plugin
