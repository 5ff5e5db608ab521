// The row components of a list box: the one the list offers back is reused when
// it is of the row's kind, and past the last row there is none.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ListRows
{
    // Null, with the offered component deleted, for a row outside 0..rowCount - 1;
    // otherwise the offered component when it is a Row, else a new Row in its
    // place (made is then set, so the caller connects it once).
    template <typename Row>
    Row* reuse (int row, int rowCount, juce::Component* existing, bool& made)
    {
        made = false;
        if (row < 0 || row >= rowCount)
        {
            delete existing;
            return nullptr;
        }
        if (auto* same = dynamic_cast<Row*> (existing))
            return same;
        delete existing;
        made = true;
        return new Row();
    }
}
