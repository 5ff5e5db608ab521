// Reads back what the X server shows of a window, for tests that check the
// screen as users see it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Tavorin::Testing
{
    // The window's pixels on the display in $DISPLAY; an invalid image when
    // there is none.
    juce::Image grabWindow (juce::ComponentPeer& peer);
}
