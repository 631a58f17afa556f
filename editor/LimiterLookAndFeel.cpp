/*
 * Supplies the editor's custom look and feel: a set of named colours (a palette, in standard and
 * high-contrast forms) and drawing for buttons, combo boxes, linear and rotary sliders, tooltips
 * and alert boxes. The active palette lives in LimiterLookAndFeel and is read two ways:
 * applyColours copies it into the framework's colour IDs for stock components and findColour,
 * while the draw overrides read its members directly. setHighContrast swaps the palette and
 * reapplies the colour IDs. Components can turn on drawing variants through bool properties named
 * "alert" and "dimmed", and coloursFor lets any component find the palette that draws it.
 */
#include "LimiterLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace ozl::plugin
{

namespace
{
    // Fixed colours that both palettes share.
    const juce::Colour kMenuBackground { 0xff121519 };
    const juce::Colour kComboTop { 0xff272b31 };
    // The button fill gradients use one top/bottom pair when untoggled and another when toggled;
    // they are the same in both palettes, so a contrast switch changes outlines and text but not
    // these fills.
    const juce::Colour kButtonOffTop { 0xff2a2e34 };
    const juce::Colour kButtonOffBottom { 0xff15181c };
    const juce::Colour kButtonOnTop { 0xff1b2f35 };
    const juce::Colour kButtonOnBottom { 0xff0e1a1e };
    // Ends of the radial gradient on the rotary knob's cap, lit towards the upper left.
    const juce::Colour kCapLight { 0xff4a5058 };
    const juce::Colour kCapDark { 0xff0d1013 };

    // Alpha multiplier for disabled sliders, and for rotary sliders whose "dimmed" property is
    // set.
    constexpr float kDimmedAlpha = 0.45f;
    // Wrap width used when measuring a tooltip; the drawn text gets the measured width plus two
    // pixels, so it does not wrap onto extra lines.
    constexpr float kTooltipMaxWidth = 300.0f;

    // The point at an angle (clockwise from straight up) and radius around a centre.
    juce::Point<float> pointAt (float cx, float cy, float radius, float angle)
    {
        // The y term is subtracted because screen y grows downwards: angle 0 gives (cx, cy -
        // radius), the top, and angle pi/2 gives (cx + radius, cy), the right.
        return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
    }

    // Reads a bool from the component's properties; a property that was never set counts as false.
    bool flag (const juce::Component& component, const juce::Identifier& name)
    {
        return static_cast<bool> (component.getProperties().getWithDefault (name, false));
    }

    // Word-wrapped, 13-high plain text; built the same way for measuring in getTooltipBounds and
    // for drawing in drawTooltip, so both agree on size.
    juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour, float maxWidth)
    {
        juce::AttributedString attributed;
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.append (text, uiFont (13.0f, false), colour);
        juce::TextLayout layout;
        layout.createLayout (attributed, maxWidth);
        return layout;
    }

    // Shrinks every side by amount but keeps width and height at zero or more: a 1.5-wide
    // rectangle reduced by 1 becomes width 0 at x + 1.
    juce::Rectangle<float> reducedClamped (juce::Rectangle<float> r, float amount)
    {
        return { r.getX() + amount, r.getY() + amount,
                 std::max (r.getWidth() - 2.0f * amount, 0.0f), std::max (r.getHeight() - 2.0f * amount, 0.0f) };
    }
} // namespace

// The thirteen colours are given by position, so they follow the order in which Palette declares
// its members.
Palette Palette::standard()
{
    return { juce::Colour (0xff202226), juce::Colour (0xff17191d), juce::Colour (0xff2e3238),
             juce::Colour (0xff090c10), juce::Colour (0xffc4ab7b), juce::Colour (0xffeceff3),
             juce::Colour (0xffa8b0bb), juce::Colour (0xff65c4d2), juce::Colour (0xffe9a640),
             juce::Colour (0xfff06a64), juce::Colour (0xffa596f0), juce::Colour (0xfff08a3c),
             juce::Colour (0xff1c232b) };
}

