// Making, naming, keeping and listing backups, their metadata and health checks,
// and the copy and wipe helpers that backups and restores share.
#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "Store/BackupManager.h"
#include "Store/UserFolders.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"
#include "Store/BackupFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using Tavorin::Testing::TempFolder;

namespace
{
juce::File operator/ (const juce::File& folder, const juce::String& relativePath)
{
    return folder.getChildFile (relativePath);
}

juce::File backupsOf (const juce::File& root)
{
    return root.getChildFile ("backups");
}

juce::StringArray namesOf (const std::vector<BackupManager::BackupInfo>& infos)
{
    juce::StringArray names;
    for (auto& info : infos)
        names.add (info.name);
    return names;
}

// A fixed moment for names; the folders' own times stay real.
BackupManager managerAt (const juce::File& root, juce::Time time, int minInterval = 0)
{
    BackupManager manager (root, minInterval);
    manager.clock = [time] { return time; };
    return manager;
}

juce::int64 treeSize (const juce::File& folder)
{
    juce::int64 total = 0;
    for (auto& file : folder.findChildFiles (juce::File::findFiles, true))
        total += file.getSize();
    return total;
}

// Backups whose birth times differ by at least a few milliseconds, oldest first.
std::vector<juce::File> makeBackups (const juce::File& root, int count)
{
    std::vector<juce::File> made;
    for (int i = 0; i < count; ++i)
    {
        made.push_back (BackupManager (root, 0).createBackup (BackupManager::Offline, {}));
        juce::Thread::sleep (3);
    }
    return made;
}
}

TEST (BackupManager, BacksUpOnlyFoldersWithLibraryData)
{
    struct Case
    {
        const char* file;
        bool backedUp;
    };
    const Case cases[] = {
        { "library.json", true },
        { "synthesizers.json", true },
        { "patchdata/s/p.syx", false },
        { "categories.json", false },
        { "synths/a.json", false },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        auto file = temp / c.file;
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("[]");

        const auto made = BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {});
        EXPECT_EQ (made != juce::File(), c.backedUp) << c.file;
        if (c.backedUp)
        {
            EXPECT_TRUE (made.getChildFile (c.file).existsAsFile()) << c.file;
        }
    }

    EXPECT_EQ (BackupManager (juce::File(), 0).createBackup (BackupManager::Offline, {}), juce::File());
    TempFolder temp;
    EXPECT_EQ (BackupManager (temp / "missing", 0).createBackup (BackupManager::Offline, {}), juce::File());
}

TEST (BackupManager, CopiesTheDataTreeWithMetadataAndNoMarker)
{
    TempFolder temp;
    const auto root = temp / "Library";
    Tavorin::Testing::writeLibrary (root, "a", 3, 5);
    root.getChildFile ("configurations/old").createDirectory();
    root.getChildFile ("configurations/old/c1.json").replaceWithText (R"({"presets": [1, 2, 3]})");
    root.getChildFile ("configurations/old/c2.json").replaceWithText (R"({"presets": [1]})");
    root.getChildFile ("tavorin-library.json").replaceWithText ("{}"); // the published export is not library data

    const auto made = BackupManager (root, 0).createBackup (BackupManager::BeforeGetPatches, {});
    ASSERT_NE (made, juce::File());
    EXPECT_EQ (made.getParentDirectory(), backupsOf (root));
    EXPECT_FALSE (made.getChildFile (".backup-in-progress").exists());
    EXPECT_FALSE (made.getChildFile ("tavorin-library.json").exists());
    EXPECT_FALSE (made.getChildFile (".savejournal").exists());

    auto backedUp = Tavorin::Testing::dataTreeFiles (made);
    EXPECT_EQ (backedUp, Tavorin::Testing::dataTreeFiles (root));
    EXPECT_TRUE (backedUp.count ("patchdata/asynth2/asynth2-p0.syx"));

    const auto metaFile = made.getChildFile ("backup-meta.json");
    const auto text = metaFile.loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 9) << text;
    EXPECT_EQ (lines[0], "{\r");
    EXPECT_EQ (lines[1], "  \"schemaVersion\": 2,\r");
    EXPECT_TRUE (lines[2].startsWith ("  \"timestamp\": \"")) << lines[2];
    EXPECT_EQ (lines[3], "  \"kind\": \"before-get-patches\",\r");
    EXPECT_EQ (lines[4], "  \"synthCount\": 3,\r");
    EXPECT_EQ (lines[5], "  \"configCount\": 5,\r"); // 2 legacy files, one configuration per pack
    EXPECT_EQ (lines[6], "  \"presetCount\": 19,\r");
    EXPECT_TRUE (lines[7].startsWith ("  \"sizeBytes\": ")) << lines[7];
    EXPECT_EQ (lines[8], "}");

    const auto timestamp = juce::JSON::parse (text)["timestamp"].toString();
    EXPECT_EQ (timestamp.substring (19, 20), ".") << timestamp;
    EXPECT_EQ (timestamp.substring (10, 11), "T") << timestamp;
    EXPECT_TRUE (timestamp.endsWith ("Z") || timestamp.fromLastOccurrenceOf (".", false, false).length() == 9)
        << timestamp;

    // The size counts every file of the folder as it was before the metadata was written.
    juce::int64 expectedSize = 0;
    for (auto& file : made.findChildFiles (juce::File::findFiles, true))
        if (file != metaFile)
            expectedSize += file.getSize();
    EXPECT_EQ ((juce::int64) juce::JSON::parse (text)["sizeBytes"], expectedSize);
}

