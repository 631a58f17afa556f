#pragma once

#include "EngineMeasurements.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

namespace ozl::plugin
{

// A rotary parameter control: title above the dial, scale labels around it,
// value box below and a one-line detail text at the bottom. The look-and-feel
// draws the dial and the value box; the knob lays them out and paints the rest.
class Knob : public juce::Component
{
public:
    Knob (juce::String title, juce::StringArray tickLabels);
    ~Knob() override;

    // Both return at once when nothing changes: they run on every refresh tick.
    void setDetail (const juce::String& text);
    void setDimmed (bool dimmed);

    // The dial's centre and body radius in the knob's coordinates.
    juce::Point<float> knobCentre() const;
    float knobRadius() const;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getDetail() const noexcept { return detail; }
    const juce::StringArray& getTickLabels() const noexcept { return tickLabels; }

    // Where scale label `index` of `count` sits: radians clockwise from
    // straight up, spread evenly over the rotary range.
    static float tickLabelAngle (int index, int count);

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr float kRotaryStart = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float kRotaryEnd = juce::MathConstants<float>::pi * 2.75f;
    static constexpr int kTitleHeight = 20;
    static constexpr int kDetailHeight = 16;
    static constexpr int kValueBoxWidth = 112;
    static constexpr int kValueBoxHeight = 26;

    // The main view binds it to a parameter and reads and sets its properties.
    juce::Slider slider;

private:
    juce::String title;
    juce::String detail;
    juce::StringArray tickLabels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

// Two-channel sample-peak bar meter on a -60..0 dB scale with a two-second
// peak hold. Values move only through update, clearHolds and a click.
class LevelMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit LevelMeter (juce::String name);
    ~LevelMeter() override;

    // Peaks are linear magnitudes (1.0 = 0 dBFS); elapsedSeconds is the time
    // since the previous call. Always repaints.
    void update (double leftPeak, double rightPeak, double elapsedSeconds, bool lowMotion);

    // Forgets the held peaks (both read "-inf dB"); the bars stay as they are.
    void clearHolds();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    double getLevelDb (int channel) const noexcept { return levelDb[(size_t) (channel != 0)]; }
    double getHoldDb (int channel) const noexcept { return holdDb[(size_t) (channel != 0)]; }

    // Where the parts of a meter of the given size go, in integer pixels.
    struct Layout
    {
        int scaleTop = 0;
        int captionWidth = 0;
        int figureX = 0;
        int figureWidth = 0;
        int barX = 0;
        int barWidth = 0;

        static constexpr int rowY (int channel) noexcept { return 6 + 22 * channel; }
        static constexpr int kRowHeight = 13;

        // The x position of a level in dB on the bar.
        float xFor (double db) const noexcept;
    };

    static Layout layoutFor (int width, int height) noexcept;

    // 20 log10 of a linear peak, -120 at or below 1e-6.
    static double peakToDb (double peak) noexcept;

    // The hold figure: "-inf dB" or one decimal place and " dB".
    static juce::String holdText (double holdDb);

    static constexpr double kFloorDb = -120.0;
    static constexpr double kFallDbPerSecond = 26.0;
    static constexpr double kHoldSeconds = 2.0;
    static constexpr double kRangeDb = 60.0;

private:
    juce::String name;
    std::array<double, 2> levelDb { kFloorDb, kFloorDb };
    std::array<double, 2> holdDb { kFloorDb, kFloorDb };
    std::array<double, 2> holdSeconds { 0.0, 0.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

// The eight-second limiting history: output level as a band about a centre
// line with the ceiling through it, and the stages' gain reduction stacked
// below. Keeps the latest 800 points (one per 10 ms).
class HistoryGraph : public juce::Component
{
public:
    struct Visibility
    {
        bool leveller = true;
        bool stage1 = true;
        bool stage2 = true;
        bool truePeak = true;
        bool level = true;

        bool operator== (const Visibility&) const = default;
    };

    static constexpr int kCapacity = 800;

    HistoryGraph();
    ~HistoryGraph() override;

    // Stores one point, overwriting the oldest once full; never allocates and
    // does not repaint (the caller repaints after draining the ring).
    void push (const HistoryPoint& point);

    // Forgets every point: the graph starts empty again. Does not repaint.
    void clear() noexcept;

    // The point i steps back from the newest (0 = newest), 0 <= i < 800.
    const HistoryPoint& at (int i) const;

    void setVisibility (const Visibility& newVisibility);
    void setRangeDb (float newRangeDb);
    // Does not repaint: the caller repaints on the same tick.
    void setCeilingDb (float newCeilingDb);

    int getCount() const noexcept { return count; }
    const Visibility& getVisibility() const noexcept { return visibility; }
    float getRangeDb() const noexcept { return rangeDb; }
    float getCeilingDb() const noexcept { return ceilingDb; }

    void paint (juce::Graphics&) override;

    // Where the plot, its two areas and the time axis go for a graph of the
    // given size.
    struct Layout
    {
        float plotX = 0.0f;
        float plotY = 0.0f;
        float plotWidth = 0.0f;
        float plotHeight = 0.0f;
        float timeLabelHeight = 0.0f;
        float levelCentre = 0.0f;     // centre line of the level band
        float levelHalfHeight = 0.0f; // reached at 0 dB and above
        float reductionTop = 0.0f;
        float reductionHeight = 0.0f;

        // Distance of a level's band edge from the centre line.
        float levelOffset (float db) const noexcept;
        // The row of a reduction (positive dB) for a given range.
        float reductionY (float reductionDb, float rangeDb) const noexcept;
        // The column of the point i steps back from the newest.
        float xFor (int i) const noexcept;
    };

    static Layout layoutFor (int width, int height) noexcept;

    // The label of reduction grid line k (0 to 4) for a range.
    static juce::String reductionLabel (int k, float rangeDb);

private:
    void paintReductions (juce::Graphics&, const Layout&);

    std::vector<HistoryPoint> points;
    int writeIndex = 0;
    int count = 0;
    Visibility visibility;
    float rangeDb = 12.0f;
    float ceilingDb = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HistoryGraph)
};

// A caption, a big value in a colour of the caller's choice and a detail line.
class Readout : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit Readout (juce::String label);
    ~Readout() override;

    // Does nothing when all three equal what is shown; otherwise stores them,
    // updates the accessible description and repaints.
    void set (const juce::String& value, juce::Colour colour, const juce::String& detail);

    const juce::String& getLabel() const noexcept { return label; }
    const juce::String& getValue() const noexcept { return value; }
    const juce::String& getDetail() const noexcept { return detail; }
    juce::Colour getValueColour() const noexcept { return valueColour; }

    void paint (juce::Graphics&) override;

    // Heights of the caption, value and detail strips for a readout height.
    struct Strips
    {
        int caption = 0;
        int value = 0;
        int detail = 0;
    };

    static Strips stripsFor (int height) noexcept;

private:
    juce::String label;
    juce::String value;
    juce::String detail;
    juce::Colour valueColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Readout)
};

} // namespace ozl::plugin
