// Two instances in two processes sharing one storage folder.
#include "Support/ChildProcess.h"
#include "Support/TempFolder.h"
#include "Store/StoreFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

using Tavorin::Testing::addLoadedSynth;
using Tavorin::Testing::QuietLog;
using Tavorin::Testing::readStore;
using Tavorin::Testing::revisionOnDisk;
using Tavorin::Testing::TempFolder;
using Tavorin::Testing::waitForFile;
using Tavorin::Testing::verdictOf;

namespace
{
    constexpr const char* packOfS1 = "synths/s1.json";

    void say (const juce::String& line) { Tavorin::Testing::tellParent (line); }

    // One edit of the synth's first preset and of the first category, as a window makes them.
    void editBoth (DataStore& store, const juce::String& marker)
    {
        store.synths.front().configurations.front().presets.front().name = marker;
        store.categories.front().name = marker;
        store.dirtySynthIds.insert ("s1");
        store.libraryDirty = true;
    }

    struct Markers
    {
        juce::String preset, category;
    };

    Markers markersOnDisk (const juce::File& folder)
    {
        DataStore store;
        readStore (store, folder);
        return { store.synths.front().configurations.front().presets.front().name, store.categories.front().name };
    }

    // A library with synth "s1" and one category, both files at the revision given.
    void makeLibrary (const juce::File& folder, int revision)
    {
        DataStore store;
        store.folder = folder;
        addLoadedSynth (store, "s1", "First");
        store.categories.push_back ({ "c1", "Start", "ffe0604f" });
        store.saveAll();

        LibraryData data;
        ASSERT_TRUE (LibraryFile::inFolder (folder).load (data));
        ASSERT_TRUE (LibraryFile::inFolder (folder).save (data, revision, nullptr));
        ASSERT_TRUE ((SynthPackFile { folder }.save (store.synths.front(), nullptr, false, revision, nullptr)));
    }

    // The lines a child prints about one saveAll: "ok <path> <revision> <marker>",
    // "conflict <path> <expected> <disk>" or "fail <path>".
    void sayOutcome (const DataStore& store, const std::vector<DataStore::Conflict>& conflicts,
                     const juce::String& marker)
    {
        auto outcome = [&] (const juce::String& path, bool stillDirty)
        {
            if (! stillDirty)
            {
                say ("ok " + path + " " + juce::String (store.knownRevision (path)) + " " + marker);
                return;
            }
            for (auto& c : conflicts)
                if (c.file == path)
                {
                    say ("conflict " + path + " " + juce::String (c.expectedRevision) + " "
                         + juce::String (c.diskRevision));
                    return;
                }
            say ("fail " + path);
        };

        outcome (packOfS1, store.dirtySynthIds.count ("s1") > 0);
        outcome (DataStore::libraryPath, store.libraryDirty);
    }
}

// Reads the folder, says "read", waits for "go", edits the synth and the
// categories, saves everything and reports each file's outcome, then "done".
TAVORIN_TEST_CHILD ("datastore-edit")
{
    QuietLog quiet;
    const juce::File folder (args[0]), control (args[1]);
    const auto marker = args[2];

    DataStore store;
    readStore (store, folder);
    std::vector<DataStore::Conflict> conflicts;
    store.onConflict = [&] (const DataStore::Conflict& c) { conflicts.push_back (c); };
    say ("read");

    if (! waitForFile (control.getChildFile ("go")))
        return 1;

    editBoth (store, marker);
    store.saveAll();
    sayOutcome (store, conflicts, marker);
    say ("done");
    return 0;
}

// Edits and saves the same synth and categories in a loop for a while, reading
// the folder afresh before every edit, and checks that both files always verify.
TAVORIN_TEST_CHILD ("datastore-stress")
{
    QuietLog quiet;
    const juce::File folder (args[0]);
    const auto tag = args[1];
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) args[2].getIntValue();
    if (! waitForFile (folder.getChildFile ("start")))
        return 1;

    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        DataStore store;
        readStore (store, folder);
        if (store.categories.empty() || store.synths.empty() || ! store.isLoaded ("s1"))
        {
            // Every file is replaced whole by rename and read whole through one
            // descriptor: a read that finds less is a fault the parent reports.
            say ("misread");
            continue;
        }
        std::vector<DataStore::Conflict> conflicts;
        store.onConflict = [&] (const DataStore::Conflict& c) { conflicts.push_back (c); };

        const auto marker = tag + "-" + juce::String (i);
        editBoth (store, marker);
        store.saveAll();
        sayOutcome (store, conflicts, marker);

        for (auto* path : { packOfS1, DataStore::libraryPath })
            if (verdictOf (folder.getChildFile (path)) != Tavorin::Integrity::verified)
                say ("unverified " + juce::String (path));
    }
    say ("done");
    return 0;
}

