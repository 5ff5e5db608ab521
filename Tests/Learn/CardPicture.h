// Renders the window with the card in front to build/Tests/<name>.png, for a
// look at it, and checks that the card lies inside the window with its message fitting.
#pragma once

#include "UI/ConfirmOverlay.h"
#include "UI/Support/UiTest.h"

#include <gtest/gtest.h>

namespace Tavorin::Testing
{
    inline void checkCardPicture (juce::Component& host, const juce::String& name)
    {
        auto* card = Widgets::frontConfirmOverlay (host);
        ASSERT_NE (card, nullptr) << name;
        const auto image = render (host);
        juce::FileOutputStream out (juce::File (TAVORIN_BUILD_DIR).getChildFile ("Tests/" + name + ".png"));
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        const auto bounds = card->cardBounds();
        EXPECT_TRUE (host.getLocalBounds().contains (bounds)) << name;
        EXPECT_LT (card->messageLayout ((float) bounds.getWidth()).getHeight(), (float) bounds.getHeight()) << name;
        EXPECT_GT (image.getPixelAt (bounds.getCentreX(), bounds.getY() + 4).getAlpha(), 0) << name;
    }
}