// Starts from the standard palette and replaces seven members; the rest, such as background,
// panel, gold and red, stay as in standard.
Palette Palette::highContrast()
{
    auto p = standard();
    p.outline = juce::Colour (0xff6b737e);
    p.well = juce::Colour (0xff000000);
    p.text = juce::Colour (0xffffffff);
    p.textDim = juce::Colour (0xffd8dee6);
    p.accent = juce::Colour (0xff7fe6f5);
    p.amber = juce::Colour (0xffffbf4d);
    p.grid = juce::Colour (0xff35404c);
    return p;
}

// The single place that builds fonts for this look and feel, so every draw method uses one
// typeface with only height and weight varying.
juce::Font uiFont (float size, bool bold)
{
    return juce::Font (size, bold ? juce::Font::bold : juce::Font::plain);
}

// The palette is set in the initialiser list because applyColours reads it.
LimiterLookAndFeel::LimiterLookAndFeel() : palette (Palette::standard())
{
    applyColours();
}

LimiterLookAndFeel::~LimiterLookAndFeel() = default;

// Stock components and findColour see the palette only through these colour IDs, so this must run
// again after each palette change; the custom draw methods below read palette directly.
void LimiterLookAndFeel::applyColours()
{
    const auto& p = palette;
    const std::pair<int, juce::Colour> table[] = {
        { juce::ResizableWindow::backgroundColourId, p.background },
        { juce::Label::textColourId, p.text },
        { juce::TextEditor::backgroundColourId, p.well },
        { juce::TextEditor::textColourId, p.accent },
        { juce::TextEditor::outlineColourId, p.outline },
        { juce::TextEditor::focusedOutlineColourId, p.accent },
        { juce::TextEditor::highlightColourId, p.accent.withAlpha (0.3f) },
        { juce::CaretComponent::caretColourId, p.accent },
        { juce::ComboBox::backgroundColourId, p.well },
        { juce::ComboBox::textColourId, p.text },
        { juce::ComboBox::outlineColourId, p.outline },
        { juce::ComboBox::arrowColourId, p.textDim },
        { juce::PopupMenu::backgroundColourId, kMenuBackground },
        { juce::PopupMenu::textColourId, p.text },
        { juce::PopupMenu::headerTextColourId, p.gold },
        { juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.22f) },
        { juce::PopupMenu::highlightedTextColourId, p.text },
        { juce::TooltipWindow::backgroundColourId, kMenuBackground },
        { juce::TooltipWindow::textColourId, p.text },
        { juce::TooltipWindow::outlineColourId, p.gold.withAlpha (0.6f) },
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.text },
        { juce::AlertWindow::outlineColourId, p.gold },
        { juce::TextButton::buttonColourId, p.panel },
        { juce::TextButton::textColourOffId, p.textDim },
        { juce::TextButton::textColourOnId, p.accent },
        { juce::Slider::textBoxTextColourId, p.accent },
        { juce::Slider::textBoxBackgroundColourId, p.well },
        { juce::Slider::textBoxOutlineColourId, p.outline },
        { juce::Slider::textBoxHighlightColourId, p.accent.withAlpha (0.3f) },
    };

    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

// The reference returned by coloursFor points at this member, so after a switch it already shows
// the new colours.
void LimiterLookAndFeel::setHighContrast (bool enabled)
{
    palette = enabled ? Palette::highContrast() : Palette::standard();
    applyColours();
}

// A component drawn by another look and feel gets a static standard palette, which lives for the
// whole program, so the returned reference never dangles.
const Palette& LimiterLookAndFeel::coloursFor (const juce::Component& component)
{
    if (const auto* own = dynamic_cast<const LimiterLookAndFeel*> (&component.getLookAndFeel()))
        return own->palette;

    static const Palette fallback = Palette::standard();
    return fallback;
}

