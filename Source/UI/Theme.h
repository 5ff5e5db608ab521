// The look every window paints and lays itself out from: the fixed dark palette,
// the size metrics that follow the process-wide UI scale, and the embedded Geist faces.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace Theme
{
    // Palette (ARGB), fixed for the life of the process.
    inline const juce::Colour Ground           { 0xFF090C11 };
    inline const juce::Colour MenuBar          { 0xFF0A0D13 };
    inline const juce::Colour ViewBar          { 0xFF1D2633 };
    inline const juce::Colour ViewBarHover     { 0xFF26354A };
    inline const juce::Colour Card             { 0xFF151C27 };
    inline const juce::Colour Item             { 0xFF1C2533 };
    inline const juce::Colour ItemHover        { 0xFF2A3544 };
    inline const juce::Colour SelectedTab      { 0xFF2C3A4D };
    inline const juce::Colour Pill             { 0xFF141B25 };
    inline const juce::Colour Well             { 0xFF0F141C };
    inline const juce::Colour RowDivider       { 0xFF232C3A };
    inline const juce::Colour TransportDivider { 0xFF3A4A60 };
    inline const juce::Colour Text             { 0xFFECF0F4 };
    inline const juce::Colour TextDim          { 0xFF8B93A1 };
    inline const juce::Colour AccentGreen      { 0xFF5ED3A0 };
    inline const juce::Colour OnAccent         { 0xFF0A0D13 };
    inline const juce::Colour ScrimColour      { 0xBD090C11 };
    inline const juce::Colour ShadowColour     { 0x80000000 };
    inline const juce::Colour CategoryRed      { 0xFFE0604F };
    inline const juce::Colour CategoryOrange   { 0xFFE8924F };
    inline const juce::Colour CategoryYellow   { 0xFFE3C05A };
    inline const juce::Colour CategoryBlue     { 0xFF6EA8E8 };
    inline const juce::Colour CategoryPurple   { 0xFFA88BE8 };
    inline const juce::Colour CategoryPink     { 0xFFE27AA8 };
    inline const juce::Colour CategoryGrey     { 0xFF8B93A1 };
    inline const juce::Colour MidiGreenSoft    { 0x1A5ED3A0 };
    inline const juce::Colour DangerSoft       { 0x19E0604F };

    // Second names of some entries.
    inline const juce::Colour TextPrimary { Text };
    inline const juce::Colour TextMuted   { TextDim };
    inline const juce::Colour Background  { Card };
    inline const juce::Colour Danger      { CategoryRed };

    // The UI scale and the metrics in logical pixels, already multiplied by it.
    // One set per process: the scale applied last decides what every window uses.
    inline float CurrentScale = 1.0f;

    inline float FontSizeTitle = 17.0f;
    inline float FontSizeSmall = 11.5f;
    inline float MenuBarHeight = 34.0f;
    inline float ViewBarHeight = 56.0f;
    inline float GroundPad = 10.0f;
    inline float Gap = 10.0f;
    inline float CardRadius = 12.0f;
    inline float CardPad = 14.0f;
    inline float DialogRadius = 14.0f;
    inline float SheetRadius = 16.0f;
    inline float DialogPad = 18.0f;
    inline float DialogHeaderH = 56.0f;
    inline float DialogFooterH = 64.0f;
    inline float SheetHeaderH = 40.0f;
    inline float ItemRadius = 10.0f;
    inline float ControlHeight = 36.0f;
    inline float PrimaryHeight = 46.0f;
    inline float SynthSelectHeight = 44.0f;
    inline float SynthSelectMinW = 220.0f;
    inline float PillPad = 3.0f;
    inline float PillRadius = 11.0f;
    inline float IconSize = 20.0f;
    inline float SmallIconSize = 16.0f;
    inline float IconButtonSize = 30.0f;
    inline float ChipHeight = 26.0f;
    inline float DotSize = 8.0f;
    inline float CheckboxSize = 20.0f;
    inline float FocusRingWidth = 2.0f;
    inline float SegmentHeight = 32.0f;
    inline float ListHeaderHeight = 28.0f;
    inline float SideCardWidth = 250.0f;
    inline float RowHeight = 38.0f;
    inline float ScrollBarWidth = 8.0f;
    inline float FontSizeMicro = 10.5f;
    inline float FontSizeMono = 12.5f;
    inline float FontSize = 13.5f;
    inline float FontSizeButton = 14.0f;
    inline float FontSizeLarge = 15.0f;
    inline float FontSizeValue = 22.0f;

    // Makes the scale current: every metric becomes its base value times the scale.
    void setScale (float scale);

    // r(x): a length turned into whole pixels, nearest with halves to even.
    int px (float length);

    enum class Weight { Regular = 0, Medium = 1, SemiBold = 2, Bold = 3 };

    // The six embedded faces, made once and kept until the process ends.
    struct Faces
    {
        std::array<juce::Typeface::Ptr, 4> weights;  // indexed by Weight
        std::array<juce::Typeface::Ptr, 2> mono;     // Regular, Medium
    };

    const Faces& faces();

    // Text in Geist: size is the em size, tracking the letter spacing in em.
    juce::Font font (float size, Weight weight, float tracking = 0.0f);

    // Text in Geist Mono (Regular, or Medium for every heavier weight); its
    // figures are all of one width.
    juce::Font fontMono (float size, Weight weight);

    // The cached font of one face, size, tracking and mono flag.
    juce::Font make (const juce::Typeface::Ptr& face, float size, float tracking, bool mono);

    // The width of the text's glyph bounds in the font: the one measure every
    // width rule of the widgets uses.
    float textWidth (const juce::Font& font, const juce::String& text);

    // Number of fonts in the process-wide cache (grows, never shrinks).
    size_t fontCacheSize();
}