namespace
{
    class Child
    {
    public:
        Child (const juce::String& job, const juce::StringArray& args)
        {
            started = process.start (Tavorin::Testing::childCommand (job, args), juce::ChildProcess::wantStdOut);
        }

        ~Child()
        {
            if (! process.waitForProcessToFinish (20000))
                process.kill();
        }

        bool isStarted() const noexcept { return started; }

        juce::String readLine()
        {
            std::string text;
            char c = 0;
            while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
                text += c;
            return juce::String::fromUTF8 (text.data(), (int) text.size());
        }

        // Every line until "done" (or the end of the output).
        juce::StringArray linesUntilDone()
        {
            juce::StringArray lines;
            for (auto line = readLine(); line.isNotEmpty() && line != "done"; line = readLine())
                lines.add (line);
            return lines;
        }

        bool finishedCleanly()
        {
            return process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
        }

    private:
        juce::ChildProcess process;
        bool started = false;
    };
}

TEST (DataStoreProcesses, ConflictMatrixAcrossProcesses)
{
    // What this process does after the child read revision 5 of both files.
    enum class Parent { nothing, savesBoth, deletesPack, restoresOlderCopies };
    struct Case
    {
        const char* name;
        Parent parent;
        const char* packLine;
        const char* libraryLine;
        Markers onDisk;
    };
    const Case cases[] = {
        { "untouched", Parent::nothing, "ok synths/s1.json 6 child", "ok library.json 6 child", { "child", "child" } },
        { "saved by this process", Parent::savesBoth, "conflict synths/s1.json 5 6", "conflict library.json 5 6",
          { "parent", "parent" } },
        { "pack deleted by this process", Parent::deletesPack, "conflict synths/s1.json 5 0",
          "ok library.json 6 child", {} },
        { "older copies restored by this process", Parent::restoresOlderCopies, "conflict synths/s1.json 5 3",
          "conflict library.json 5 3", { "Preset 0", "Start" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder folder, control;
        makeLibrary (folder.get(), 5);

        DataStore parent;
        readStore (parent, folder.get());
        const auto olderPack = (folder / packOfS1).loadFileAsString();

        Child child ("datastore-edit", { folder.get().getFullPathName(), control.get().getFullPathName(), "child" });
        ASSERT_TRUE (child.isStarted());
        ASSERT_EQ (child.readLine(), "read");

        switch (c.parent)
        {
            case Parent::nothing: break;
            case Parent::savesBoth:
                editBoth (parent, "parent");
                parent.saveAll();
                ASSERT_TRUE (parent.dirtySynthIds.empty() && ! parent.libraryDirty);
                break;
            case Parent::deletesPack: ASSERT_TRUE ((folder / packOfS1).deleteFile()); break;
            case Parent::restoresOlderCopies:
            {
                LibraryData data;
                ASSERT_TRUE (LibraryFile::inFolder (folder.get()).load (data));
                ASSERT_TRUE (LibraryFile::inFolder (folder.get()).save (data, 3, nullptr));
                ASSERT_TRUE ((SynthPackFile { folder.get() }.save (parent.synths.front(), nullptr, false, 3, nullptr)));
                break;
            }
        }

        ASSERT_TRUE (control.get().getChildFile ("go").create());
        EXPECT_EQ (child.linesUntilDone(), juce::StringArray ({ c.packLine, c.libraryLine }));
        EXPECT_TRUE (child.finishedCleanly());

        if (c.parent == Parent::deletesPack)
        {
            EXPECT_FALSE ((folder / packOfS1).exists());
            continue;
        }
        const auto markers = markersOnDisk (folder.get());
        EXPECT_EQ (markers.preset, c.onDisk.preset);
        EXPECT_EQ (markers.category, c.onDisk.category);
    }
}

TEST (DataStoreProcesses, TheInstanceThatReadFirstLosesToTheOneThatSavedFirst)
{
    TempFolder folder, control;
    makeLibrary (folder.get(), 5);
    DataStore parent;
    readStore (parent, folder.get());
    std::vector<DataStore::Conflict> conflicts;
    parent.onConflict = [&] (const DataStore::Conflict& c) { conflicts.push_back (c); };

    control.get().getChildFile ("go").create();
    Child child ("datastore-edit", { folder.get().getFullPathName(), control.get().getFullPathName(), "child" });
    ASSERT_TRUE (child.isStarted());
    ASSERT_EQ (child.readLine(), "read");
    EXPECT_EQ (child.linesUntilDone(), juce::StringArray ({ "ok synths/s1.json 6 child", "ok library.json 6 child" }));
    ASSERT_TRUE (child.finishedCleanly());

    editBoth (parent, "parent");
    parent.saveAll();
    ASSERT_EQ (conflicts.size(), 2u);
    EXPECT_EQ (conflicts[0].file, packOfS1);
    EXPECT_EQ (conflicts[1].file, "library.json");
    EXPECT_EQ (conflicts[0].expectedRevision, 5);
    EXPECT_EQ (conflicts[0].diskRevision, 6);
    EXPECT_EQ (markersOnDisk (folder.get()).preset, "child");
    EXPECT_EQ (parent.dirtySynthIds.count ("s1"), 1u);
}

TEST (DataStoreProcesses, TwoProcessesSavingInALoopNeverOverwriteEachOtherUnnoticed)
{
    constexpr int stressMs = 3000;
    TempFolder folder;
    makeLibrary (folder.get(), 1);

    Child first ("datastore-stress", { folder.get().getFullPathName(), "first", juce::String (stressMs) });
    Child second ("datastore-stress", { folder.get().getFullPathName(), "second", juce::String (stressMs) });
    ASSERT_TRUE (first.isStarted() && second.isStarted());

    // A reader beside the writers: every look at either file finds a whole, verified envelope.
    std::atomic<bool> stop { false };
    std::atomic<int> looks { 0 }, unverified { 0 };
    std::thread reader ([&]
    {
        while (! stop)
        {
            for (auto* path : { packOfS1, DataStore::libraryPath })
                if (verdictOf (folder.get().getChildFile (path)) != Tavorin::Integrity::verified)
                    ++unverified;
            ++looks;
        }
    });

    (folder / "start").create();
    const auto linesOfFirst = first.linesUntilDone();
    const auto linesOfSecond = second.linesUntilDone();
    stop = true;
    reader.join();
    EXPECT_TRUE (first.finishedCleanly());
    EXPECT_TRUE (second.finishedCleanly());

    EXPECT_EQ (unverified.load(), 0);
    EXPECT_GT (looks.load(), 0);

    // Every save succeeded or reported a conflict, and no revision of a file was
    // written twice: each successful save was made over the revision it had read.
    std::map<juce::String, std::map<int, juce::String>> saved; // path -> revision -> marker
    int conflicts = 0, misreads = 0;
    for (auto* lines : { &linesOfFirst, &linesOfSecond })
        for (auto& line : *lines)
        {
            auto words = juce::StringArray::fromTokens (line, " ", "");
            if (line == "misread")
            {
                ++misreads;
                continue;
            }
            ASSERT_GE (words.size(), 2) << line;
            if (words[0] == "conflict")
            {
                ++conflicts;
                continue;
            }
            ASSERT_EQ (words[0], "ok") << line;
            ASSERT_EQ (words.size(), 4) << line;
            const auto revision = words[2].getIntValue();
            EXPECT_EQ (saved[words[1]].count (revision), 0u) << "revision written twice: " << line;
            saved[words[1]][revision] = words[3];
        }

    EXPECT_EQ (misreads, 0) << "rounds in which a writer read a library cut short";

    // The last successful save of each file is the one on disk.
    const auto markers = markersOnDisk (folder.get());
    for (auto* path : { packOfS1, DataStore::libraryPath })
    {
        ASSERT_FALSE (saved[path].empty()) << path;
        const auto& [lastRevision, lastMarker] = *saved[path].rbegin();
        EXPECT_EQ (revisionOnDisk (folder.get(), path), lastRevision) << path;
        EXPECT_EQ (juce::String (path) == packOfS1 ? markers.preset : markers.category, lastMarker) << path;
        // Revisions count up from 2 without a gap: no save was lost between two others.
        EXPECT_EQ (saved[path].begin()->first, 2) << path;
        EXPECT_EQ ((int) saved[path].size(), lastRevision - 1) << path;
    }

    RecordProperty ("saves", (int) (saved[packOfS1].size() + saved["library.json"].size()));
    RecordProperty ("conflicts", conflicts);
    RecordProperty ("misreads", misreads);
    std::printf ("saves %d, conflicts %d, misreads %d\n",
                 (int) (saved[packOfS1].size() + saved["library.json"].size()), conflicts, misreads);
}
