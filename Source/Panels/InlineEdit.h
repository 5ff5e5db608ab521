// A text field for editing a value in place in a list row: it looks like the
// row's own text until it has the keyboard focus, then shows a hover fill and
// selects all its text.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class InlineEdit : public juce::TextEditor
{
public:
    InlineEdit();

    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InlineEdit)
};
