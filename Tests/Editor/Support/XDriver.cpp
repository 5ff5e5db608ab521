#include "Editor/Support/XDriver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>


namespace Tavorin::Testing::XDriver
{
namespace
{
    // One connection per call: the tests are short and the display is their own.
    struct Connection
    {
        Display* display = XOpenDisplay (nullptr);
        ~Connection()
        {
            if (display != nullptr)
            {
                XSync (display, False);
                XCloseDisplay (display);
            }
        }
    };

    constexpr int settleMs = 30;
    // The pointer rests where it arrived before the press, as a user's does. (Clicks
    // still lost now and then are a release left in Xlib's queue by the app's
    // framework, not the rest: see the retry in FetchPanelAppTests.)
    constexpr int arriveMs = 150;

    void pause() { juce::Thread::sleep (settleMs); }

    void sendKeysym (Display* display, KeySym sym, bool shifted)
    {
        const auto code = XKeysymToKeycode (display, sym);
        if (code == 0)
            return;
        const auto shift = XKeysymToKeycode (display, XK_Shift_L);
        if (shifted)
            XTestFakeKeyEvent (display, shift, True, 0);
        XTestFakeKeyEvent (display, code, True, 0);
        XTestFakeKeyEvent (display, code, False, 0);
        if (shifted)
            XTestFakeKeyEvent (display, shift, False, 0);
        XFlush (display);
    }
}

bool available()
{
    Connection c;
    int event = 0, error = 0, major = 0, minor = 0;
    return c.display != nullptr && XTestQueryExtension (c.display, &event, &error, &major, &minor);
}

unsigned long findWindow (int minWidth, int minHeight, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    do
    {
        Connection c;
        if (c.display == nullptr)
            return 0;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        ::Window found = 0;
        if (XQueryTree (c.display, DefaultRootWindow (c.display), &root, &parent, &children, &count))
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes a {};
                if (XGetWindowAttributes (c.display, children[i], &a) && a.map_state == IsViewable
                    && a.width >= minWidth && a.height >= minHeight && a.width < DisplayWidth (c.display, 0))
                    found = children[i];
            }
            if (children != nullptr)
                XFree (children);
        }
        if (found != 0)
            return found;
        juce::Thread::sleep (100);
    } while (juce::Time::getMillisecondCounter() < end);
    return 0;
}

juce::Image grab (unsigned long window)
{
    Connection c;
    if (c.display == nullptr || window == 0)
        return {};
    XWindowAttributes attributes {};
    if (! XGetWindowAttributes (c.display, window, &attributes))
        return {};
    auto* x = XGetImage (c.display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr)
        return {};
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    {
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < attributes.height; ++y)
            for (int px = 0; px < attributes.width; ++px)
            {
                const auto v = XGetPixel (x, px, y);
                out.setPixelColour (px, y, juce::Colour ((uint8_t) ((v >> 16) & 0xFF), (uint8_t) ((v >> 8) & 0xFF),
                                                         (uint8_t) (v & 0xFF)));
            }
    }
    XDestroyImage (x);
    return image;
}

juce::Image grab (juce::ComponentPeer& peer)
{
    return grab ((unsigned long) (juce::pointer_sized_uint) peer.getNativeHandle());
}

void save (const juce::Image& image, const juce::String& suite, const juce::String& name)
{
    auto file = juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests/Screenshots").getChildFile (suite).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Point<int> screenPosition (unsigned long window)
{
    Connection c;
    if (c.display == nullptr)
        return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates (c.display, window, DefaultRootWindow (c.display), 0, 0, &x, &y, &child);
    return { x, y };
}

void click (juce::Point<int> screen)
{
    {
        Connection c;
        if (c.display == nullptr)
            return;
        XTestFakeMotionEvent (c.display, -1, screen.x, screen.y, 0);
        XFlush (c.display);
        juce::Thread::sleep (arriveMs);
        XTestFakeButtonEvent (c.display, 1, True, 0);
        XFlush (c.display);
        pause();
        XTestFakeButtonEvent (c.display, 1, False, 0);
    }
    pause();
}

void type (const juce::String& text)
{
    Connection c;
    if (c.display == nullptr)
        return;
    for (auto ch : text)
    {
        const bool upper = ch >= 'A' && ch <= 'Z';
        sendKeysym (c.display, (KeySym) juce::CharacterFunctions::toLowerCase (ch), upper);
        pause();
    }
}

void key (const char* keysymName)
{
    Connection c;
    if (c.display == nullptr)
        return;
    sendKeysym (c.display, XStringToKeysym (keysymName), false);
    pause();
}
}
