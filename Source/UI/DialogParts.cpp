#include "UI/DialogParts.h"

#include "UI/Theme.h"

namespace DialogParts
{
    void styleField (juce::TextEditor& editor, bool mono)
    {
        using Theme::px;
        const float s = Theme::CurrentScale;
        const auto font = mono ? Theme::fontMono (Theme::FontSizeButton, Theme::Weight::Regular)
                               : Theme::font (Theme::FontSizeButton, Theme::Weight::Regular);
        editor.setFont (font);
        editor.applyFontToAllText (font);

        const bool quiet = editor.isReadOnly() || ! editor.isEnabled();
        editor.setColour (juce::TextEditor::textColourId, quiet ? Theme::TextDim : Theme::Text);
        editor.setColour (juce::TextEditor::highlightColourId, Theme::SelectedTab);
        editor.setColour (juce::CaretComponent::caretColourId, Theme::Text);
        editor.applyColourToAllText (quiet ? Theme::TextDim : Theme::Text);

        const int left = px (12.0f * s);
        const int top = editor.isMultiLine() ? px (10.0f * s) : 0;
        if (editor.getLeftIndent() != left || editor.getTopIndent() != top)
            editor.setIndents (left, top);

        if (! editor.isMultiLine())
            editor.setJustification (juce::Justification::centredLeft);
    }

    void drawTitle (juce::Graphics& g, const juce::String& title, juce::Rectangle<int> area, int centreY)
    {
        using Theme::px;
        const float s = Theme::CurrentScale;
        g.setColour (Theme::Text);
        g.setFont (Theme::font (Theme::FontSizeTitle, Theme::Weight::SemiBold));
        const int pad = px (Theme::DialogPad);
        const int h = px (24.0f * s);
        const int cy = centreY >= 0 ? centreY : px (64.0f * s) / 2;
        g.drawText (title, juce::Rectangle<int> (area.getX() + pad, cy - h / 2, area.getWidth() - 2 * pad, h),
                    juce::Justification::centredLeft, true);
    }
}

juce::String withEllipsis (const juce::String& text)
{
    return text + juce::String::charToString ((juce::juce_wchar) 0x2026);
}
