#include "UiTest.h"

#include "WindowAtoms.h"

#include <cstdlib>

namespace Tavorin::Testing
{
    namespace
    {
        // Before the framework opens its own connection to the display.
        const bool displayPrepared = std::getenv ("DISPLAY") != nullptr && prepareWindowAtoms();
    }

    juce::Image render (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (component.getWidth(), 1), juce::jmax (component.getHeight(), 1), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, false);
        return image;
    }

    juce::Image renderWith (int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        juce::Graphics g (image);
        paint (g);
        return image;
    }

    ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        const auto near = [&] (int a, int b) { return std::abs (a - b) <= tolerance; };
        if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
            && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " is not "
                                             << expected.toDisplayString (true);
    }

    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
                 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false };
    }

    void clickThroughPeer (juce::Component& component, juce::Point<float> localPosition, bool settle)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return;
        const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition);
        auto time = juce::Time::currentTimeMillis();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        // The platform layer updates the current modifiers before it hands on the event.
        const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
        peer->handleMouseEvent (mouse, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, time++);
        juce::ModifierKeys::currentModifiers = held;
        peer->handleMouseEvent (mouse, inPeer, held, juce::MouseInputSource::defaultPressure, 0.0f, time++);
        if (settle)
            TestWindow::pump (20);
        juce::ModifierKeys::currentModifiers = {};
        peer->handleMouseEvent (mouse, inPeer, {}, juce::MouseInputSource::defaultPressure, 0.0f, time++);
        TestWindow::pump (10);
    }

    int paintedPixels (const juce::Image& image)
    {
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    ++count;
        return count;
    }

    juce::Rectangle<int> paintedBounds (const juce::Image& image)
    {
        int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    x0 = juce::jmin (x0, x);
                    y0 = juce::jmin (y0, y);
                    x1 = juce::jmax (x1, x);
                    y1 = juce::jmax (y1, y);
                }
        return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    }

    void UiTest::SetUp()
    {
        Theme::setScale (1.0f);
        Widgets::focusVisibleFlag = false;
        lookAndFeel = std::make_unique<TavorinLookAndFeel>();
    }

    void UiTest::TearDown()
    {
        lookAndFeel.reset();
        Theme::setScale (1.0f);
        Widgets::focusVisibleFlag = false;
        TestWindow::pump (5);
    }

    TestWindow::TestWindow (int width, int height)
    {
        // Focus is one per X server: only a display of our own gives a stable answer.
        if (std::getenv ("TAVORIN_OWN_DISPLAY") == nullptr)
            return;
        if (! displayPrepared || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            return;
        window = std::make_unique<juce::Component>();
        window->setBounds (20, 20, width, height);
        window->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window->setVisible (true);
        pump (100);
    }

    TestWindow::~TestWindow()
    {
        if (window != nullptr)
        {
            window->removeFromDesktop();
            window.reset();
            pump (10);
        }
    }

    bool TestWindow::focus (juce::Component& component)
    {
        for (int attempt = 0; attempt < 20 && ! component.hasKeyboardFocus (false); ++attempt)
        {
            component.grabKeyboardFocus();
            pump (20);
        }
        pump (20);
        return component.hasKeyboardFocus (false);
    }

    void TestWindow::pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }
}
