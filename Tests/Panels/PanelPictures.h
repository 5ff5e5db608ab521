// Renders of panels saved as PNG files for looking at: into the folder that
// TAVORIN_TEST_PICTURES names, else into the test's own temporary folder.
#pragma once

#include "UI/Support/UiTest.h"

#include <cstdlib>

namespace Tavorin::Testing
{
    inline juce::File pictureFolder (const juce::File& fallback)
    {
        if (const char* dir = std::getenv ("TAVORIN_TEST_PICTURES"); dir != nullptr && *dir != 0)
            return juce::File (juce::String::fromUTF8 (dir));
        return fallback;
    }

    // The component over the colour it is shown on, as saved.
    inline juce::Image savePicture (juce::Component& component, juce::Colour background, const juce::File& fallback,
                                    const juce::String& fileName)
    {
        auto image = render (component);
        juce::Image picture (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
        {
            juce::Graphics g (picture);
            g.fillAll (background);
            g.drawImageAt (image, 0, 0);
        }
        const auto folder = pictureFolder (fallback);
        folder.createDirectory();
        auto file = folder.getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream out (file);
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
        return picture;
    }
}