TEST (BackupManager, LegacyCountsComeFromTheLegacyFiles)
{
    TempFolder temp;
    (temp / "synthesizers.json").replaceWithText ("[{}, {}, {}, {}]");
    (temp / "configurations/a").createDirectory();
    (temp / "configurations/a/x.json").replaceWithText (R"({"presets": [{}, {}]})");
    (temp / "configurations/a/y.json").replaceWithText (R"({"name": "no presets"})");

    const auto made = BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {});
    ASSERT_NE (made, juce::File());
    const auto infos = BackupManager (temp.get(), 0).listBackups (BackupManager::Quick);
    ASSERT_EQ (infos.size(), 1u);
    EXPECT_EQ (infos[0].synthCount, 4);
    EXPECT_EQ (infos[0].configCount, 2);
    EXPECT_EQ (infos[0].presetCount, 2);
    EXPECT_EQ (infos[0].kind, BackupManager::Offline);
    EXPECT_TRUE (infos[0].hasCurrentMeta);
}

TEST (BackupManager, KindsAsText)
{
    struct Case
    {
        int kind;
        const char* text;
        BackupManager::Kind readBack;
    };
    const Case cases[] = {
        { 0, "automatic", BackupManager::Automatic },
        { 1, "offline", BackupManager::Offline },
        { 2, "before-get-patches", BackupManager::BeforeGetPatches },
        { 3, "before-restore", BackupManager::BeforeRestore },
        { 4, "automatic", BackupManager::Automatic },
        { -1, "automatic", BackupManager::Automatic },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (BackupManager::kindText (c.kind), c.text) << c.kind;
        EXPECT_EQ (BackupManager::kindFromText (c.text), c.readBack) << c.text;
    }
    EXPECT_EQ (BackupManager::kindFromText ("Offline"), BackupManager::Automatic);
    EXPECT_EQ (BackupManager::kindFromText ("offline "), BackupManager::Automatic);
}

