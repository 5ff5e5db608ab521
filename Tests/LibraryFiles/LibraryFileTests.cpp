#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/LibraryFile.h"
#include "LibraryFiles/SaveJournal.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin;

namespace
{
LibraryData sampleLibrary()
{
    LibraryData data;
    data.synths = { { "s1", "Juno-106", "Roland" }, { "s2", "", "" } };
    data.categories = { { "c1", "Bass", "#ff0000" }, { "c2", "Pad", "" } };
    data.favorites = { { "f1", "Live", "" } };
    return data;
}

LibraryData loadText (const juce::File& file, const juce::String& text, bool expectedOk, int* revision = nullptr)
{
    file.replaceWithText (text);
    LibraryData data;
    data.synths.push_back ({ "untouched", "", "" });
    EXPECT_EQ (LibraryFile { file }.load (data, revision), expectedOk) << text;
    return data;
}
}

TEST (LibraryFile, RoundTripsThroughTheEnvelope)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto index = LibraryFile::inFolder (temp.get());
    ASSERT_TRUE (index.save (sampleLibrary(), 4, &journal));

    auto text = index.file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\"payload\": {\r\n    \"synths\": [\r\n      {\r\n        \"id\": \"s1\",\r\n        \"name\": "
                                "\"Juno-106\",\r\n        \"manufacturer\": \"Roland\"\r\n      },"));
    EXPECT_TRUE (text.contains ("\"id\": \"c2\",\r\n        \"name\": \"Pad\"\r\n      }")); // no empty colour key

    LibraryData data;
    int revision = -1;
    ASSERT_TRUE (index.load (data, &revision));
    EXPECT_EQ (revision, 4);
    ASSERT_EQ (data.synths.size(), 2u);
    EXPECT_EQ (data.synths[0].manufacturer, "Roland");
    ASSERT_EQ (data.categories.size(), 2u);
    EXPECT_EQ (data.categories[0].colour, "#ff0000");
    EXPECT_EQ (data.categories[1].colour, "");
    ASSERT_EQ (data.favorites.size(), 1u);
    EXPECT_EQ (data.favorites[0].name, "Live");
}

TEST (LibraryFile, ReadsEarlierFormsLoosely)
{
    Testing::TempFolder temp;
    auto file = temp / "library.json";
    int revision = -1;

    auto legacy = loadText (file, R"({"synthIds": ["a", "", 5], "categories": [{"id": 7, "name": null}, {"name": "no id"}, "x"]})", true, &revision);
    EXPECT_EQ (revision, 0);
    ASSERT_EQ (legacy.synths.size(), 2u);
    EXPECT_EQ (legacy.synths[0].id, "a");
    EXPECT_EQ (legacy.synths[1].id, "5");
    EXPECT_TRUE (legacy.synths[0].name.isEmpty());
    ASSERT_EQ (legacy.categories.size(), 1u);
    EXPECT_EQ (legacy.categories[0].id, "7");
    EXPECT_EQ (legacy.categories[0].name, "");

    auto both = loadText (file, R"({"synths": [], "synthIds": ["a"]})", true);
    EXPECT_TRUE (both.synths.empty());

    auto notArray = loadText (file, R"({"synths": {"id": "x"}, "synthIds": ["b"]})", true);
    ASSERT_EQ (notArray.synths.size(), 1u);
    EXPECT_EQ (notArray.synths[0].id, "b");

    auto array = loadText (file, "[1, 2]", true);
    EXPECT_TRUE (array.synths.empty() && array.categories.empty() && array.favorites.empty());

    auto mixed = loadText (file, R"({"synths": [{"id": "ok"}, [1], "text", {"id": ""}], "favorites": [{"id": "f", "colour": 3}]})", true);
    ASSERT_EQ (mixed.synths.size(), 1u);
    ASSERT_EQ (mixed.favorites.size(), 1u);
    EXPECT_EQ (mixed.favorites[0].colour, "3");
}