//==============================================================================
void LimiterLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    // Inset one pixel so the outline, drawn up to 1.5 wide, stays inside the button.
    const auto b = reducedClamped (button.getLocalBounds().toFloat(), 1.0f);
    const bool on = button.getToggleState();
    // The "alert" property swaps the toggled colour from accent to red, for glow, outline and text
    // alike.
    const auto c = flag (button, "alert") ? palette.red : palette.accent;

    g.setGradientFill (juce::ColourGradient::vertical (on ? kButtonOnTop : kButtonOffTop,
                                                       on ? kButtonOnBottom : kButtonOffBottom, b));
    g.fillRoundedRectangle (b, 4.0f);

    // Hovering brightens the untoggled outline; a toggled button instead draws a wide translucent
    // glow and then a 1.5-wide outline in its toggled colour.
    auto outline = highlighted ? palette.textDim : palette.outline.brighter (0.2f);
    if (on)
    {
        g.setColour (c.withAlpha (0.25f));
        g.drawRoundedRectangle (b, 4.0f, 3.5f);
        outline = c;
    }

    // Disabled buttons keep their outline colour at 40 percent alpha.
    if (! button.isEnabled())
        outline = outline.withAlpha (0.4f);

    g.setColour (outline);
    g.drawRoundedRectangle (b, 4.0f, on ? 1.5f : 1.0f);

    // While pressed, a faint white wash is laid over the whole face.
    if (down)
    {
        g.setColour (juce::Colours::white.withAlpha (0.08f));
        g.fillRoundedRectangle (b, 4.0f);
    }
}

void LimiterLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    // The first matching case decides the colour: disabled, then toggled, then hovered or not.
    juce::Colour colour;
    if (! button.isEnabled())
        colour = palette.textDim.withAlpha (0.35f);
    else if (button.getToggleState())
        colour = flag (button, "alert") ? palette.red : palette.accent;
    else
        colour = highlighted ? palette.text : palette.textDim;

    const int w = button.getWidth();
    const int h = button.getHeight();
    g.setColour (colour);
    // Font height is half the button height, capped at 12: a 20-high button gets 10, a 30-high one
    // gets 12.
    g.setFont (uiFont (std::min ((float) h * 0.5f, 12.0f), true));
    // Four pixels of padding each side, on one line, which may be squeezed horizontally to 80
    // percent before it is cut short.
    g.drawFittedText (button.getButtonText(), 4, 0, std::max (w - 8, 0), h, juce::Justification::centred, 1, 0.8f);
}

juce::Font LimiterLookAndFeel::getPopupMenuFont()
{
    return uiFont (13.0f, false);
}

void LimiterLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // The half-pixel offset puts the one-pixel outline on pixel centres, which keeps it sharp.
    const juce::Rectangle<float> r (0.5f, 0.5f, std::max ((float) width - 1.0f, 0.0f),
                                    std::max ((float) height - 1.0f, 0.0f));

    g.setGradientFill (juce::ColourGradient (kComboTop, 0.0f, 0.0f, kMenuBackground, 0.0f, (float) height, false));
    g.fillRoundedRectangle (r, 4.0f);

    g.setColour (box.hasKeyboardFocus (true) ? palette.accent : palette.outline.brighter (0.2f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    // A downward triangle nine pixels wide, centred 14 pixels from the right edge and on the
    // vertical middle.
    const float ax = (float) width - 14.0f;
    const float ay = (float) height * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (ax - 4.5f, ay - 2.5f, ax + 4.5f, ay - 2.5f, ax, ay + 3.0f);
    g.setColour (box.isEnabled() ? palette.text : palette.textDim.withAlpha (0.4f));
    g.fillPath (arrow);
}

juce::Font LimiterLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return uiFont (12.0f, true);
}

void LimiterLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label stops 22 pixels short of the right edge, clear of the arrow, which spans from
    // width - 18.5 to width - 9.5.
    label.setBounds (4, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (uiFont (12.0f, true));
    label.setJustificationType (juce::Justification::centred);
}

