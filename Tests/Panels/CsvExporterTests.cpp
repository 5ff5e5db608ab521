#include "Panels/PanelFixtures.h"

#include "LibraryFiles/Durability.h"
#include "Panels/CsvExporter.h"

using namespace Tavorin::Testing;

namespace
{
    juce::String bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString();
    }
}

TEST (CsvExporter, WritesTheHeaderThenOneQuotedLinePerPresetSortedByBankIdAndNumber)
{
    PanelLibrary lib;
    const auto id = lib.addSynth ("Alpha", "Acme");
    const auto lead = lib.store.addCategory ("Lead");
    const auto bass = lib.store.addCategory ("Bass");
    const auto bankB = lib.store.addBank (id, "User B", 0, 1);
    const auto bankA = lib.store.addBank (id, "Factory, A", 0, 0);
    lib.addPreset (id, bankB, 5, juce::String::fromUTF8 ("Pl\xc3\xa0in"));
    lib.addPreset (id, bankB, 2, "Say \"hi\"", { lead, bass, "gone" }, "line one\nline two");
    lib.addPreset (id, bankA, 0, "semi;colon", { lead });
    lib.addPreset (id, "no-such-bank", 1, "Orphan");

    const auto table = CsvExporter::build (lib.synth (id), lib.store.categories);
    EXPECT_EQ (table.written, 3);
    EXPECT_EQ (table.leftOut, 1);

    // Lines follow the bank ids as text, whatever order the banks have in the synth.
    const bool aFirst = bankA.compare (bankB) < 0;
    const juce::String linesA = "0,\"semi;colon\",\"Factory, A\",0,0,Lead,\n";
    const juce::String linesB = juce::String ("2,\"Say \"\"hi\"\"\",User B,0,1,\"Lead;Bass\",\"line one\nline two\"\n")
                                + juce::String::fromUTF8 ("5,Pl\xc3\xa0in,User B,0,1,,\n");
    EXPECT_EQ (table.text, juce::String ("Nr,Name,Bank Name,MSB,LSB,Category,Notes\n")
                               + (aFirst ? linesA + linesB : linesB + linesA));
    EXPECT_EQ (CsvExporter::exportSynth (lib.synth (id), lib.store.categories), table.text);
}

TEST (CsvExporter, TheStoredNumberIsWrittenWhateverTheSynthShowsAndNegativeNumbersKeepTheirSign)
{
    PanelLibrary lib;
    const auto id = lib.addSynth ("Alpha");
    lib.store.modifySynth (id, [] (Synthesizer& s) { s.nrBase = 1; });
    const auto bank = lib.store.addBank (id, "A", 0, -1);
    lib.addPreset (id, bank, 0, "First");
    EXPECT_EQ (CsvExporter::exportSynth (lib.synth (id), {}), "Nr,Name,Bank Name,MSB,LSB,Category,Notes\n0,First,A,0,-1,,\n");
}

TEST (CsvExporter, TheFileHasCrLfEverywhereNoByteOrderMarkAndReplacesTheOldOneWhole)
{
    TempFolder temp;
    const auto file = temp / "out.csv";
    file.replaceWithText ("an older and much longer file that must not leave a tail behind\n");
    ASSERT_TRUE (CsvExporter::writeFile (file, "Nr,Name\n0,\"a\nb\"\n1,\"c\r\nd\"\n"));
    EXPECT_EQ (bytesOf (file), "Nr,Name\r\n0,\"a\r\nb\"\r\n1,\"c\r\nd\"\r\n");
    // No temporary file is left beside it.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (CsvExporter, AnEmptySynthWritesOnlyTheHeader)
{
    TempFolder temp;
    PanelLibrary lib;
    const auto id = lib.addSynth ("Alpha");
    const auto file = temp / "Alpha.csv";
    ASSERT_TRUE (CsvExporter::writeFile (file, CsvExporter::exportSynth (lib.synth (id), {})));
    EXPECT_EQ (bytesOf (file), "Nr,Name,Bank Name,MSB,LSB,Category,Notes\r\n");
}

TEST (CsvExporter, AFileThatCannotBeWrittenIsReportedAndLeftAlone)
{
    TempFolder temp;
    const auto folder = temp / "a folder";
    folder.createDirectory();
    EXPECT_FALSE (CsvExporter::writeFile (folder, "x\n"));
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (CsvExporter::writeFile (temp / "missing/inner.csv", "x\n"));

    // A failing flush leaves the target as it was and no temporary file.
    const auto file = temp / "kept.csv";
    file.replaceWithText ("old");
    Tavorin::Durability::SystemCalls calls;
    calls.fullFsync = [] (int) { errno = EIO; return -1; };
    calls.fsync = [] (int) { errno = EIO; return -1; };
    {
        Tavorin::Durability::ScopedSystemCalls scope (calls);
        EXPECT_FALSE (CsvExporter::writeFile (file, "new\n"));
    }
    EXPECT_EQ (bytesOf (file), "old");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (CsvExporter, SuggestedNamesAndTheCompletionMessage)
{
    EXPECT_EQ (CsvExporter::suggestedFileName ("My Synth: A/B\\C"), "My_Synth__A_B_C.csv");
    EXPECT_EQ (CsvExporter::completeMessage (0, 0, "Alpha.csv"), "Exported 0 preset(s) to Alpha.csv");
    EXPECT_EQ (CsvExporter::completeMessage (3, 2, "Alpha.csv"),
               "Exported 3 preset(s) to Alpha.csv\n\n2 preset(s) left out: their bank is missing.");
}
