/*
 * Draws the knob, level meter, limiting-history graph and readout widgets on the scaled canvas.
 * Each widget keeps a little state that callers set: a knob's detail text, a meter's levels and
 * holds, the graph's ring buffer of history points, a readout's strings. Each repaints when that
 * state changes, and paint reads only the state and the palette from
 * LimiterLookAndFeel::coloursFor. The meter snaps its segments to device pixels through a grid
 * built from the component transforms and the context's physical scale. The graph reads its points
 * newest first through at() and stacks each visible reduction layer on the ones before it.
 */
#include "Widgets.h"

#include "LimiterLookAndFeel.h"
#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace ozl::plugin
{

namespace
{
    constexpr float kPi = juce::MathConstants<float>::pi;

    // The value box's height plus the two pixels the look-and-feel leaves
    // between it and the dial.
    constexpr int kBelowDial = Knob::kValueBoxHeight + 2;

    float clamp01 (float x) { return std::clamp (x, 0.0f, 1.0f); }

    // Where a component's pixels fall on the device's: device = origin + scale
    // x local, one factor for both axes as the window scales its canvas. The
    // scaled canvas hangs from a top-level component whose origin is on a whole
    // device pixel (the window's or a rendering's top left), so the component's
    // position on it, times the factor the context adds beyond the component
    // transforms (the display's or a rendering's), places it on the grid.
    struct DeviceGrid
    {
        // Device position of the component's local (0, 0).
        juce::Point<float> origin;
        // Device pixels per local pixel, including every component transform.
        float scale = 1.0f;

        juce::Point<float> toDevice (juce::Point<float> p) const noexcept { return origin + p * scale; }
        // Inverse of toDevice, used to turn device-snapped edges back into local coordinates for
        // drawing.
        juce::Point<float> toLocal (juce::Point<float> p) const noexcept { return (p - origin) / scale; }
    };

    // The context's physical scale already includes the component transforms, so scale / toTop is
    // the factor beyond them. The origin in top-level coordinates times that factor is its device
    // position. Example: canvas at 150 % on a display of factor 2 gives scale 3 and toTop 1.5, so
    // a top-level origin of (100, 40) lands on device (200, 80).
    DeviceGrid deviceGridFor (const juce::Component& component, juce::Graphics& g)
    {
        const auto* top = component.getTopLevelComponent();
        // At least one pixel, so a zero-width component does not divide by zero below.
        const auto span = (float) std::max (1, component.getWidth());
        const auto origin = top->getLocalPoint (&component, juce::Point<float>());
        // The length of a horizontal run of span pixels, measured in top-level coordinates,
        // divided by span gives the component's scale relative to the top level.
        const auto toTop = top->getLocalPoint (&component, juce::Point<float> (span, 0.0f)).getDistanceFrom (origin) / span;
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        return { origin * (scale / toTop), scale };
    }
} // namespace

//==============================================================================
Knob::Knob (juce::String titleText, juce::StringArray labels)
    : title (std::move (titleText)), tickLabels (std::move (labels))
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setRotaryParameters (kRotaryStart, kRotaryEnd, true);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, kValueBoxWidth, kValueBoxHeight);
    slider.setVelocityBasedMode (false);
    // Drags follow the mouse position; holding Shift swaps a drag to velocity mode with
    // sensitivity 0.4 and threshold 1.
    slider.setVelocityModeParameters (0.4, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    slider.setTitle (title);
    addAndMakeVisible (slider);
    setTitle (title);
}

Knob::~Knob() = default;

// An unchanged text does nothing; otherwise only the bottom detail strip is repainted, clamped to
// the knob's height.
void Knob::setDetail (const juce::String& text)
{
    if (text == detail)
        return;

    detail = text;
    const int strip = std::min (getHeight(), kDetailHeight);
    repaint (0, getHeight() - strip, getWidth(), strip);
}

// The flag is kept in the slider's properties, not in a member. Only a real change repaints, and
// it repaints both the slider and the knob with its title and tick labels.
void Knob::setDimmed (bool dimmed)
{
    if (static_cast<bool> (slider.getProperties().getWithDefault ("dimmed", false)) == dimmed)
        return;

    slider.getProperties().set ("dimmed", dimmed);
    slider.repaint();
    repaint();
}

