// Shared pieces of the tests of the import and offer flows: a library in a
// temporary folder, the section dialog the flow opened, the database of the
// real MIDI Guide files served from 127.0.0.1, and what the callbacks saw.
#pragma once

#include "ParamLists/GuideDatabase.h"
#include "ParamLists/MidiGuide.h"
#include "ParamLists/SectionFilterPanel.h"
#include "Store/DataStore.h"
#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace Tavorin::Testing
{
    inline bool haveDisplay()
    {
        const auto* d = std::getenv ("DISPLAY");
        return d != nullptr && *d != 0;
    }

    // A saved library with one synth, loaded back as a window would hold it.
    struct ParamListLibrary
    {
        TempFolder folder;
        DataStore store;
        juce::String synthId;

        ParamListLibrary (const juce::String& name, const juce::String& manufacturer)
        {
            EXPECT_TRUE (store.loadFromFolder (folder.get(), DataStore::LoadMode::Full));
            synthId = store.addSynthesizer (name, manufacturer);
            store.saveAll();
        }

        // The library as another window would read it from disk.
        std::unique_ptr<DataStore> reread() const
        {
            auto other = std::make_unique<DataStore>();
            EXPECT_TRUE (other->loadFromFolder (folder.get(), DataStore::LoadMode::Full));
            return other;
        }
    };

    // The open section dialog and its panel, or nulls.
    struct SectionDialog
    {
        juce::DialogWindow* window = nullptr;
        SectionFilterPanel* panel = nullptr;
    };

    inline SectionDialog findSectionDialog()
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (auto* p = dynamic_cast<SectionFilterPanel*> (w->getContentComponent()))
                    return { w, p };
        return {};
    }

    inline SectionDialog waitForSectionDialog (int timeoutMs = 20000)
    {
        runMessageLoopUntil ([] { return findSectionDialog().panel != nullptr; }, timeoutMs);
        return findSectionDialog();
    }

    // Closes a dialog a failed test left open.
    inline void closeSectionDialogs()
    {
        for (auto d = findSectionDialog(); d.window != nullptr; d = findSectionDialog())
        {
            d.window->exitModalState (0);
            runMessageLoopFor (30);
        }
    }

    // What the flow's two callbacks saw.
    struct FlowCalls
    {
        int done = 0;
        juce::String doneSynthId;
        int synthChanged = 0;
        bool dialogOpenAtSynthChanged = false;

        std::function<void (const juce::String&)> onDone()
        {
            return [this] (const juce::String& id) { ++done; doneSynthId = id; };
        }
        std::function<void()> onSynthChanged()
        {
            return [this] {
                ++synthChanged;
                dialogOpenAtSynthChanged = findSectionDialog().panel != nullptr;
            };
        }
    };
}
