// Shared pieces of the tests of the import and offer flows: a library in a
// temporary folder, the section dialog the flow opened, the database of the
// real MIDI Guide files served from 127.0.0.1, and what the callbacks saw.
#pragma once

#include "LibraryFiles/JsonWriter.h"
#include "ParamLists/MidiGuide.h"
#include "ParamLists/SectionFilterPanel.h"
#include "Store/DataStore.h"
#include "Support/LocalHttpServer.h"
#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace Tavorin::Testing
{
    inline const juce::File midiGuideFolder { juce::String (TAVORIN_SHARED_DATA_DIR) + "/midi-guide" };

    inline juce::File midiGuideFile (const juce::String& maker, const juce::String& stem)
    {
        return midiGuideFolder.getChildFile (maker).getChildFile (stem + ".csv");
    }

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

    // One served list: the real file, the names the index gives it.
    struct ServedList
    {
        const char* folder;
        const char* stem;
        const char* makerSlug;
        const char* slug;
        int parameterCount;
    };

    // The index and the lists of a small MIDI Guide.
    class GuideDatabase
    {
    public:
        explicit GuideDatabase (std::vector<ServedList> lists) : served (std::move (lists)) {}

        juce::String indexJson() const
        {
            auto* makers = new juce::DynamicObject();
            for (const auto& s : served)
            {
                auto maker = makers->getProperty (s.makerSlug);
                if (maker.getDynamicObject() == nullptr)
                {
                    auto* object = new juce::DynamicObject();
                    object->setProperty ("name", s.folder);
                    object->setProperty ("slug", s.makerSlug);
                    object->setProperty ("devices", juce::var (new juce::DynamicObject()));
                    maker = juce::var (object);
                    makers->setProperty (s.makerSlug, maker);
                }
                auto* device = new juce::DynamicObject();
                device->setProperty ("name", s.stem);
                device->setProperty ("slug", s.slug);
                device->setProperty ("has_ccs", true);
                device->setProperty ("parameter_count", s.parameterCount);
                maker["devices"].getDynamicObject()->setProperty (s.slug, juce::var (device));
            }
            auto* root = new juce::DynamicObject();
            root->setProperty ("manufacturers", juce::var (makers));
            return JsonWriter::toString (juce::var (root));
        }

        LocalHttpServer::Response answer (const LocalHttpServer::Request& request) const
        {
            if (request.path == "/v4/devices/")
                return indexFails ? LocalHttpServer::Response::withStatus (500, "down")
                                  : LocalHttpServer::Response::withStatus (200, indexJson());
            const auto path = juce::URL::removeEscapeChars (request.path);
            for (const auto& s : served)
                if (path == juce::String ("/v4/devices/") + s.makerSlug + "/" + s.slug + "/")
                {
                    if (listsFail)
                        return LocalHttpServer::Response::withStatus (404, "<html>not here</html>");
                    LocalHttpServer::Response r;
                    midiGuideFile (s.folder, s.stem).loadFileAsData (r.body);
                    return r;
                }
            return LocalHttpServer::Response::withStatus (404, "<html>not here</html>");
        }

        std::vector<ServedList> served;
        bool indexFails = false;
        bool listsFail = false;
    };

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
