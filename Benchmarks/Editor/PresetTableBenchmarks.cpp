// What the preset table costs with a large synth: handing it 2,000 presets, a search
// that filters them and hands the matches over, and painting one screen of rows.
#include "Editor/PresetTableView.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    constexpr int presetCount = 2000;

    struct BigSynth
    {
        Synthesizer synth;
        std::vector<Category> categories { { "c0", "Pads", "#6EA8E8" }, { "c1", "Bass", "#E0604F" },
                                           { "c2", "Keys", "#E3C05A" }, { "c3", "Leads", "#A88BE8" } };

        BigSynth()
        {
            const char* names[] = { "Warm Pad", "Glass Keys", "Deep Bass", "Brass Stab", "Choir", "Sync Lead", "Noise Sweep", "Soft Pad" };
            auto& config = synth.configurations.front();
            for (int b = 0; b < 16; ++b)
                config.banks.push_back ({ "b" + juce::String (b), "Bank " + juce::String (b), 0, b });
            for (int i = 0; i < presetCount; ++i)
            {
                Preset p;
                p.id = "p" + juce::String (i);
                p.nr = i % 128;
                p.name = juce::String (names[i % 8]) + " " + juce::String (i);
                p.bankId = "b" + juce::String ((i / 128) % 16);
                if (i % 3 == 0)
                    p.categoryIds = { "c" + juce::String (i % 4) };
                p.starred = i % 5 == 0;
                config.presets.push_back (p);
            }
        }

        // The rows the main layout hands over for a search text (case-insensitive name match).
        std::vector<const Preset*> rows (const juce::String& search) const
        {
            std::vector<const Preset*> out;
            for (auto& p : synth.presets())
                if (search.isEmpty() || p.name.containsIgnoreCase (search))
                    out.push_back (&p);
            return out;
        }
    };

    struct Rig
    {
        TavorinLookAndFeel lf;
        BigSynth data;
        PresetTableView table;

        Rig()
        {
            table.setLookAndFeel (&lf);
            table.setSize (1000, 640);
            table.getVersions = [] (juce::String, juce::String&) { return std::vector<PresetTableView::VersionInfo>(); };
        }
        ~Rig() { table.setLookAndFeel (nullptr); }
    };

    void BM_PresetTableSetData2000 (benchmark::State& state)
    {
        Rig rig;
        const auto rows = rig.data.rows ({});
        for (auto _ : state)
            rig.table.setData (rows, "p1500", &rig.data.synth, &rig.data.categories);
        state.SetItemsProcessed (state.iterations() * presetCount);
    }
    BENCHMARK (BM_PresetTableSetData2000);

    void BM_PresetTableSearch2000 (benchmark::State& state)
    {
        Rig rig;
        for (auto _ : state)
            rig.table.setData (rig.data.rows ("pad"), "p8", &rig.data.synth, &rig.data.categories);
        state.counters["rows"] = (double) rig.table.getNumRows();
    }
    BENCHMARK (BM_PresetTableSearch2000);

    void BM_PresetTablePaintOneScreen (benchmark::State& state)
    {
        Rig rig;
        rig.table.setData (rig.data.rows (state.range (0) != 0 ? "pad" : ""), "p8", &rig.data.synth, &rig.data.categories);
        rig.table.hoverRow = 3;
        juce::Image image (juce::Image::ARGB, 1000, 640, true);
        juce::Graphics g (image);
        for (auto _ : state)
            rig.table.paintEntireComponent (g, false);
        state.counters["rows"] = (double) rig.table.getNumRows();
    }
    BENCHMARK (BM_PresetTablePaintOneScreen)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
}