// The dial fills the slider's bounds above the value box and its gap; the centre is the middle of
// that area, with the height clamped at zero.
juce::Point<float> Knob::knobCentre() const
{
    const auto s = slider.getBounds().toFloat();
    return { s.getX() + s.getWidth() * 0.5f, s.getY() + std::max (s.getHeight() - (float) kBelowDial, 0.0f) * 0.5f };
}

// Half the smaller side of the dial area, less 20 px kept free for the tick labels drawn 15 px
// outside it.
float Knob::knobRadius() const
{
    const auto s = slider.getBounds().toFloat();
    return std::min (std::max (s.getHeight() - (float) kBelowDial, 0.0f), s.getWidth()) * 0.5f - 20.0f;
}

// Labels are spread evenly from kRotaryStart to kRotaryEnd. With five labels, index 2 sits halfway
// between them. A single label goes to 2π, straight up.
float Knob::tickLabelAngle (int index, int count)
{
    if (count < 2)
        return 2.0f * kPi;

    return kRotaryStart + ((float) index / (float) (count - 1)) * (kRotaryEnd - kRotaryStart);
}

// Title strip on top and detail strip at the bottom, each clamped so a short knob never gets a
// negative slider height.
void Knob::resized()
{
    const int h = getHeight();
    const int top = std::min (h, kTitleHeight);
    const int bottom = std::min (h - top, kDetailHeight);
    slider.setBounds (0, top, getWidth(), h - top - bottom);
}

void Knob::paint (juce::Graphics& g)
{
    const auto& palette = LimiterLookAndFeel::coloursFor (*this);
    const int w = getWidth();
    const int h = getHeight();

    g.setColour (palette.text);
    g.setFont (uiFont (13.0f, true).withExtraKerningFactor (0.12f));
    g.drawText (title.toUpperCase(), 0, 0, w, std::min (h, kTitleHeight), juce::Justification::centred, true);

    g.setFont (uiFont (10.5f, false));
    g.setColour (palette.textDim);
    const auto centre = knobCentre();
    const float labelRadius = knobRadius() + 15.0f;
    for (int i = 0; i < tickLabels.size(); ++i)
    {
        const float angle = tickLabelAngle (i, tickLabels.size());
        // Angles run clockwise from twelve o'clock: x uses sin and y uses minus cos. Each label
        // sits in a 34 x 14 box centred on its point.
        const juce::Point<float> at (centre.x + labelRadius * std::sin (angle),
                                     centre.y - labelRadius * std::cos (angle));
        g.drawText (tickLabels[i], juce::Rectangle<float> (at.x - 17.0f, at.y - 7.0f, 34.0f, 14.0f),
                    juce::Justification::centred, true);
    }

    const int strip = std::min (h, kDetailHeight);
    g.setColour (palette.textDim.withAlpha (0.85f));
    g.drawText (detail, 0, h - strip, w, strip, juce::Justification::centred, true);
}

//==============================================================================
LevelMeter::LevelMeter (juce::String meterName) : name (std::move (meterName))
{
    setTitle (name + " meter");
    setTooltip (name + " sample peaks, left and right. The figures hold the highest peak for two seconds; "
                       "click to clear them.");
}

LevelMeter::~LevelMeter() = default;

// Peaks at or below 1e-6 (-120 dB), zero included, go to kFloorDb instead of the logarithm.
// Example: 0.5 gives -6.02 dB.
double LevelMeter::peakToDb (double peak) noexcept
{
    return peak > 1.0e-6 ? 20.0 * std::log10 (peak) : kFloorDb;
}

juce::String LevelMeter::holdText (double db)
{
    // Holds at or below -119 dB, the floor included, read as minus infinity.
    if (db <= -119.0)
        return "-inf dB";
    return formatNumber (db, 1) + " dB";
}

void LevelMeter::update (double leftPeak, double rightPeak, double elapsedSeconds, bool lowMotion)
{
    const double peaks[] = { leftPeak, rightPeak };
    for (size_t c = 0; c < 2; ++c)
    {
        const double db = peakToDb (peaks[c]);
        // In low motion the bar jumps straight to the new level. Otherwise it falls at
        // kFallDbPerSecond but rises at once to any louder peak.
        levelDb[c] = lowMotion ? db : std::max (levelDb[c] - kFallDbPerSecond * elapsedSeconds, db);

        // A peak at or above the hold resets it. Once kHoldSeconds pass without one, the hold
        // drops to the current level and its timer starts again.
        holdSeconds[c] += elapsedSeconds;
        if (db >= holdDb[c] || holdSeconds[c] > kHoldSeconds)
        {
            holdDb[c] = db;
            holdSeconds[c] = 0.0;
        }
    }
    repaint();
}

