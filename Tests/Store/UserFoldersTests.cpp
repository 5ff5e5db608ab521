#include "Store/UserFolders.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using Tavorin::Testing::ScopedEnvironment;
using Tavorin::Testing::TempFolder;
namespace UserFolders = Tavorin::UserFolders;

TEST (UserFolders, FollowHomeAtCallTime)
{
    TempFolder home;
    ScopedEnvironment setHome ("HOME", home.get().getFullPathName().toStdString());
    ScopedEnvironment noConfig ("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment noDocuments ("XDG_DOCUMENTS_DIR", std::nullopt);
    ScopedEnvironment noPrefs ("TAVORIN_PREFS_DIR", std::nullopt);

    const auto root = home.get().getFullPathName();
    EXPECT_EQ (UserFolders::homeFolder().getFullPathName(), root);
    EXPECT_EQ (UserFolders::studioFolder().getFullPathName(), root + "/Library/Audio/TavorinStudio");
    EXPECT_EQ (UserFolders::olderStudioFolder().getFullPathName(), root + "/Library/Audio/Tavorin");
    EXPECT_EQ (UserFolders::legacyFolder().getFullPathName(), root + "/.config/Tavorin");
    EXPECT_EQ (UserFolders::logsFolder().getFullPathName(), root + "/Library/Logs");
    EXPECT_EQ (UserFolders::documentsFolder().getFullPathName(), root + "/Documents");
    EXPECT_EQ (UserFolders::prefsFolder(), UserFolders::studioFolder());
    EXPECT_FALSE (UserFolders::prefsFolderIsOverridden());

    // Nothing is created by asking.
    EXPECT_FALSE (UserFolders::studioFolder().exists());
}

TEST (UserFolders, VariablesRedirectTheirFolders)
{
    TempFolder root;
    ScopedEnvironment setHome ("HOME", (root / "home").getFullPathName().toStdString());
    ScopedEnvironment setConfig ("XDG_CONFIG_HOME", (root / "config").getFullPathName().toStdString());
    ScopedEnvironment setDocuments ("XDG_DOCUMENTS_DIR", "$HOME/Papers");
    ScopedEnvironment setPrefs ("TAVORIN_PREFS_DIR", (root / "prefs").getFullPathName().toStdString());

    EXPECT_EQ (UserFolders::legacyFolder(), root / "config/Tavorin");
    EXPECT_EQ (UserFolders::documentsFolder(), root / "home/Papers");
    EXPECT_EQ (UserFolders::prefsFolder(), root / "prefs");
    EXPECT_TRUE (UserFolders::prefsFolderIsOverridden());
    EXPECT_EQ (UserFolders::studioFolder(), root / "home/Library/Audio/TavorinStudio");
}

TEST (UserFolders, EmptyVariablesCountAsUnset)
{
    TempFolder home;
    ScopedEnvironment setHome ("HOME", home.get().getFullPathName().toStdString());
    ScopedEnvironment emptyPrefs ("TAVORIN_PREFS_DIR", "");
    ScopedEnvironment emptyConfig ("XDG_CONFIG_HOME", "");
    ScopedEnvironment emptyDocuments ("XDG_DOCUMENTS_DIR", "");

    EXPECT_FALSE (UserFolders::prefsFolderIsOverridden());
    EXPECT_EQ (UserFolders::prefsFolder(), home / "Library/Audio/TavorinStudio");
    EXPECT_EQ (UserFolders::legacyFolder(), home / ".config/Tavorin");
    EXPECT_EQ (UserFolders::documentsFolder(), home / "Documents");
}

TEST (UserFolders, RelativePrefsFolderCountsFromTheWorkingFolder)
{
    ScopedEnvironment relative ("TAVORIN_PREFS_DIR", "some/prefs");
    EXPECT_EQ (UserFolders::prefsFolder(), juce::File::getCurrentWorkingDirectory().getChildFile ("some/prefs"));
}

TEST (UserFolders, ModificationTimesKeepMilliseconds)
{
    TempFolder folder;
    auto file = folder / "a.txt";
    ASSERT_TRUE (file.replaceWithText ("x"));

    struct Case { juce::int64 ms; };
    const Case cases[] = { { 1700000000123 }, { 1700000000124 }, { 1000 }, { 0 } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (UserFolders::setModificationTimeMs (file, c.ms));
        EXPECT_EQ (UserFolders::modificationTimeMs (file), c.ms);
    }

    EXPECT_FALSE (UserFolders::setModificationTimeMs (file, -5));
    EXPECT_EQ (UserFolders::modificationTimeMs (folder / "missing"), 0);
    EXPECT_FALSE (UserFolders::setModificationTimeMs (folder / "missing", 1000));
    EXPECT_EQ (UserFolders::modificationTimeMs (juce::File()), 0);
}