TEST (LibraryFile, RefusesDamagedNewerAndBrokenFiles)
{
    Testing::TempFolder temp;
    auto file = temp / "library.json";
    ASSERT_TRUE (LibraryFile { file }.save (sampleLibrary(), 1, nullptr));
    auto good = file.loadFileAsString();

    const juce::String texts[] = {
        good.replace ("Juno-106", "Juno-60"),                              // damaged
        good.replace ("\"merkleRoot\"", "\"merkleRoots\""),               // lost a marker key
        good.replace ("\"envelopeVersion\": 1", "\"envelopeVersion\": 2"), // newer
        "{ not json",
        "",
    };

    for (auto& text : texts)
    {
        Testing::LogCapture log;
        int revision = -1;
        auto data = loadText (file, text, false, &revision);
        EXPECT_EQ (revision, 0);
        ASSERT_EQ (data.synths.size(), 1u);
        EXPECT_EQ (data.synths[0].id, "untouched");
        EXPECT_EQ (log.text(), "LibraryFile: refusing to load " + file.getFullPathName());
    }

    Testing::LogCapture log;
    LibraryData data;
    EXPECT_FALSE (LibraryFile { temp / "missing.json" }.load (data));
    EXPECT_FALSE (LibraryFile { temp.get() }.load (data));
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST (LibraryFile, DropsSynthIdsThatCannotNameAPackFile)
{
    Testing::TempFolder temp;
    auto file = temp / "library.json";
    Testing::LogCapture log;
    auto data = loadText (file, R"({"synths": [{"id": "../library"}, {"id": "/etc/passwd"}, {"id": "good"}], "synthIds": []})", true);
    ASSERT_EQ (data.synths.size(), 1u);
    EXPECT_EQ (data.synths[0].id, "good");
    EXPECT_TRUE (log.contains ("LibraryFile: ignoring synth with unsafe id \"../library\" in " + file.getFullPathName()));
}

TEST (LibraryFile, ALoadAfterAnyNewVersionOfTheFileReadsThatVersion)
{
    Testing::TempFolder temp;
    const LibraryFile index { temp / "library.json" };
    auto data = sampleLibrary();
    ASSERT_TRUE (index.save (data, 3, nullptr));

    LibraryData first, second;
    int revision = 0;
    ASSERT_TRUE (index.load (first, &revision));
    ASSERT_TRUE (index.load (second, &revision)); // the same version: read once, given twice
    EXPECT_EQ (revision, 3);
    ASSERT_EQ (second.synths.size(), 2u);
    EXPECT_EQ (second.synths[0].name, "Juno-106");

    // Saved again (a rename), and then rewritten in place with the same length.
    data.synths[0].name = "Juno-60";
    ASSERT_TRUE (index.save (data, 4, nullptr));
    LibraryData third;
    ASSERT_TRUE (index.load (third, &revision));
    EXPECT_EQ (revision, 4);
    EXPECT_EQ (third.synths[0].name, "Juno-60");

    const auto text = index.file.loadFileAsString().replace ("\"revisionId\": 4", "\"revisionId\": 5");
    ASSERT_TRUE (Durability::writeWholeFile (index.file, text.toRawUTF8(), text.getNumBytesAsUTF8()));
    LibraryData fourth;
    ASSERT_TRUE (index.load (fourth, &revision));
    EXPECT_EQ (revision, 5);

    // A damaged version is refused even right after a good one was read.
    const auto damaged = text.replace ("Juno-60", "Juno-61");
    ASSERT_TRUE (Durability::replaceWithBytes (index.file, damaged.toRawUTF8(), damaged.getNumBytesAsUTF8()));
    LibraryData untouched;
    EXPECT_FALSE (index.load (untouched, &revision));
    EXPECT_TRUE (untouched.synths.empty());
}

TEST (LibraryFile, ALoadRightAfterASaveGivesWhatAReadOfTheFileGives)
{
    Testing::TempFolder temp;
    const LibraryFile index { temp / "library.json" };
    auto data = sampleLibrary();
    data.synths.push_back ({ "", "No id", "" });
    data.synths.push_back ({ "../out", "Escapes", "" });
    data.categories.push_back ({ "", "No id", "" });
    ASSERT_TRUE (index.save (data, 7, nullptr));

    LibraryData afterSave, fromDisk;
    int revision = 0, diskRevision = 0;
    ASSERT_TRUE (index.load (afterSave, &revision));

    // Another version of the same bytes forces a read from disk.
    const auto bytes = index.file.loadFileAsString();
    ASSERT_TRUE (Durability::replaceWithBytes (index.file, bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()));
    ASSERT_TRUE (index.load (fromDisk, &diskRevision));

    EXPECT_EQ (revision, 7);
    EXPECT_EQ (diskRevision, 7);
    ASSERT_EQ (afterSave.synths.size(), fromDisk.synths.size());
    for (size_t i = 0; i < fromDisk.synths.size(); ++i)
        EXPECT_EQ (afterSave.synths[i].id + "/" + afterSave.synths[i].name,
                   fromDisk.synths[i].id + "/" + fromDisk.synths[i].name);
    ASSERT_EQ (afterSave.categories.size(), fromDisk.categories.size());
    for (size_t i = 0; i < fromDisk.categories.size(); ++i)
        EXPECT_EQ (afterSave.categories[i].colour, fromDisk.categories[i].colour);
    EXPECT_EQ (afterSave.favorites.size(), fromDisk.favorites.size());
}
