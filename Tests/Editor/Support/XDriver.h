// Drives windows on the X server as a user would, through the XTEST extension
// (real pointer moves, clicks and key strokes), and reads back what the server
// shows of a window. For the window tests on a display of their own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Tavorin::Testing::XDriver
{
    // True when $DISPLAY opens and has the XTEST extension.
    bool available();

    // The first shown top-level window at least that large, searched until the
    // time-out; 0 when none. (The framework's windows carry no name without a
    // window manager.)
    unsigned long findWindow (int minWidth, int minHeight, int timeoutMs);

    // The window's pixels; an invalid image when it cannot be read.
    juce::Image grab (unsigned long window);
    juce::Image grab (juce::ComponentPeer& peer);

    // Writes the image as "<name>.png" into the suite's folder of screenshots in the build tree.
    void save (const juce::Image& image, const juce::String& suite, const juce::String& name);

    // The window's top-left corner on the screen.
    juce::Point<int> screenPosition (unsigned long window);

    // A left click at a screen position: the pointer moves there and rests first.
    void click (juce::Point<int> screen);

    // Key strokes: printable ASCII text, or one key by its X keysym name ("Escape", "Down").
    void type (const juce::String& text);
    void key (const char* keysymName);
}
