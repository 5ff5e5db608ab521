// A saved library in a temporary folder for the panels' tests: synths with
// banks, presets and categories made through the store as the user would.
#pragma once

#include "Store/DataStore.h"
#include "Support/TempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace Tavorin::Testing
{
    struct PanelLibrary
    {
        TempFolder folder;
        DataStore store;

        PanelLibrary() { EXPECT_TRUE (store.loadFromFolder (folder.get(), DataStore::LoadMode::Full)); }

        juce::String addSynth (const juce::String& name, const juce::String& maker = {})
        {
            const auto id = store.addSynthesizer (name, maker);
            store.saveAll();
            return id;
        }

        juce::String addPreset (const juce::String& synthId, const juce::String& bankId, int nr,
                                const juce::String& name, std::vector<juce::String> categoryIds = {},
                                const juce::String& notes = {})
        {
            Preset p;
            p.nr = nr;
            p.name = name;
            p.bankId = bankId;
            p.categoryIds = std::move (categoryIds);
            p.notes = notes;
            return store.addPreset (synthId, p);
        }

        const Synthesizer& synth (const juce::String& id) { return *store.findSynth (id); }

        // The library as another window would read it from disk.
        std::unique_ptr<DataStore> reread() const
        {
            auto other = std::make_unique<DataStore>();
            EXPECT_TRUE (other->loadFromFolder (folder.get(), DataStore::LoadMode::Full));
            return other;
        }
    };

    // A rendered card on the window's ground, kept as a PNG in the folder that
    // TAVORIN_TEST_PICTURES names (when it is set) for people to look at.
    inline juce::Image onGround (const juce::Image& card, juce::Colour ground)
    {
        juce::Image picture (juce::Image::ARGB, card.getWidth(), card.getHeight(), true);
        juce::Graphics g (picture);
        g.fillAll (ground);
        g.drawImageAt (card, 0, 0);
        return picture;
    }

    inline void keepPicture (const juce::Image& picture, const juce::String& fileName)
    {
        const char* dir = std::getenv ("TAVORIN_TEST_PICTURES");
        if (dir == nullptr || *dir == 0)
            return;
        juce::File folder (juce::String::fromUTF8 (dir));
        folder.createDirectory();
        auto file = folder.getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (picture, stream);
    }
}
