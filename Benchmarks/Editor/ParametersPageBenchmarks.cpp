// What the Parameters page costs with a large list: showing a 1,600-parameter
// list (copy, entries, the Overview's tiles), switching between two sections of
// 64 tiles, and one frame in which the host moves all 64 tiles' values.
#include "Editor/ParametersPanel.h"
#include "Plugin/PluginProcessor.h"
#include "Store/DataStore.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int sectionCount = 25;
    constexpr int perSection = 64;  // 1,600 parameters

    Parameters::SynthConfig bigList()
    {
        Parameters::SynthConfig list;
        list.manufacturer = "Acme";
        list.device = "Big";
        list.throttleEnabled = false;
        for (int s = 0; s < sectionCount; ++s)
            for (int i = 0; i < perSection; ++i)
            {
                Parameters::ParamDef p;
                p.section = "Section " + juce::String (s) + (s % 2 == 0 ? ": A" : ": B");
                p.name = "Parameter " + juce::String (i);
                p.protocol = i % 2 == 0 ? Parameters::ParamDef::cc : Parameters::ParamDef::nrpn;
                p.ccMsb = i;
                p.nrpnMsb = s;
                p.nrpnLsb = i;
                p.maxValue = 127;
                p.defaultValue = 64;
                list.params.push_back (p);
                if (s == 0 && i < 32)
                    list.overviewParamIds.push_back (p.paramId());
            }
        return list;
    }

    struct Rig
    {
        TavorinLookAndFeel lf;
        juce::File storage = juce::File::createTempFile ("tavorin-bench-page");
        DataStore store;
        juce::String synthId;
        TavorinAudioProcessor processor;
        std::unique_ptr<ParametersPanel> page;

        Rig()
        {
            storage.createDirectory();
            synthId = store.addSynthesizer ("Big", "Acme");
            store.parameters[synthId] = bigList();
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = &store;
                processor.pluginState.storageFolder = storage.getFullPathName();
                processor.pluginState.selectedSynthId = synthId;
            }
            processor.reloadParameterTree();
            page = std::make_unique<ParametersPanel> (store);
            page->setLookAndFeel (&lf);
            page->setSize (1024, 640);
            page->registry = &processor.parameterRegistry;
            page->grid.setRegistry (page->registry);
            page->synthId = synthId;
            page->refresh();
        }

        ~Rig()
        {
            page->setLookAndFeel (nullptr);
            page.reset();
            {
                Tavorin::ScopedPiLock lock (processor.stateMutex);
                processor.dataStore = nullptr;
            }
            storage.deleteRecursively();
        }

        void choose (int entry) { page->sectionList.setActiveIndex (entry); }
    };

    void BM_ParametersPageShow1600 (benchmark::State& state)
    {
        Rig rig;
        for (auto _ : state)
            rig.page->refresh();
        state.counters["params"] = (double) rig.page->config->params.size();
        state.counters["tiles"] = (double) rig.page->grid.tiles.size();
    }
    BENCHMARK (BM_ParametersPageShow1600)->Unit (benchmark::kMicrosecond);

    void BM_ParametersPageSwitchSection (benchmark::State& state)
    {
        Rig rig;
        int entry = 1;
        for (auto _ : state)
        {
            rig.choose (entry);
            entry = entry == 1 ? 2 : 1;
        }
        state.counters["tiles"] = (double) rig.page->grid.tiles.size();
    }
    BENCHMARK (BM_ParametersPageSwitchSection)->Unit (benchmark::kMicrosecond);

    void BM_ParametersPageHostMoves64Tiles (benchmark::State& state)
    {
        Rig rig;
        rig.choose (1);
        std::vector<juce::RangedAudioParameter*> bound;
        for (auto& tile : rig.page->grid.tiles)
            if (tile->parameter != nullptr)
                bound.push_back (tile->parameter);
        juce::Image frame (juce::Image::ARGB, 1024, 640, true);
        int value = 0;
        for (auto _ : state)
        {
            value = (value + 1) % 128;
            for (auto* p : bound)
                p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
            juce::Graphics g (frame);
            rig.page->paintEntireComponent (g, false);
        }
        state.counters["bound"] = (double) bound.size();
    }
    BENCHMARK (BM_ParametersPageHostMoves64Tiles)->Unit (benchmark::kMicrosecond);
}
