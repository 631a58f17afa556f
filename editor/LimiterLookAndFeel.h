#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ozl::plugin
{

// The thirteen colours the whole editor is drawn with.
struct Palette
{
    juce::Colour background;
    juce::Colour panel;
    juce::Colour outline;
    juce::Colour well;
    juce::Colour gold;
    juce::Colour text;
    juce::Colour textDim;
    juce::Colour accent;
    juce::Colour amber;
    juce::Colour red;
    juce::Colour violet;
    juce::Colour orange;
    juce::Colour grid;

    static Palette standard();
    static Palette highContrast();

    bool operator== (const Palette&) const = default;
};

// The one font every editor drawing routine uses (default sans-serif typeface).
juce::Font uiFont (float size, bool bold);

// The editor's look-and-feel: holds the palette in use, maps it onto the
// framework's colour IDs and draws knobs, faders, buttons, combo boxes and
// tooltips. Message thread only.
class LimiterLookAndFeel : public juce::LookAndFeel_V4
{
public:
    LimiterLookAndFeel();
    ~LimiterLookAndFeel() override;

    // Writes the palette into the colour table; components take it up on
    // their next repaint.
    void applyColours();

    // Switches the whole palette and the colour table; does not repaint.
    void setHighContrast (bool enabled);

    const Palette& getPalette() const noexcept { return palette; }

    // The palette a component draws with: its look-and-feel's when that is a
    // LimiterLookAndFeel, else the standard palette.
    static const Palette& coloursFor (const juce::Component& component);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    // The framework's box with its icon moved inside the border, in the palette's colours.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // Where drawAlertBox puts the icon of a box of the given size: inside the
    // border, in the column the box keeps free for it left of the text.
    static juce::Rectangle<int> alertIconArea (juce::Rectangle<int> boxBounds) noexcept;

private:
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LimiterLookAndFeel)
};

} // namespace ozl::plugin