//==============================================================================
void LimiterLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Disabled sliders are drawn at kDimmedAlpha.
    const float e = slider.isEnabled() ? 1.0f : kDimmedAlpha;
    const auto fx = (float) x;
    const auto fy = (float) y;

    // Vertical fader: a dark well, an accent fill from the thumb down to the bottom, and a gold
    // cap with three grip lines.
    if (style == juce::Slider::LinearVertical)
    {
        const float cx = fx + (float) width * 0.5f;
        g.setColour (palette.well);
        g.fillRoundedRectangle (cx - 5.0f, fy, 10.0f, (float) std::max (height, 0), 4.0f);

        // The fill runs from the thumb to the bottom: with y 12, height 200 and sliderPos 62 it is
        // 150 high; it is never negative.
        const float filled = std::max (fy + (float) height - sliderPos, 0.0f);
        g.setColour (palette.accent.withAlpha (0.22f * e));
        g.fillRoundedRectangle (cx - 7.0f, sliderPos, 14.0f, filled, 5.0f);
        g.setColour (palette.accent.withMultipliedAlpha (e));
        g.fillRoundedRectangle (cx - 3.0f, sliderPos, 6.0f, filled, 3.0f);

        g.setColour (juce::Colours::black.withAlpha (0.5f));
        // A shadow drawn two pixels below the cap, which is then painted over it.
        g.fillRoundedRectangle (cx - 22.0f, sliderPos - 8.0f, 44.0f, 20.0f, 3.0f);
        g.setGradientFill (juce::ColourGradient (palette.gold.brighter (0.35f), cx - 22.0f, sliderPos - 10.0f,
                                                 palette.gold.darker (0.6f), cx - 22.0f, sliderPos + 10.0f, false));
        g.fillRoundedRectangle (cx - 22.0f, sliderPos - 10.0f, 44.0f, 20.0f, 3.0f);

        g.setColour (juce::Colours::black.withAlpha (0.45f));
        const int p = (int) sliderPos;
        for (const int row : { p - 4, p, p + 4 })
            g.drawHorizontalLine (row, cx - 16.0f, cx + 16.0f);
        return;
    }

    // Any other linear style is drawn as a thin horizontal track filled from its left end to a
    // round gold thumb.
    const float cy = fy + (float) height * 0.5f;
    g.setColour (palette.well);
    g.fillRoundedRectangle (fx, cy - 2.0f, (float) width, 4.0f, 2.0f);
    g.setColour (palette.accent.withMultipliedAlpha (e));
    g.fillRoundedRectangle (std::min (sliderPos, fx), cy - 2.0f, std::max (sliderPos - fx, 0.0f), 4.0f, 2.0f);
    g.setColour (palette.gold.withMultipliedAlpha (e));
    g.fillEllipse (sliderPos - 6.0f, cy - 6.0f, 12.0f, 12.0f);
}

void LimiterLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float startAngle, float endAngle, juce::Slider& slider)
{
    // Twenty pixels are kept for the ticks outside the knob: a 100 by 120 slider gives radius 30;
    // below 8 nothing is drawn.
    const float radius = (float) std::min (width, height) * 0.5f - 20.0f;
    if (radius < 8.0f)
        return;

    // Disabled and "dimmed" knobs are drawn at kDimmedAlpha.
    const float d = (! slider.isEnabled() || flag (slider, "dimmed")) ? kDimmedAlpha : 1.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;

    // Scale ticks, a major one every fifth.
    for (int i = 0; i <= 20; ++i)
    {
        // Twenty-one ticks cover both ends of the travel; i = 0, 5, 10, 15 and 20 are the five
        // major ones.
        const bool major = i % 5 == 0;
        const float angle = startAngle + (float) i * (endAngle - startAngle) / 20.0f;
        const auto inner = pointAt (cx, cy, radius + 3.0f, angle);
        const auto outer = pointAt (cx, cy, radius + (major ? 8.0f : 5.5f), angle);
        g.setColour (palette.textDim.withAlpha ((major ? 0.75f : 0.35f) * d));
        g.drawLine ({ inner, outer }, major ? 1.4f : 1.0f);
    }

    // A shadow three pixels below the knob.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (cx - radius, cy + 3.0f - radius, 2.0f * radius, 2.0f * radius);

    g.setGradientFill (juce::ColourGradient (palette.gold.brighter (0.25f).withMultipliedAlpha (d), cx, cy - radius,
                                             palette.gold.darker (0.9f).withMultipliedAlpha (d), cx, cy + radius,
                                             false));
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);

    // The cap covers 86 percent of the radius, so the gold disc shows as a rim around it.
    const float cap = 0.86f * radius;
    g.setGradientFill (juce::ColourGradient (kCapLight.withMultipliedAlpha (d), cx - 0.4f * cap, cy - 0.6f * cap,
                                             kCapDark.withMultipliedAlpha (d), cx + 0.5f * cap, cy + 0.8f * cap,
                                             true));
    g.fillEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap);

    g.setColour (juce::Colours::white.withAlpha (0.04f));
    // Faint concentric rings every three pixels, starting at a quarter of the cap radius.
    for (float ring = 0.25f * cap; ring < cap; ring += 3.0f)
        g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 0.6f);

    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (cx - cap, cy - cap, 2.0f * cap, 2.0f * cap, 1.2f);

    // sliderPos is a proportion from 0 to 1 here, mapped linearly between the start and end
    // angles.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    const juce::Line<float> pointer (pointAt (cx, cy, 0.42f * cap, angle), pointAt (cx, cy, 0.9f * cap, angle));
    g.setColour (palette.accent.withAlpha (0.25f * d));
    g.drawLine (pointer, 6.0f);
    g.setColour (palette.accent.withMultipliedAlpha (d));
    g.drawLine (pointer, 2.6f);
}