TEST (BackupManager, SkipsARecentBackupUntilADataFileChanges)
{
    struct Case
    {
        const char* touched; // nullptr: nothing changes
        bool backedUp;
    };
    const Case cases[] = {
        { nullptr, false },
        { "synths/asynth0.json", true },
        { "configurations/old/c.json", true },
        { "library.json", true },
        { "parameters/p.json", true },
        { "favorites.json", true },
        { "patchdata/asynth0/asynth0-p0.syx", false },
        { "synths/notes.txt", false },
    };

    for (const auto& c : cases)
    {
        TempFolder temp;
        const auto root = temp / "Library";
        Tavorin::Testing::writeLibrary (root, "a", 1);
        for (auto path : { "configurations/old/c.json", "parameters/p.json", "favorites.json", "synths/notes.txt" })
        {
            root.getChildFile (path).getParentDirectory().createDirectory();
            root.getChildFile (path).replaceWithText ("{}");
        }
        juce::Thread::sleep (5);
        ASSERT_NE (BackupManager (root, 0).createBackup (BackupManager::Automatic, {}), juce::File());

        const auto newest = BackupManager (root, 0).listBackupFolderTimesNewestFirst().front().time;
        if (c.touched != nullptr)
        {
            ASSERT_TRUE (Tavorin::UserFolders::setModificationTimeMs (root / c.touched, newest + 1));
        }

        // Ten minutes later.
        Tavorin::Testing::LogCapture log;
        auto manager = managerAt (root, juce::Time (newest + 600400), 900);
        const auto made = manager.createBackup (BackupManager::Automatic, {});
        EXPECT_EQ (made != juce::File(), c.backedUp) << (c.touched ? c.touched : "nothing touched");
        if (! c.backedUp)
        {
            EXPECT_TRUE (log.contains ("BackupManager::createBackup: skipping - most recent backup is 600s old and no "
                                       "data file has been modified since."))
                << log.text();
        }
    }
}

TEST (BackupManager, IntervalIsMeasuredFromTheNewestBackupOnly)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    ASSERT_NE (BackupManager (temp.get(), 0).createBackup (BackupManager::Automatic, {}), juce::File());
    const auto newest = BackupManager (temp.get(), 0).listBackupFolderTimesNewestFirst().front().time;

    EXPECT_NE (managerAt (temp.get(), juce::Time (newest + 901000), 900).createBackup (BackupManager::Automatic, {}),
               juce::File());
    // No minimum: always made.
    EXPECT_NE (managerAt (temp.get(), juce::Time (newest), 0).createBackup (BackupManager::Automatic, {}), juce::File());
}

TEST (BackupManager, NamesTakeASuffixWithinOneSecondUpTo99)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    const juce::Time moment (2026, 2, 1, 14, 5, 9, 0, true);
    const auto manager = managerAt (temp.get(), moment);

    EXPECT_EQ (BackupManager::timestampFor (moment), "2026-03-01-140509");
    EXPECT_EQ (manager.createBackup (BackupManager::Offline, {}).getFileName(), "2026-03-01-140509");
    EXPECT_EQ (manager.createBackup (BackupManager::Offline, {}).getFileName(), "2026-03-01-140509-1");

    for (int suffix = 2; suffix <= 99; ++suffix)
        ASSERT_TRUE (backupsOf (temp.get()).getChildFile ("2026-03-01-140509-" + juce::String (suffix)).createDirectory());

    const auto before = backupsOf (temp.get()).getNumberOfChildFiles (juce::File::findDirectories);
    EXPECT_EQ (manager.createBackup (BackupManager::Offline, {}), juce::File());
    EXPECT_EQ (backupsOf (temp.get()).getNumberOfChildFiles (juce::File::findDirectories), before);
}

TEST (BackupManager, CurrentTimestampIsLocalTime)
{
    const auto before = juce::Time::getCurrentTime();
    const auto text = BackupManager::currentTimestamp();
    const auto parsed = BackupManager::timeFromName (text);
    EXPECT_EQ (text.length(), 17);
    EXPECT_LE (std::abs (parsed - before.toMilliseconds()), 2000) << text;
}

TEST (BackupManager, TimeFromName)
{
    const auto expected = juce::Time (2026, 2, 1, 14, 5, 9, 0, true).toMilliseconds();
    EXPECT_EQ (BackupManager::timeFromName ("2026-03-01-140509"), expected);
    EXPECT_EQ (BackupManager::timeFromName ("2026-03-01-140509-7"), expected);
    EXPECT_EQ (BackupManager::timeFromName ("my backup"), 0);
    EXPECT_EQ (BackupManager::timeFromName ("2026-03-01"), 0);
}

