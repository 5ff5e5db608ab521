#include "LibraryFiles/SaveJournal.h"
#include "Support/DurableWriteProbe.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tavorin;

namespace
{
const juce::String rootA = "sha256:" + juce::String::repeatedString ("a", 64);
const juce::String rootB = "sha256:" + juce::String::repeatedString ("b", 64);
const juce::String rootC = "sha256:" + juce::String::repeatedString ("c", 64);

void writeWithRoot (const juce::File& file, const juce::String& root)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("{\r\n  \"merkleRoot\": \"" + root + "\"\r\n}\r\n"));
}

juce::StringArray journalLines (const juce::File& folder)
{
    juce::StringArray lines;
    lines.addLines (folder.getChildFile (".savejournal").loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
}

TEST (SaveJournal, RecordsOneSingleLineObjectPerWrite)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    journal.record (temp / "synths/abc.json", rootA);

    auto raw = (temp / ".savejournal").loadFileAsString();
    ASSERT_TRUE (raw.endsWith ("\n"));
    EXPECT_FALSE (raw.contains ("\r"));

    auto line = raw.trimEnd();
    EXPECT_TRUE (line.startsWith ("{\"ts\": \"")) << line;
    EXPECT_TRUE (line.endsWith ("\", \"path\": \"synths/abc.json\", \"root\": \"" + rootA + "\"}")) << line;
}

TEST (SaveJournal, IgnoresFilesOutsideTheFolder)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp / "store");
    journal.record (temp / "elsewhere.json", rootA);
    journal.record (temp / "store", rootA);
    EXPECT_FALSE ((temp / "store/.savejournal").exists());
}

TEST (SaveJournal, RotatesOnlyAboveTheLimit)
{
    Testing::TempFolder temp;
    auto journalFile = temp / ".savejournal";
    auto previous = temp / ".savejournal.1";
    ASSERT_TRUE (previous.replaceWithText ("older generation"));

    juce::MemoryBlock exactly ((size_t) SaveJournal::rotateAboveBytes, true);
    ASSERT_TRUE (journalFile.replaceWithData (exactly.getData(), exactly.getSize()));

    SaveJournal journal (temp.get());
    journal.record (temp / "library.json", rootA);
    EXPECT_EQ (previous.loadFileAsString(), "older generation");
    EXPECT_GT (journalFile.getSize(), SaveJournal::rotateAboveBytes);

    journal.record (temp / "library.json", rootB);
    EXPECT_GT (previous.getSize(), SaveJournal::rotateAboveBytes);
    EXPECT_EQ (journalLines (temp.get()).size(), 1);
    EXPECT_TRUE ((temp / ".savejournal.rotate.lock").existsAsFile());
}

TEST (SaveJournal, ReportsALastingMismatchOnce)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto pack = temp / "synths/s1.json";
    writeWithRoot (pack, rootB);
    writeWithRoot (temp / "library.json", rootA);

    journal.record (pack, rootC); // an older record for the same path
    journal.record (pack, rootA);
    journal.record (temp / "library.json", rootA);

    Testing::LogCapture log;
    auto mismatches = journal.checkRecent();
    ASSERT_EQ (mismatches.size(), 1u);
    EXPECT_EQ (mismatches[0].path, "synths/s1.json");
    EXPECT_EQ (mismatches[0].expectedRoot, rootA);
    EXPECT_EQ (mismatches[0].actualRoot, rootB);
    EXPECT_TRUE (log.text().startsWith ("SaveJournal::checkRecent: mismatch on synths/s1.json - expected=" + rootA
                                        + ", actual=" + rootB + ", journalEntryTs=" + mismatches[0].journalTs
                                        + ", fileSize=" + juce::String (pack.getSize())))
        << log.text();

    {
        Testing::DurableWriteProbe probe;
        ASSERT_TRUE (journal.acknowledge (mismatches));
        EXPECT_TRUE (probe.placedDurably (temp / ".savejournal.acked"));
    }
    EXPECT_EQ ((temp / ".savejournal.acked").loadFileAsString(), "synths/s1.json\t" + rootA + "\t" + rootB + "\r\n");
    EXPECT_TRUE (journal.checkRecent().empty());

    // The same file changes again: a new actual root is reported again.
    writeWithRoot (pack, rootC);
    auto again = journal.checkRecent();
    ASSERT_EQ (again.size(), 1u);
    EXPECT_EQ (again[0].actualRoot, rootC);
}