void LevelMeter::clearHolds()
{
    holdDb = { kFloorDb, kFloorDb };
    holdSeconds = { 0.0, 0.0 };
    repaint();
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearHolds();
}

// Maps -kRangeDb..0 dB onto the bar, clamped at both ends. A level halfway down the range lands in
// the bar's middle.
float LevelMeter::Layout::xFor (double db) const noexcept
{
    return (float) barX + clamp01 ((float) ((db + kRangeDb) / kRangeDb)) * (float) barWidth;
}

// Left to right: caption 92 px, channel letter 18 px, bar, figures 86 px, each shrunk to the width
// left so none goes negative. The bottom 18 px hold the scale. Example: width 600 gives the bar x
// 110 and width 404, with the figures at x 514.
LevelMeter::Layout LevelMeter::layoutFor (int width, int height) noexcept
{
    Layout l;
    l.scaleTop = height - std::min (height, 18);
    l.captionWidth = std::min (width, 92);
    l.figureWidth = std::min (width - l.captionWidth, 86);
    l.figureX = width - l.figureWidth;
    const int letterWidth = std::min (width - l.captionWidth - l.figureWidth, 18);
    l.barX = l.captionWidth + letterWidth;
    l.barWidth = width - l.captionWidth - l.figureWidth - letterWidth;
    return l;
}

void LevelMeter::paint (juce::Graphics& g)
{
    static constexpr int kScaleMarks[] = { -60, -48, -36, -30, -24, -18, -12, -9, -6, -3, 0 };

    const auto& palette = LimiterLookAndFeel::coloursFor (*this);
    const auto l = layoutFor (getWidth(), getHeight());
    const auto bx = (float) l.barX;
    const auto bw = (float) l.barWidth;

    // The segments are laid out on the device's pixels, 3 px wide every 4 px at
    // 1:1: the window scales the whole canvas, and 3 + 1 canvas pixels scaled by
    // a factor between whole numbers round to uneven widths, the 1 px gaps
    // merging or vanishing. The step is the nearest whole number of device
    // pixels to 4 canvas pixels, a quarter of it (at least one) the gap.
    const auto grid = deviceGridFor (*this, g);
    // Examples: scale 1 gives step 4 and gap 1, so 3 px segments. Scale 1.5 gives step 6 and gap
    // 1. Scale 2 gives step 8 and gap 2.
    const int step = std::max (2, juce::roundToInt (4.0f * grid.scale));
    const int gap = std::max (1, (step + 1) / 4);

    g.setColour (palette.text);
    g.setFont (uiFont (14.0f, true).withExtraKerningFactor (0.12f));
    g.drawText (name.toUpperCase(), 0, 0, l.captionWidth, l.scaleTop, juce::Justification::centredLeft, true);

    for (int c = 0; c < 2; ++c)
    {
        const int yc = Layout::rowY (c);

        g.setColour (palette.textDim);
        g.setFont (uiFont (11.0f, true));
        g.drawText (c == 0 ? "L" : "R", l.barX - 18, yc, 16, Layout::kRowHeight, juce::Justification::centredLeft,
                    false);

        g.setColour (palette.well);
        g.fillRect (l.barX, yc, l.barWidth, Layout::kRowHeight);

        // Segments from a gap after the well's left edge while they start
        // before the level, coloured by the level at their left edge; the last
        // may reach past the level. Edges on whole device pixels (see above).
        const auto top = std::floor (grid.toDevice ({ 0.0f, (float) yc + 2.0f }).y);
        const auto bottom = std::ceil (grid.toDevice ({ 0.0f, (float) yc + 11.0f }).y);
        const float end = grid.toDevice ({ l.xFor (levelDb[(size_t) c]), 0.0f }).x;
        for (auto sx = std::floor (grid.toDevice ({ bx, 0.0f }).x) + (float) gap; sx < end; sx += (float) step)
        {
            const auto segment = juce::Rectangle<float> (grid.toLocal ({ sx, top }),
                                                         grid.toLocal ({ sx + (float) (step - gap), bottom }));
            // The segment's left edge as dB on a 60 dB span: red above -1, amber above -9, the
            // accent colour below that.
            const float s = (segment.getX() - bx) / bw * 60.0f - 60.0f;
            g.setColour (s > -1.0f ? palette.red : (s > -9.0f ? palette.amber : palette.accent));
            g.fillRect (segment);
        }

        const double hold = holdDb[(size_t) c];
        // The hold marker is drawn only while the hold is inside the meter's range.
        if (hold > -kRangeDb)
        {
            g.setColour (palette.text.withAlpha (0.8f));
            g.fillRect (juce::Rectangle<float> (l.xFor (hold) - 1.0f, (float) yc + 1.0f, 2.0f, 11.0f));
        }

        // The figure turns red for holds above -0.1 dB.
        g.setColour (hold > -0.1 ? palette.red : palette.accent);
        g.setFont (uiFont (12.5f, true));
        g.drawText (holdText (hold), l.figureX, yc - 2, l.figureWidth, 17, juce::Justification::centredRight, true);
    }

    g.setFont (uiFont (10.0f, false));
    const auto y0 = (float) l.scaleTop;
    for (const int mark : kScaleMarks)
    {
        const float tx = l.xFor (mark);
        g.setColour (palette.textDim.withAlpha (0.6f));
        // A 3 px tick above each label, both placed by the same mapping as the bars.
        g.drawVerticalLine ((int) tx, y0, y0 + 3.0f);
        g.setColour (palette.textDim);
        g.drawText (juce::String (mark), juce::Rectangle<float> (tx - 15.0f, y0 + 3.5f, 30.0f, 13.0f),
                    juce::Justification::centred, false);
    }
}