TEST (BackupManager, KeepsTheTwentyNewest)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    auto made = makeBackups (temp.get(), 20);
    ASSERT_EQ (BackupManager (temp.get(), 0).listBackups (BackupManager::Quick).size(), 20u);

    const auto newest = BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {});
    const auto infos = BackupManager (temp.get(), 0).listBackups (BackupManager::Quick);
    ASSERT_EQ (infos.size(), 20u);
    EXPECT_EQ (infos.front().folder, newest);
    EXPECT_FALSE (made.front().exists());
    EXPECT_TRUE (made[1].exists());
}

TEST (BackupManager, KeepNameKeepsThatBackupAndNineteenOthers)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    auto made = makeBackups (temp.get(), 20);
    const auto kept = made.front().getFileName();

    const auto newest = BackupManager (temp.get(), 0).createBackup (BackupManager::BeforeRestore, kept);
    const auto names = namesOf (BackupManager (temp.get(), 0).listBackups (BackupManager::Quick));
    EXPECT_EQ (names.size(), 20);
    EXPECT_TRUE (names.contains (kept));
    EXPECT_TRUE (names.contains (newest.getFileName()));
    EXPECT_FALSE (made[1].exists()); // the oldest of the others goes
    for (size_t i = 2; i < made.size(); ++i)
        EXPECT_TRUE (made[i].exists()) << i;
}

TEST (BackupManager, InProgressFoldersAreNeverListedOrRemoved)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    const auto partial = backupsOf (temp.get()).getChildFile ("2001-01-01-000000");
    ASSERT_TRUE (partial.createDirectory());
    ASSERT_TRUE (partial.getChildFile (".backup-in-progress").create());
    const auto snapshot = backupsOf (temp.get()).getChildFile (".restore-safety");
    ASSERT_TRUE (snapshot.createDirectory());

    makeBackups (temp.get(), 22);

    const auto names = namesOf (BackupManager (temp.get(), 0).listBackups (BackupManager::Quick));
    EXPECT_EQ (names.size(), 20);
    EXPECT_FALSE (names.contains (partial.getFileName()));
    EXPECT_FALSE (names.contains (".restore-safety"));
    EXPECT_TRUE (partial.isDirectory());
    EXPECT_TRUE (snapshot.isDirectory());

    for (auto& entry : BackupManager (temp.get(), 0).listBackupFolderTimesNewestFirst())
        EXPECT_NE (entry.folder, partial);
}

TEST (BackupManager, StopRequestAbandonsTheBackup)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 5);
    BackupManager manager (temp.get(), 0);
    int asked = 0;
    manager.shouldStop = [&asked] { return ++asked > 3; };

    EXPECT_EQ (manager.createBackup (BackupManager::Automatic, {}), juce::File());
    EXPECT_GT (asked, 3);
    EXPECT_EQ (backupsOf (temp.get()).getNumberOfChildFiles (juce::File::findDirectories), 0);
}

TEST (BackupManager, FailedCopyRemovesThePartialFolder)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 3);
    auto failing = Tavorin::Durability::platformCalls();
    int renames = 0;
    failing.rename = [&renames] (const char* from, const char* to)
    {
        if (++renames == 3)
        {
            errno = EIO;
            return -1;
        }
        return ::rename (from, to);
    };

    {
        Tavorin::Durability::ScopedSystemCalls faults (failing);
        EXPECT_EQ (BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {}), juce::File());
    }
    EXPECT_EQ (backupsOf (temp.get()).getNumberOfChildFiles (juce::File::findDirectories), 0);
}

TEST (BackupManager, BackupWaitsForNoRestore)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 1);
    ASSERT_TRUE (backupsOf (temp.get()).createDirectory());

    {
        // A restore in another process holds the lock exclusively.
        const Tavorin::Testing::HeldRestoreLock held (temp.get());
        ASSERT_TRUE (held.isHeld());
        Tavorin::Testing::LogCapture log;
        EXPECT_EQ (BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {}), juce::File());
        EXPECT_TRUE (log.contains ("BackupManager::createBackup: skipping - a restore is replacing")) << log.text();
    }
    EXPECT_NE (BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {}), juce::File());
}

