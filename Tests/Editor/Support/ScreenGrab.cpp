#include "Editor/Support/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace Tavorin::Testing
{
juce::Image grabWindow (juce::ComponentPeer& peer)
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return {};
        const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, window, &attributes);
        juce::Image image;
        if (auto* x = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                                 AllPlanes, ZPixmap))
        {
            image = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < attributes.height; ++y)
                for (int px = 0; px < attributes.width; ++px)
                {
                    const auto v = XGetPixel (x, px, y);
                    out.setPixelColour (px, y, juce::Colour ((uint8_t) ((v >> 16) & 0xFF), (uint8_t) ((v >> 8) & 0xFF),
                                                             (uint8_t) (v & 0xFF)));
                }
            XDestroyImage (x);
        }
        XCloseDisplay (display);
        return image;
    }

}
