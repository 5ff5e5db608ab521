// What the import of the largest real list costs the message thread: reading
// it with its carry-over, building and laying out the section panel, and
// narrowing the list to the chosen sections.
#include "ParamLists/ParamsImport.h"
#include "ParamLists/SectionFilterPanel.h"
#include "Store/DataStore.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    const juce::File largestList { juce::String (TAVORIN_SHARED_DATA_DIR) + "/midi-guide/Elektron/Tonverk.csv" };

    struct Read
    {
        Parameters::SynthConfig list;
        Parameters::ImportWarnings warnings;
        bool ok = false;
    };

    Read readLargest (const DataStore& store, const juce::String& synthId)
    {
        Read r;
        juce::String error;
        r.ok = ParamsImport::readForImport (largestList, store, synthId, r.list, r.warnings, error);
        return r;
    }

    void BM_ReadForImportTonverk896Rows (benchmark::State& state)
    {
        DataStore store;
        const auto id = store.addSynthesizer ("Tonverk", "Elektron");
        store.parameters[id].preferSysExOverCc = true;
        for (auto _ : state)
        {
            auto r = readLargest (store, id);
            if (! r.ok)
                state.SkipWithError ("the list could not be read");
            benchmark::DoNotOptimize (r.list.params.data());
        }
    }
    BENCHMARK (BM_ReadForImportTonverk896Rows)->Unit (benchmark::kMillisecond);

    void BM_SectionPanelBuildAndLayoutTonverk (benchmark::State& state)
    {
        DataStore store;
        const auto read = readLargest (store, "x");
        if (! read.ok)
            state.SkipWithError ("the list could not be read");
        TavorinLookAndFeel lf;
        for (auto _ : state)
        {
            SectionFilterPanel panel ("Tonverk.csv", read.list.params, read.list.sectionGroups);
            panel.setLookAndFeel (&lf);
            panel.setSize (560, 620);
            benchmark::DoNotOptimize (panel.cards.size());
            panel.setLookAndFeel (nullptr);
        }
    }
    BENCHMARK (BM_SectionPanelBuildAndLayoutTonverk)->Unit (benchmark::kMicrosecond);

    void BM_KeepHalfTheSectionsTonverk (benchmark::State& state)
    {
        DataStore store;
        const auto read = readLargest (store, "x");
        juce::StringArray sections;
        for (const auto& p : read.list.params)
            sections.addIfNotAlreadyThere (p.section);
        std::set<juce::String> selected;
        for (int i = 0; i < sections.size(); i += 2)
            selected.insert (sections[i]);
        for (auto _ : state)
        {
            auto list = read.list;
            ParamsImport::keepSelection (list, selected, ParamsImport::keptGroups (list.sectionGroups, selected));
            benchmark::DoNotOptimize (list.params.data());
        }
    }
    BENCHMARK (BM_KeepHalfTheSectionsTonverk)->Unit (benchmark::kMicrosecond);
}