TEST (BackupManager, ListingReadsTheMetadataAndFallsBack)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 2);
    const auto made = BackupManager (temp.get(), 0).createBackup (BackupManager::Offline, {});
    ASSERT_NE (made, juce::File());
    const auto metaSize = (juce::int64) juce::JSON::parse (made.getChildFile ("backup-meta.json"))["sizeBytes"];

    // Older formats: no metadata, metadata as a folder, an older schema.
    auto noMeta = backupsOf (temp.get()).getChildFile ("2001-01-01-000000");
    ASSERT_TRUE (noMeta.createDirectory());
    ASSERT_TRUE (BackupManager::copyDataTree (temp.get(), noMeta));
    auto metaFolder = backupsOf (temp.get()).getChildFile ("2002-01-01-000000");
    ASSERT_TRUE (metaFolder.getChildFile ("backup-meta.json").createDirectory());
    auto older = backupsOf (temp.get()).getChildFile ("2003-01-01-000000");
    ASSERT_TRUE (older.createDirectory());
    older.getChildFile ("backup-meta.json")
        .replaceWithText (R"({"schemaVersion": 1, "timestamp": "2003-01-01T10:00:00.250Z", "kind": "before-restore", "sizeBytes": -5})");

    const auto quick = BackupManager (temp.get(), 0).listBackups (BackupManager::Quick);
    ASSERT_EQ (quick.size(), 4u);

    std::map<juce::String, BackupManager::BackupInfo> byName;
    for (auto& info : quick)
        byName[info.name] = info;

    auto& current = byName[made.getFileName()];
    EXPECT_EQ (current.schemaVersion, 2);
    EXPECT_TRUE (current.hasCurrentMeta);
    EXPECT_EQ (current.sizeBytes, metaSize);
    EXPECT_FALSE (current.healthChecked);
    EXPECT_EQ (current.synthCount, 2);
    EXPECT_EQ (current.folder, made);

    auto& none = byName["2001-01-01-000000"];
    EXPECT_EQ (none.schemaVersion, -1);
    EXPECT_FALSE (none.hasCurrentMeta);
    EXPECT_EQ (none.kind, BackupManager::Automatic);
    EXPECT_GT (none.time, 0); // its creation time
    EXPECT_EQ (none.sizeBytes, treeSize (noMeta));

    EXPECT_EQ (byName["2002-01-01-000000"].schemaVersion, -1);

    auto& old = byName["2003-01-01-000000"];
    EXPECT_EQ (old.schemaVersion, 1);
    EXPECT_FALSE (old.hasCurrentMeta);
    EXPECT_EQ (old.kind, BackupManager::BeforeRestore);
    EXPECT_EQ (old.time, juce::Time::fromISO8601 ("2003-01-01T10:00:00.250Z").toMilliseconds());
    EXPECT_EQ (old.sizeBytes, older.getChildFile ("backup-meta.json").getSize()); // negative: measured
    EXPECT_EQ (quick.back().name, "2003-01-01-000000"); // its timestamp makes it the oldest

    const auto full = BackupManager (temp.get(), 0).listBackups (BackupManager::Full);
    for (auto& info : full)
    {
        EXPECT_TRUE (info.healthChecked);
        EXPECT_TRUE (info.healthy) << info.name;
    }
}