//==============================================================================
HistoryGraph::HistoryGraph() : points ((size_t) kCapacity)
{
    setTitle ("Limiting history");
    setDescription ("Output level over the last eight seconds, with the gain reduction of each stage stacked below.");
}

HistoryGraph::~HistoryGraph() = default;

// Once the buffer is full, each new point overwrites the oldest, and count stays at kCapacity.
void HistoryGraph::push (const HistoryPoint& point)
{
    points[(size_t) writeIndex] = point;
    writeIndex = (writeIndex + 1) % kCapacity;
    count = std::min (count + 1, kCapacity);
}

// The stored points stay in memory; a count of zero stops paint and at() callers from reading
// them.
void HistoryGraph::clear() noexcept
{
    writeIndex = 0;
    count = 0;
}

// Index 0 is the newest point. The second modulo keeps the slot non-negative: writeIndex 0 with i
// 0 reads slot kCapacity - 1, the last written before the wrap.
const HistoryPoint& HistoryGraph::at (int i) const
{
    jassert (i >= 0 && i < kCapacity);
    return points[(size_t) (((writeIndex - 1 - i) % kCapacity + kCapacity) % kCapacity)];
}

void HistoryGraph::setVisibility (const Visibility& newVisibility)
{
    visibility = newVisibility;
    repaint();
}

void HistoryGraph::setRangeDb (float newRangeDb)
{
    rangeDb = newRangeDb;
    repaint();
}

// Nothing is repainted here; the ceiling line moves at the graph's next repaint.
void HistoryGraph::setCeilingDb (float newCeilingDb)
{
    ceilingDb = newCeilingDb;
}

// -36..0 dB maps to 0 up to the half height; the band is drawn mirrored about levelCentre.
float HistoryGraph::Layout::levelOffset (float db) const noexcept
{
    return levelHalfHeight * clamp01 ((db + 36.0f) / 36.0f);
}

float HistoryGraph::Layout::reductionY (float reductionDb, float range) const noexcept
{
    // A range of 0 would divide by zero: any reduction then reaches the bottom.
    const float proportion = range > 0.0f ? clamp01 (reductionDb / range) : (reductionDb > 0.0f ? 1.0f : 0.0f);
    return reductionTop + reductionHeight * proportion;
}

// Index 0 sits at the right edge and kCapacity - 1 at plotX, so time runs right to left.
float HistoryGraph::Layout::xFor (int i) const noexcept
{
    return plotX + plotWidth - (float) i * plotWidth / (float) (kCapacity - 1);
}

