// Shared pieces of the UI kit's tests: rendering a component into an image without a
// window, reading pixels back, a real window for keyboard focus, and a scale that is
// put back after each test.
#pragma once

#include "UI/TavorinLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Tavorin::Testing
{
    // Paints the component and its children into a transparent image of its size.
    juce::Image render (juce::Component& component);

    // Paints a drawing call into a transparent image.
    juce::Image renderWith (int width, int height, const std::function<void (juce::Graphics&)>& paint);

    // Whether two colours are equal within a tolerance per channel (rounding of
    // premultiplied pixels).
    ::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2);

    // A mouse event at a local position of the component, for calling its handlers.
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position,
                              juce::ModifierKeys mods = {});

    // A click through the window's peer, as the platform would deliver it. With
    // settle, posted calls run between press and release (focus callbacks);
    // without, both go in one turn, so that nothing reads the pointer's real
    // state in between (a display without a pointer has the button up).
    void clickThroughPeer (juce::Component& component, juce::Point<float> localPosition, bool settle = true);

    // The number of pixels whose alpha is above zero.
    int paintedPixels (const juce::Image& image);

    // The bounding box of the painted pixels.
    juce::Rectangle<int> paintedBounds (const juce::Image& image);

    // Sets the scale for a test and puts scale 1 back afterwards; owns a look-and-feel.
    class UiTest : public ::testing::Test
    {
    protected:
        void SetUp() override;
        void TearDown() override;

        std::unique_ptr<TavorinLookAndFeel> lookAndFeel;
    };

    // A fixture run at each UI scale of its parameter (instantiated with 1 and 1.5).
    template <typename Fixture>
    class AtScale : public Fixture, public ::testing::WithParamInterface<float>
    {
    protected:
        void SetUp() override
        {
            Fixture::SetUp();
            Theme::setScale (this->GetParam());
        }
        float s() const { return this->GetParam(); }
    };

    // A top-level window on the display, for tests that need keyboard focus (suites
    // named ...Window). Empty, and the test skipped, unless TAVORIN_OWN_DISPLAY says the
    // process has a display to itself (the TavorinWindowTests run).
    class TestWindow
    {
    public:
        TestWindow (int width, int height);
        ~TestWindow();

        bool available() const { return window != nullptr; }
        juce::Component& content() { return *window; }

        // Gives the component focus by code and lets the focus listeners run.
        bool focus (juce::Component& component);

        // Lets posted calls (deletions, focus callbacks) run.
        static void pump (int milliseconds = 30);

    private:
        std::unique_ptr<juce::Component> window;
    };
}