TEST (BackupManager, HealthCheckOfBackupFiles)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 2);
    const auto pack = temp / "synths/asynth1.json";
    const auto verifiedText = pack.loadFileAsString();

    struct Case
    {
        const char* what;
        juce::String packText;
        bool healthy;
        bool healthyForRecovery; // maxSchema 1
    };
    const Case cases[] = {
        { "verified", verifiedText, true, true },
        { "hash mismatch", verifiedText.replaceFirstOccurrenceOf ("Maker", "Mender"), false, false },
        { "plain JSON", R"({"synth": {"id": "asynth1"}})", true, true },
        { "not JSON", "{ nope", false, false },
        { "schema 2", verifiedText.replaceFirstOccurrenceOf ("\"schemaVersion\": 1", "\"schemaVersion\": 2"), true, false },
        { "envelope 2", verifiedText.replaceFirstOccurrenceOf ("\"envelopeVersion\": 1", "\"envelopeVersion\": 2"), false,
          false },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (pack.replaceWithText (c.packText)) << c.what;
        EXPECT_EQ (BackupManager::checkHealth (temp.get()), c.healthy) << c.what;
        EXPECT_EQ (backupFileIsHealthy (pack, 1), c.healthyForRecovery) << c.what;
        EXPECT_EQ (pack.loadFileAsString(), c.packText) << c.what; // never changed
    }

    EXPECT_FALSE (backupFileIsHealthy (temp / "synths", 1));
    EXPECT_FALSE (backupFileIsHealthy (temp / "missing.json", 1));

    TempFolder empty;
    EXPECT_TRUE (BackupManager::checkHealth (empty.get()));
}

TEST (BackupManager, HealthCheckLooksAtEveryLibraryFile)
{
    struct Case
    {
        const char* path;
        bool checked;
    };
    const Case cases[] = {
        { "synthesizers.json", true },        { "categories.json", true },     { "favorites.json", true },
        { "configurations/x/c.json", true },  { "parameters/p.json", true },   { "patchdata/s/p.json", false },
        { "configurations/c.json", false },   { "notes.json", false },
    };
    for (const auto& c : cases)
    {
        TempFolder temp;
        (temp / c.path).getParentDirectory().createDirectory();
        (temp / c.path).replaceWithText ("{ damaged");
        EXPECT_EQ (BackupManager::checkHealth (temp.get()), ! c.checked) << c.path;
    }
}