// 8 px margin all round, a 36 px label column and 16 px of time labels. The level band takes 56 %
// of the plot height, then a 6 px gap, and the reduction area takes the rest.
HistoryGraph::Layout HistoryGraph::layoutFor (int width, int height) noexcept
{
    const float innerWidth = (float) std::max (width - 16, 0);
    const float innerHeight = (float) std::max (height - 16, 0);
    const float labelWidth = std::min (innerWidth, 36.0f);

    Layout l;
    l.timeLabelHeight = std::min (innerHeight, 16.0f);
    l.plotX = 8.0f + labelWidth;
    l.plotY = 8.0f;
    l.plotWidth = innerWidth - labelWidth;
    l.plotHeight = innerHeight - l.timeLabelHeight;

    const float levelHeight = std::min (0.56f * l.plotHeight, l.plotHeight);
    l.levelCentre = l.plotY + levelHeight / 2.0f;
    l.levelHalfHeight = levelHeight / 2.0f;

    const float gap = std::min (l.plotHeight - levelHeight, 6.0f);
    l.reductionTop = l.plotY + levelHeight + gap;
    l.reductionHeight = l.plotHeight - levelHeight - gap;
    return l;
}

// Gridline k sits at k quarters of the range below zero. Ranges under 8 dB keep one decimal: range
// 6 labels k = 1 as -1.5, while range 12 labels it -3.
juce::String HistoryGraph::reductionLabel (int k, float range)
{
    if (k == 0)
        return "GR 0";

    const float db = -(float) k * range / 4.0f;
    return range < 8.0f ? formatNumber (db, 1) : juce::String (juce::roundToInt (db));
}

void HistoryGraph::paint (juce::Graphics& g)
{
    const auto& palette = LimiterLookAndFeel::coloursFor (*this);
    const auto l = layoutFor (getWidth(), getHeight());
    const float right = l.plotX + l.plotWidth;

    g.setColour (palette.well);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setFont (uiFont (10.0f, false));

    for (const int level : { 0, -12, -24 })
    {
        // Same mapping as levelOffset, upper half only: 0 dB is the band's top edge and -36 dB its
        // centre.
        const float y = l.levelCentre - l.levelHalfHeight * ((float) level + 36.0f) / 36.0f;
        g.setColour (palette.grid);
        g.drawHorizontalLine ((int) y, l.plotX, right);
        g.setColour (palette.textDim);
        g.drawText (level == 0 ? juce::String ("0 dB") : juce::String (level),
                    juce::Rectangle<float> (2.0f, y - 6.0f, 40.0f, 12.0f), juce::Justification::centredLeft, true);
    }

    // The band needs at least two points. It runs along the top edge from newest to oldest, then
    // back along the mirrored bottom edge.
    if (visibility.level && count >= 2)
    {
        juce::Path band;
        band.startNewSubPath (l.xFor (0), l.levelCentre - l.levelOffset (at (0).outputPeakDb));
        for (int i = 1; i < count; ++i)
            band.lineTo (l.xFor (i), l.levelCentre - l.levelOffset (at (i).outputPeakDb));
        for (int i = count - 1; i >= 0; --i)
            band.lineTo (l.xFor (i), l.levelCentre + l.levelOffset (at (i).outputPeakDb));
        band.closeSubPath();
        g.setColour (palette.accent.withAlpha (0.75f));
        g.fillPath (band);
    }

    // The ceiling line uses the same level mapping, so ceilings below -36 dB sit on the centre
    // line.
    g.setColour (palette.amber);
    g.drawHorizontalLine ((int) (l.levelCentre - l.levelOffset (ceilingDb)), l.plotX, right);

    for (int k = 0; k <= 4; ++k)
    {
        const float y = l.reductionTop + (float) k * l.reductionHeight / 4.0f;
        g.setColour (palette.grid);
        g.drawHorizontalLine ((int) y, l.plotX, right);
        g.setColour (palette.textDim);
        g.drawText (reductionLabel (k, rangeDb), juce::Rectangle<float> (2.0f, y - 6.0f, 40.0f, 12.0f),
                    juce::Justification::centredLeft, true);
    }

    if (count >= 2)
        paintReductions (g, l);

    g.setColour (palette.textDim);
    // Nine labels at eighths of the plot width, counted in seconds back from "now" at the right
    // edge.
    for (int k = 0; k <= 8; ++k)
    {
        const juce::String text = k == 0 ? juce::String ("now") : "-" + juce::String (k) + " s";
        g.drawText (text,
                    juce::Rectangle<float> (right - (float) k * l.plotWidth / 8.0f - 20.0f, l.plotY + l.plotHeight,
                                            40.0f, l.timeLabelHeight),
                    juce::Justification::centred, true);
    }
}