TEST (SaveJournal, AcknowledgedLinesMatchWhole)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto pack = temp / "synths/s1.json";
    writeWithRoot (pack, rootB);
    journal.record (pack, rootA);

    // Lines that contain the mismatch's line without being it.
    ASSERT_TRUE ((temp / ".savejournal.acked")
                     .replaceWithText ("old/synths/s1.json\t" + rootA + "\t" + rootB + "\r\n" + "synths/s1.json\t" + rootA
                                       + "\t" + rootB + "0\r\n"));
    Testing::LogCapture log;
    EXPECT_EQ (journal.checkRecent().size(), 1u);
}

TEST (SaveJournal, SkipsDeletedFilesBadLinesAndUnsafePaths)
{
    Testing::TempFolder temp;
    auto store = temp / "store";
    ASSERT_TRUE (store.createDirectory());
    SaveJournal journal (store);
    auto outside = temp / "outside.json";
    writeWithRoot (outside, rootB);

    journal.record (store.getChildFile ("synths/gone.json"), rootA);
    journal.record (store.getChildFile ("synths/gone.json"), {});

    auto journalFile = store.getChildFile (".savejournal");
    ASSERT_TRUE (journalFile.appendText ("not json\n[1,2]\n\n{\"ts\": \"t\", \"path\": \"../outside.json\", \"root\": \""
                                         + rootA + "\"}\n{\"ts\": \"t\", \"path\": \"" + outside.getFullPathName()
                                         + "\", \"root\": \"" + rootA + "\"}\n"));

    Testing::LogCapture log;
    EXPECT_TRUE (journal.checkRecent().empty());
    EXPECT_TRUE (log.contains ("SaveJournal::checkRecent: ignoring unsafe path \"../outside.json\"")) << log.text();
    EXPECT_TRUE (log.contains ("ignoring unsafe path \"" + outside.getFullPathName() + "\"")) << log.text();
}

TEST (SaveJournal, ChangeBackWithinThePauseIsNotReported)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto pack = temp / "synths/s1.json";
    writeWithRoot (pack, rootA);
    journal.record (pack, rootA);
    writeWithRoot (pack, rootB);

    std::thread restorer ([&] {
        juce::Thread::sleep (100);
        auto temporary = pack.getSiblingFile ("s1.json.tmp");
        temporary.replaceWithText ("{\r\n  \"merkleRoot\": \"" + rootA + "\"\r\n}\r\n");
        temporary.moveFileTo (pack);
    });

    auto mismatches = journal.checkRecent();
    restorer.join();
    EXPECT_TRUE (mismatches.empty());
}

TEST (SaveJournal, UnparsableFileReportsEmptyRoot)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto pack = temp / "synths/s1.json";
    writeWithRoot (pack, rootA);
    journal.record (pack, rootA);
    ASSERT_TRUE (pack.replaceWithText ("{ broken"));

    Testing::LogCapture log;
    auto mismatches = journal.checkRecent();
    ASSERT_EQ (mismatches.size(), 1u);
    EXPECT_TRUE (mismatches[0].actualRoot.isEmpty());
    EXPECT_TRUE (log.contains ("actual=<empty/parse-failed>, journalEntryTs="));
    EXPECT_TRUE (log.contains (", fileSize=8"));
}

TEST (SaveJournalThreads, ConcurrentRecordsStayWholeLinesAcrossRotation)
{
    Testing::TempFolder temp;
    constexpr int writers = 4;
    constexpr int recordsEach = 50;

    // Start just below the rotation limit so the writers race to rotate.
    const std::string filler ((size_t) SaveJournal::rotateAboveBytes - 100, '\n');
    ASSERT_TRUE ((temp / ".savejournal").replaceWithData (filler.data(), filler.size()));

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w] {
            SaveJournal journal (temp.get());
            for (int i = 0; i < recordsEach; ++i)
                journal.record (temp / ("synths/w" + juce::String (w) + "-" + juce::String (i) + ".json"), rootA);
        });
    for (auto& t : threads)
        t.join();

    // Lines written just as another writer rotated land in ".savejournal.1"; none is cut or lost.
    juce::StringArray lines;
    lines.addLines ((temp / ".savejournal.1").loadFileAsString());
    lines.addLines ((temp / ".savejournal").loadFileAsString());
    lines.removeEmptyStrings();

    int records = 0;
    for (auto& line : lines)
    {
        auto parsed = juce::JSON::parse (line);
        if (parsed.isObject() && parsed["root"].toString() == rootA)
            ++records;
    }
    EXPECT_EQ (records, writers * recordsEach);
}