TEST (BackupManager, PlainBackupNames)
{
    struct Case
    {
        const char* name;
        bool plain;
    };
    const Case cases[] = {
        { "", false },           { ".", false },           { "..", false },         { ".restore-safety", false },
        { ".hidden", false },    { "a/b", false },         { "a\\b", false },       { "c:d", false },
        { "2026-03-01-140509", true }, { "2026-03-01-140509-12", true }, { "my backup", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (BackupManager::isPlainBackupName (c.name), c.plain) << c.name;
}

TEST (BackupManager, CopyTreeTakesHiddenFilesAndReplacesTargets)
{
    TempFolder temp;
    const auto from = temp / "from";
    (from / "sub/.hidden").getParentDirectory().createDirectory();
    (from / "sub/.hidden").replaceWithText ("hidden");
    (from / "sub/a.json").replaceWithText ("new");
    (from / "sub/a.json.1f.tmp").replaceWithText ("a write in flight");
    (from / "empty").createDirectory();
    const auto to = temp / "to";
    (to / "sub").createDirectory();
    (to / "sub/a.json").replaceWithText ("old");
    (to / "sub/extra").replaceWithText ("stays");

    ASSERT_TRUE (BackupManager::copyTreeRecursive (from, to));
    EXPECT_EQ ((to / "sub/.hidden").loadFileAsString(), "hidden");
    EXPECT_EQ ((to / "sub/a.json").loadFileAsString(), "new");
    EXPECT_EQ ((to / "sub/extra").loadFileAsString(), "stays");
    EXPECT_TRUE ((to / "empty").isDirectory());
    EXPECT_FALSE ((to / "sub/a.json.1f.tmp").exists());
    EXPECT_EQ ((to / "sub").getNumberOfChildFiles (juce::File::findFiles), 3); // no temporary files left

    EXPECT_TRUE (BackupManager::copyTreeRecursive (temp / "missing", temp / "elsewhere"));
    EXPECT_FALSE ((temp / "elsewhere").exists());

    // A file onto a folder cannot be copied; the other entries still are.
    (temp / "from2/b").createDirectory();
    (temp / "from2/a").replaceWithText ("a");
    (temp / "from2/c").replaceWithText ("c");
    (temp / "to2/a").createDirectory();
    EXPECT_FALSE (BackupManager::copyTreeRecursive (temp / "from2", temp / "to2"));
    EXPECT_EQ ((temp / "to2/c").loadFileAsString(), "c");
}

TEST (BackupManager, FailedCopyLeavesTheTargetWhole)
{
    TempFolder temp;
    (temp / "from").replaceWithText ("new content");
    (temp / "to").replaceWithText ("old content");

    auto failing = Tavorin::Durability::platformCalls();
    failing.rename = [] (const char*, const char*)
    {
        errno = EIO;
        return -1;
    };
    {
        Tavorin::Durability::ScopedSystemCalls faults (failing);
        EXPECT_FALSE (BackupManager::copyTreeRecursive (temp / "from", temp / "to"));
    }
    EXPECT_EQ ((temp / "to").loadFileAsString(), "old content");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (BackupManager, WipeRemovesOnlyTheDataTree)
{
    TempFolder temp;
    Tavorin::Testing::writeLibrary (temp.get(), "a", 2);
    for (auto path : { "synthesizers.json", "categories.json", "favorites.json", "configurations/x/c.json",
                       "parameters/p.json", "tavorin-library.json", "export/synths/a.json", "backups/b/library.json",
                       ".quarantine-x/library.json", ".attached.json" })
    {
        (temp / path).getParentDirectory().createDirectory();
        (temp / path).replaceWithText ("{}");
    }

    EXPECT_TRUE (BackupManager::wipeStorageContents (temp.get()));
    for (const auto& name : BackupManager::dataTreeEntries())
        EXPECT_FALSE ((temp / name).exists()) << name;
    for (auto path : { ".savejournal", "tavorin-library.json", "export/synths/a.json", "backups/b/library.json",
                       ".quarantine-x/library.json", ".attached.json" })
        EXPECT_TRUE ((temp / path).existsAsFile()) << path;

    EXPECT_TRUE (BackupManager::wipeStorageContents (temp / "missing"));
    EXPECT_TRUE (BackupManager::wipeStorageContents (juce::File()));
}

TEST (BackupManager, CopyDataTreeCopiesTheEightEntriesOnly)
{
    TempFolder temp;
    const auto from = temp / "from";
    Tavorin::Testing::writeLibrary (from, "a", 1);
    (from / "parameters/p.json").getParentDirectory().createDirectory();
    (from / "parameters/p.json").replaceWithText ("{}");
    (from / "other.json").replaceWithText ("{}");
    const auto to = temp / "to";
    ASSERT_TRUE (to.createDirectory());

    EXPECT_TRUE (BackupManager::copyDataTree (from, to));
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (to), Tavorin::Testing::dataTreeFiles (from));
    EXPECT_FALSE ((to / "other.json").exists());
    EXPECT_FALSE ((to / ".savejournal").exists());
}

TEST (BackupManager, LinksInTheDataTreeAreNotCopiedThrough)
{
    TempFolder temp;
    const auto root = temp / "Library";
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto outside = temp / "outside";
    ASSERT_TRUE ((outside / "secret.json").getParentDirectory().createDirectory());
    ASSERT_TRUE ((outside / "secret.json").replaceWithText ("{\"private\": true}"));
    ASSERT_TRUE ((outside / "secret.json").createSymbolicLink (root / "synths/linked.json", true));
    ASSERT_TRUE (outside.createSymbolicLink (root / "parameters", true));

    Tavorin::Testing::LogCapture log;
    const auto backup = BackupManager (root, 0).createBackup (BackupManager::Offline, {});
    ASSERT_TRUE (backup.isDirectory());
    EXPECT_FALSE ((backup / "synths/linked.json").exists());
    EXPECT_FALSE ((backup / "parameters").exists());
    EXPECT_TRUE ((backup / "library.json").existsAsFile());
    EXPECT_TRUE (log.contains ("BackupManager: not copying " + (root / "synths/linked.json").getFullPathName()
                               + " - it is a symbolic link"))
        << log.text();
    EXPECT_TRUE (log.contains ("BackupManager: not copying " + (root / "parameters").getFullPathName()
                               + " - it is a symbolic link"));
}

TEST (BackupManager, ABackupsFolderPlantedAsALinkIsNeitherWrittenNorPruned)
{
    TempFolder temp;
    const auto root = temp / "Library";
    Tavorin::Testing::writeLibrary (root, "a", 1);
    auto made = makeBackups (root, 20);
    // Someone else's folders, shaped like backups, behind a link named "backups".
    const auto elsewhere = temp / "elsewhere";
    ASSERT_TRUE (backupsOf (root).moveFileTo (elsewhere));
    ASSERT_TRUE (elsewhere.createSymbolicLink (backupsOf (root), true));
    const auto before = elsewhere.findChildFiles (juce::File::findDirectories, false).size();

    Tavorin::Testing::LogCapture log;
    EXPECT_EQ (BackupManager (root, 0).createBackup (BackupManager::Offline, {}), juce::File());
    EXPECT_EQ (BackupManager (root, 0).restore (made.back().getFileName()), BackupManager::Failed);
    EXPECT_EQ (elsewhere.findChildFiles (juce::File::findDirectories, false).size(), before);
    EXPECT_TRUE (log.contains ("BackupManager::createBackup: refusing - " + backupsOf (root).getFullPathName()
                               + " is a symbolic link"))
        << log.text();
    EXPECT_TRUE (log.contains ("BackupManager::restore: refusing - " + backupsOf (root).getFullPathName()
                               + " is a symbolic link"));
}

TEST (BackupManager, ALinkAmongTheBackupsIsNoBackup)
{
    TempFolder temp;
    const auto root = temp / "Library";
    Tavorin::Testing::writeLibrary (root, "a", 1);
    const auto outside = temp / "outside";
    Tavorin::Testing::writeLibrary (outside, "stranger", 3);
    ASSERT_TRUE (backupsOf (root).createDirectory());
    ASSERT_TRUE (outside.createSymbolicLink (backupsOf (root) / "2000-01-01-000000", true));
    const auto live = Tavorin::Testing::dataTreeFiles (root);

    makeBackups (root, 2);
    EXPECT_EQ (BackupManager (root, 0).listBackups (BackupManager::Quick).size(), 2u);
    EXPECT_EQ (BackupManager (root, 0).restore ("2000-01-01-000000"), BackupManager::BackupMissing);
    EXPECT_EQ (Tavorin::Testing::dataTreeFiles (root), live);
}

TEST (BackupManager, CountsPresetsFromThePackHeadersAndParsesOnlyPacksWithout)
{
    TempFolder temp;
    const auto root = temp / "Library";
    Tavorin::Testing::writeLibrary (root, "a", 2, 5);

    // What the header says is what is counted: the payload is not parsed for it.
    const auto pack = root / ("synths/" + Tavorin::Testing::synthIdFor ("a", 0) + ".json");
    EXPECT_EQ (Tavorin::Integrity::peekHeaderValue (pack, "presetCount"), juce::var (5));
    EXPECT_EQ (Tavorin::Integrity::peekHeaderValue (pack, "configCount"), juce::var (1));
    const auto text = pack.loadFileAsString();
    ASSERT_TRUE (text.contains ("\n  \"presetCount\": 5,"));
    ASSERT_TRUE (pack.replaceWithText (text.replace ("\n  \"presetCount\": 5,", "\n  \"presetCount\": 40,")));

    // A pack of an earlier version has no counts in its header: it is parsed.
    (root / "synths/old.json").replaceWithText (R"({"synth": {"id": "old"}, "configurations": [{"presets": [{}, {}, {}]}, {}]})");

    const auto made = BackupManager (root, 0).createBackup (BackupManager::Offline, {});
    ASSERT_NE (made, juce::File());
    const auto infos = BackupManager (root, 0).listBackups (BackupManager::Quick);
    ASSERT_EQ (infos.size(), 1u);
    EXPECT_EQ (infos[0].synthCount, 3);
    EXPECT_EQ (infos[0].configCount, 1 + 1 + 2);
    EXPECT_EQ (infos[0].presetCount, 40 + 5 + 3);
}