void HistoryGraph::paintReductions (juce::Graphics& g, const Layout& l)
{
    const auto& palette = LimiterLookAndFeel::coloursFor (*this);

    // Each layer picks its HistoryPoint field through a pointer to member. The layers stack
    // downwards in this order: leveller, stage 1, stage 2, true peak.
    struct Layer
    {
        bool visible;
        float HistoryPoint::*field;
        juce::Colour colour;
    };
    const Layer layers[] = {
        { visibility.leveller, &HistoryPoint::levellerGrDb, palette.violet },
        { visibility.stage1, &HistoryPoint::musicalGrDb, palette.amber },
        { visibility.stage2, &HistoryPoint::safePeakGrDb, palette.orange },
        { visibility.truePeak, &HistoryPoint::guardGrDb, palette.red },
    };

    // Hidden layers add nothing, so the visible ones close up.
    std::array<float, kCapacity> sum {};
    // Each visible layer is filled between the running sum and the sum plus its own reduction,
    // then added to the sum. Example: leveller 2 dB and stage 1 1 dB at a point fill 0..2 and
    // 2..3, and the total outline lies at 3.
    for (const auto& layer : layers)
    {
        if (! layer.visible)
            continue;

        juce::Path path;
        path.startNewSubPath (l.xFor (0), l.reductionY (sum[0] + at (0).*layer.field, rangeDb));
        for (int i = 1; i < count; ++i)
            path.lineTo (l.xFor (i), l.reductionY (sum[(size_t) i] + at (i).*layer.field, rangeDb));
        for (int i = count - 1; i >= 0; --i)
            path.lineTo (l.xFor (i), l.reductionY (sum[(size_t) i], rangeDb));
        path.closeSubPath();
        g.setColour (layer.colour.withAlpha (0.55f));
        g.fillPath (path);

        for (int i = 0; i < count; ++i)
            sum[(size_t) i] += at (i).*layer.field;
    }

    // The outline of the summed visible reduction is stroked over the fills; with every layer
    // hidden it lies on the zero line.
    juce::Path total;
    total.startNewSubPath (l.xFor (0), l.reductionY (sum[0], rangeDb));
    for (int i = 1; i < count; ++i)
        total.lineTo (l.xFor (i), l.reductionY (sum[(size_t) i], rangeDb));
    g.setColour (palette.amber);
    g.strokePath (total, juce::PathStrokeType (1.4f));
}

//==============================================================================
Readout::Readout (juce::String caption) : label (std::move (caption)) {}

Readout::~Readout() = default;

// An unchanged value, colour and detail cost nothing. A change also rewrites the accessible
// description from the caption, value and detail.
void Readout::set (const juce::String& newValue, juce::Colour colour, const juce::String& newDetail)
{
    if (newValue == value && colour == valueColour && newDetail == detail)
        return;

    value = newValue;
    valueColour = colour;
    detail = newDetail;
    setDescription (label + " " + value + ". " + detail);
    repaint();
}

// Caption 18 px, value 30 px, detail whatever is left, each clamped to the height left. Height 70
// gives 18, 30 and 22; height 10 gives 10, 0 and 0.
Readout::Strips Readout::stripsFor (int height) noexcept
{
    Strips s;
    s.caption = std::min (height, 18);
    s.value = std::min (height - s.caption, 30);
    s.detail = height - s.caption - s.value;
    return s;
}

void Readout::paint (juce::Graphics& g)
{
    const auto& palette = LimiterLookAndFeel::coloursFor (*this);
    const int w = getWidth();
    const auto s = stripsFor (getHeight());

    g.setColour (palette.textDim);
    g.setFont (uiFont (12.0f, true).withExtraKerningFactor (0.14f));
    g.drawText (label, 0, 0, w, s.caption, juce::Justification::centred, true);

    g.setColour (valueColour);
    g.setFont (uiFont (24.0f, true));
    g.drawText (value, 0, s.caption, w, s.value, juce::Justification::centred, true);

    g.setColour (palette.textDim.withAlpha (0.85f));
    g.setFont (uiFont (10.5f, false));
    g.drawText (detail, 0, s.caption + s.value, w, s.detail, juce::Justification::centredTop, true);
}

} // namespace ozl::plugin
