// A saved library in a temporary folder for the panels' tests: synths with
// banks, presets and categories made through the store as the user would.
#pragma once

#include "Store/DataStore.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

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
}
