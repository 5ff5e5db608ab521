// Every file of the public MIDI Guide dataset, read in place.
#include "ParamLists/ParamsCsvImporter.h"

#include "Support/SharedData.h"

#include <gtest/gtest.h>

#include <map>

using namespace Parameters;

namespace
{
    struct Skips
    {
        int noMapping = 0;
        int missingName = 0;
        int otherDevice = 0;
    };
}

TEST (ParamsCsvImporterData, ReadsEveryMidiGuideFile)
{
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    const auto dataFolder = Tavorin::Testing::sharedData ("midi-guide");
    ASSERT_TRUE (dataFolder.isDirectory()) << dataFolder.getFullPathName();

    // The few files that earn skipped rows, by path inside the dataset, and why.
    // Rows without a CC or NRPN number: bank-select and similar rows the maker
    // documents without a controller.
    const Skips oneUnmapped { 1, 0, 0 };
    const std::map<juce::String, Skips> expected = {
        { "Behringer/Deepmind 12.csv", oneUnmapped },            // "Bank MSB"
        { "Behringer/Pro 800.csv", oneUnmapped },                // "Banksel"
        { "Black Corporation/Deckard's Dream.csv", oneUnmapped }, // "Bank Selection"
        { "Expert Sleepers/FH-2.csv", oneUnmapped },             // "FH2 Direct1"
        { "Kodamo/EssenceFM.csv", oneUnmapped },                 // "MSB Bank"
        { "MFB/Tanzbar 1.csv", oneUnmapped },                    // "SET Select"
        { "Modal Electronics/ARGON8M.csv", oneUnmapped },        // "Bank Change"
        { "Modal Electronics/COBALT5S.csv", oneUnmapped },       // "Bank Change"
        { "Nord/Wave 2.csv", oneUnmapped },                      // "MSB Bank"
        { "Roland/D-05.csv", oneUnmapped },                      // "Portament SW"
        { "Sequential/Pro 3.csv", oneUnmapped },                 // "Bank Select Course"
        { "Sequential/Prophet-6.csv", oneUnmapped },             // "MSB"
        { "Strymon/NightSky.csv", oneUnmapped },                 // "Bank Select"
        { "Waldorf/Iridium.csv", oneUnmapped },                  // "Filter1 Cutoff"
        // Eleven modulation-matrix rows ("Modulation n source", ...) name no controller.
        { "Mutable Instruments/Shruthi.csv", { 11, 0, 0 } },
        // Quoted fields running over several lines: the format keeps a field on one
        // line, so each continuation line is a row without a name.
        { "uCApps.de/MIDIbox SID v2.0.csv", { 0, 36, 0 } },
        { "Strymon/TimeLine.csv", { 0, 1, 0 } },
    };

    const auto files = dataFolder.findChildFiles (juce::File::findFiles, true, "*.csv");
    ASSERT_GT (files.size(), 390);

    int lists = 0, triggers = 0;
    for (const auto& file : files)
    {
        const auto name = file.getRelativePathFrom (dataFolder);
        SynthConfig config;
        ImportWarnings warnings;
        juce::String error;
        const bool ok = ParamsCsvImporter::parse (file, config, warnings, error);

        // Note-trigger tables are another format: refused by their header alone.
        if (name.endsWith (".triggers.csv"))
        {
            ++triggers;
            EXPECT_FALSE (ok) << name;
            EXPECT_EQ (error, "Missing required columns: parameter_name, cc_msb, nrpn_msb, usage, orientation") << name;
            continue;
        }

        ++lists;
        ASSERT_TRUE (ok) << name << ": " << error;
        EXPECT_TRUE (error.isEmpty()) << name;

        const auto it = expected.find (name);
        const auto want = it != expected.end() ? it->second : Skips();
        const auto otherDevice = config.skippedRowCount - warnings.skippedNoMapping - warnings.skippedMissingName;
        EXPECT_EQ (warnings.skippedNoMapping, want.noMapping) << name;
        EXPECT_EQ (warnings.skippedMissingName, want.missingName) << name;
        EXPECT_EQ (otherDevice, want.otherDevice) << name;
        EXPECT_EQ (config.rowCount, (int) config.params.size()) << name;
    }
    EXPECT_EQ (triggers, 5);
    EXPECT_EQ (lists + triggers, files.size());
}
