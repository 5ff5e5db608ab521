#include "Panels/InlineEdit.h"

#include "UI/Theme.h"

InlineEdit::InlineEdit()
{
    setText ({}, false);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::textColourId, Theme::Text);
    setSelectAllWhenFocused (true);
    setJustification (juce::Justification::centredLeft);
}

void InlineEdit::focusGained (FocusChangeType cause)
{
    setColour (juce::TextEditor::backgroundColourId, Theme::ItemHover);
    juce::TextEditor::focusGained (cause);
    repaint();
}

void InlineEdit::focusLost (FocusChangeType cause)
{
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    juce::TextEditor::focusLost (cause);
    repaint();
}
