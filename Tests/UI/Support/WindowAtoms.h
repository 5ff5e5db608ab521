// Lets real windows open on a bare X server (xvfb-run, no window manager): the
// framework asks for window-manager atoms only if they exist and fails on zero.
#pragma once

namespace Tavorin::Testing
{
    // Creates those atoms on the display in $DISPLAY and keeps a connection open
    // so the server does not reset. Returns false when there is no display.
    bool prepareWindowAtoms();
}
