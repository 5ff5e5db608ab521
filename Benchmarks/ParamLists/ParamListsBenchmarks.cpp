// The cost of reading parameter lists: the largest MIDI Guide file through the
// CSV reader, the catalogue of the embedded lists, and ranking every candidate.
#include "ParamLists/MidiGuide.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "ParamLists/ParamsImport.h"

#include "TavorinParamLists.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace
{
    const juce::File dataFolder { juce::String (TAVORIN_SHARED_DATA_DIR) + "/midi-guide" };

    juce::Array<juce::File> midiGuideLists()
    {
        juce::Array<juce::File> lists;
        for (const auto& f : dataFolder.findChildFiles (juce::File::findFiles, true, "*.csv"))
            if (! f.getFileName().endsWith (".triggers.csv"))
                lists.add (f);
        return lists;
    }

    juce::File largestList()
    {
        juce::File largest;
        for (const auto& f : midiGuideLists())
            if (f.getSize() > largest.getSize())
                largest = f;
        return largest;
    }

    // The whole file: loading, cutting into lines and every row.
    void parseLargestMidiGuideCsv (benchmark::State& state)
    {
        const auto file = largestList();
        if (! file.existsAsFile())
        {
            state.SkipWithError ("no MIDI Guide data");
            return;
        }
        int rows = 0;
        for (auto _ : state)
        {
            Parameters::SynthConfig config;
            Parameters::ImportWarnings warnings;
            juce::String error;
            Parameters::ParamsCsvImporter::parse (file, config, warnings, error);
            rows = config.rowCount;
            benchmark::DoNotOptimize (config.params.data());
        }
        state.SetLabel (file.getRelativePathFrom (dataFolder).toStdString() + ", " + std::to_string (rows) + " rows");
        state.SetBytesProcessed (state.iterations() * file.getSize());
    }
    BENCHMARK (parseLargestMidiGuideCsv)->Unit (benchmark::kMillisecond);

    // What the first call of bundledLists pays for the shipped resource table.
    void buildEmbeddedCatalogue (benchmark::State& state)
    {
        size_t entries = 0;
        for (auto _ : state)
        {
            const auto lists = ParamsImport::catalogue (TavorinParamLists::namedResourceList,
                                                        TavorinParamLists::originalFilenames,
                                                        TavorinParamLists::namedResourceListSize,
                                                        &TavorinParamLists::getNamedResource);
            entries = lists.size();
            benchmark::DoNotOptimize (lists.data());
        }
        juce::int64 bytes = 0;
        for (int i = 0; i < TavorinParamLists::namedResourceListSize; ++i)
        {
            int size = 0;
            TavorinParamLists::getNamedResource (TavorinParamLists::namedResourceList[i], size);
            bytes += size;
        }
        state.SetLabel (std::to_string (entries) + " lists");
        state.SetBytesProcessed (state.iterations() * bytes);
    }
    BENCHMARK (buildEmbeddedCatalogue)->Unit (benchmark::kMillisecond);

    // The same reading over 77 lists of real MIDI Guide rows, 6.6 MB in all: the
    // size the written lists reach.
    void buildCatalogueOfFullSizeLists (benchmark::State& state)
    {
        const auto sample = largestList().loadFileAsString();
        if (sample.isEmpty())
        {
            state.SkipWithError ("no MIDI Guide data");
            return;
        }
        const auto header = sample.upToFirstOccurrenceOf ("\n", true, false);
        const auto rows = sample.fromFirstOccurrenceOf ("\n", false, false);

        static std::map<std::string, std::string> data;
        static std::vector<std::string> names, files;
        std::vector<const char*> namePointers, filePointers;
        constexpr int lists = 77;
        constexpr size_t bytesPerList = 6600000 / lists;
        if (data.empty())
            for (int i = 0; i < lists; ++i)
            {
                std::string text = header.toStdString();
                while (text.size() < bytesPerList)
                    text += rows.toStdString();
                names.push_back ("List_" + std::to_string (i) + "_csv");
                files.push_back ("List " + std::to_string (i) + ".csv");
                data[names.back()] = std::move (text);
            }
        for (size_t i = 0; i < names.size(); ++i)
        {
            namePointers.push_back (names[i].c_str());
            filePointers.push_back (files[i].c_str());
        }
        auto lookup = [] (const char* name, int& size) -> const char* {
            const auto it = data.find (name);
            size = it != data.end() ? (int) it->second.size() : 0;
            return it != data.end() ? it->second.data() : nullptr;
        };

        juce::int64 bytes = 0;
        for (const auto& [name, text] : data)
            bytes += (juce::int64) text.size();
        for (auto _ : state)
        {
            const auto catalogue = ParamsImport::catalogue (namePointers.data(), filePointers.data(), lists, lookup);
            benchmark::DoNotOptimize (catalogue.data());
        }
        state.SetBytesProcessed (state.iterations() * bytes);
    }
    BENCHMARK (buildCatalogueOfFullSizeLists)->Unit (benchmark::kMillisecond);

    // Ranking the embedded lists and an index as large as the MIDI Guide's.
    void rankEveryCandidate (benchmark::State& state)
    {
        std::vector<MidiGuide::Device> candidates = ParamsImport::bundledLists();
        for (const auto& f : midiGuideLists())
        {
            MidiGuide::Device d;
            d.manufacturer = f.getParentDirectory().getFileName();
            d.name = f.getFileNameWithoutExtension();
            d.manufacturerSlug = d.manufacturer.toLowerCase();
            d.slug = d.name.toLowerCase();
            candidates.push_back (d);
        }
        for (auto _ : state)
            benchmark::DoNotOptimize (MidiGuide::findMatches (candidates, "Prophet-5 Rev 4", "Sequential Circuits"));
        state.SetItemsProcessed (state.iterations() * (int64_t) candidates.size());
    }
    BENCHMARK (rankEveryCandidate)->Unit (benchmark::kMicrosecond);
}