// Starts from the framework's text box and restyles it, rotary sliders getting a larger font than
// linear ones.
juce::Label* LimiterLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (uiFont (slider.isRotary() ? 14.0f : 12.0f, true));
    label->setJustificationType (juce::Justification::centred);
    // Set on the label itself; the slider rebuilds its text box on a
    // look-and-feel change, so a palette switch reaches it that way.
    label->setColour (juce::Label::textColourId, palette.accent);
    label->setColour (juce::Label::backgroundColourId, palette.well);
    label->setColour (juce::Label::outlineColourId, palette.outline);
    label->setColour (juce::TextEditor::textColourId, palette.text);
    label->setColour (juce::TextEditor::backgroundColourId, palette.well);
    label->setColour (juce::TextEditor::outlineColourId, palette.accent);
    label->setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.3f));
    return label;
}

juce::Slider::SliderLayout LimiterLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // Only sliderBounds changes, and only for vertical and rotary styles; the text box placement
    // stays as the base class gives it.
    auto layout = juce::LookAndFeel_V2::getSliderLayout (slider);
    const int w = slider.getWidth();
    const int h = slider.getHeight();
    const int textBoxHeight = slider.getTextBoxHeight();

    if (slider.getSliderStyle() == juce::Slider::LinearVertical)
        layout.sliderBounds = { 0, 12, w, std::max (h - textBoxHeight - 38, 0) };
    else if (slider.isRotary())
        layout.sliderBounds = { 0, 0, w, std::max (h - textBoxHeight - 2, 0) };

    return layout;
}

juce::Rectangle<int> LimiterLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    // The tooltip is measured at the fixed wrap width and padded by 18 across and 14 down.
    const auto layout = tooltipLayout (tipText, palette.text, kTooltipMaxWidth);
    const int tw = (int) std::ceil (layout.getWidth()) + 18;
    const int th = (int) std::ceil (layout.getHeight()) + 14;

    const int centreX = parentArea.getX() + parentArea.getWidth() / 2;
    const int centreY = parentArea.getY() + parentArea.getHeight() / 2;
    // The tip goes to the side of the cursor away from the middle of the parent area: a cursor
    // right of centre puts it to the left, ending 12 pixels before the cursor.
    int tx = screenPos.x > centreX ? screenPos.x - tw - 12 : screenPos.x + 12;
    int ty = screenPos.y > centreY ? screenPos.y - th - 8 : screenPos.y + 18;

    // The max with zero keeps the upper bound at least equal to the lower one, which std::clamp
    // requires, when the tip is bigger than the area.
    tx = std::clamp (tx, parentArea.getX(), parentArea.getX() + std::max (parentArea.getWidth() - tw, 0));
    ty = std::clamp (ty, parentArea.getY(), parentArea.getY() + std::max (parentArea.getHeight() - th, 0));
    // The size is also capped to the parent area, so the bounds never extend past it.
    return { tx, ty, std::min (tw, parentArea.getWidth()), std::min (th, parentArea.getHeight()) };
}

void LimiterLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    // Colours come from findColour, so tooltips follow whatever applyColours last set.
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);

    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max ((float) width - 1.0f, 0.0f), std::max ((float) height - 1.0f, 0.0f),
                            4.0f, 1.0f);

    const auto layout = tooltipLayout (text, findColour (juce::TooltipWindow::textColourId), (float) width - 16.0f);
    // The eight-pixel side margins match the wrap width passed just above.
    layout.draw (g, { 8.0f, 6.0f, std::max ((float) width - 16.0f, 0.0f), std::max ((float) height - 12.0f, 0.0f) });
}

namespace
{
// The column the framework's alert window keeps free for an icon, left of its
// text, and the height at which its text starts.
constexpr int kAlertIconColumn = 80;
// kAlertTextTop is also used to place the icon level with the title.
constexpr int kAlertTextTop = 30;
} // namespace

juce::Rectangle<int> LimiterLookAndFeel::alertIconArea (juce::Rectangle<int> boxBounds) noexcept
{
    // Level with the title, centred in the icon column, clear of the border.
    const auto inner = boxBounds.reduced (1);
    // The icon is at most 48 square and keeps 12 pixels above and below inside the border; it
    // shrinks to 0 when the inner height is 24 or less.
    const int size = std::max (0, std::min (48, inner.getHeight() - 2 * 12));
    // For a 400 by 200 box at the origin: inner starts at (1, 1), size is 48, x is 1 + 16 = 17 and
    // y is 1 + 30 - 8 = 23.
    return { inner.getX() + (kAlertIconColumn - size) / 2, inner.getY() + kAlertTextTop - 8, size, size };
}

void LimiterLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                       juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    // The border is drawn first over the full bounds; the fill then goes inside a one-pixel inset
    // under a clip, leaving the border's outer edge visible.
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int iconSpaceUsed = 0;
    const auto type = alert.getAlertType();
    // With no icon, the text starts at the left of the box.
    if (type != juce::MessageBoxIconType::NoIcon)
    {
        const auto area = alertIconArea (alert.getLocalBounds()).toFloat();
        const bool warning = type == juce::MessageBoxIconType::WarningIcon;

        juce::Path icon;
        if (warning)
            icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                              area.getBottom());
        else
            icon.addEllipse (area);

        // The sign is cut out of the shape.
        juce::GlyphArrangement sign;
        // A warning shows "!", moved down 12 percent of the height into the wider lower part of
        // the triangle; info shows "i" and every other type "?".
        sign.addFittedText (uiFont (area.getHeight() * 0.7f, true),
                            warning ? "!" : type == juce::MessageBoxIconType::InfoIcon ? "i" : "?", area.getX(),
                            area.getY() + (warning ? area.getHeight() * 0.12f : 0.0f), area.getWidth(),
                            area.getHeight(), juce::Justification::centred, 1);
        sign.createPath (icon);
        // Even-odd filling turns the glyph, where it overlaps the shape, into a hole.
        icon.setUsingNonZeroWinding (false);

        g.setColour ((warning ? palette.red : palette.accent).withAlpha (0.55f));
        g.fillPath (icon);
        // The text then starts after the full icon column, whatever the icon's size.
        iconSpaceUsed = kAlertIconColumn;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text block starts at kAlertTextTop and ends 20 pixels above the button row.
    textLayout.draw (g, juce::Rectangle<int> (bounds.getX() + iconSpaceUsed, kAlertTextTop, bounds.getWidth(),
                                              bounds.getHeight() - getAlertWindowButtonHeight() - 20)
                            .toFloat());
}

} // namespace ozl::plugin
