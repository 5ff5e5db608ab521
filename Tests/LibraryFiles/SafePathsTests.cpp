#include "LibraryFiles/SafePaths.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace Tavorin;

TEST (SafePaths, ComponentRules)
{
    struct Case
    {
        const char* name;
        bool safe;
    };
    const Case cases[] = {
        { "3f2a9c0d1e4b4a6f8c7d9e0f1a2b3c4d", true },
        { "My Synth (2)", true },
        { ".savejournal", true },
        { "..hidden", true },
        { "", false },
        { ".", false },
        { "..", false },
        { "../library", false },
        { "a/b", false },
        { "/etc/passwd", false },
        { "a\\b", false },
        { "~", false },
        { "~root", false },
        { "tab\there", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (SafePaths::isSafeComponent (c.name), c.safe) << c.name;
}

TEST (SafePaths, RelativePathRules)
{
    struct Case
    {
        const char* path;
        bool safe;
    };
    const Case cases[] = {
        { "library.json", true }, { "synths/abc.json", true }, { "", false },         { "/etc/passwd", false },
        { "synths/../../x", false }, { "synths//x", false },   { "synths/", false },  { "~/x", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (SafePaths::isSafeRelativePath (c.path), c.safe) << c.path;
}

TEST (SafePaths, ChildFilesStayInsideTheFolder)
{
    Testing::TempFolder temp;
    auto child = SafePaths::childFile (temp.get(), "abc.json");
    ASSERT_TRUE (child.has_value());
    EXPECT_EQ (child->getParentDirectory(), temp.get());

    EXPECT_FALSE (SafePaths::childFile (temp.get(), "../library").has_value());
    EXPECT_FALSE (SafePaths::childFile (juce::File(), "abc").has_value());
    EXPECT_FALSE (SafePaths::descendantFile (temp.get(), "/tmp/x").has_value());

    auto nested = SafePaths::descendantFile (temp.get(), "synths/abc.json");
    ASSERT_TRUE (nested.has_value());
    EXPECT_EQ (SafePaths::relativePathInside (temp.get(), *nested), "synths/abc.json");
    EXPECT_EQ (SafePaths::relativePathInside (temp.get(), temp.get()), "");
    EXPECT_EQ (SafePaths::relativePathInside (temp.get(), temp.get().getParentDirectory()), "");
}

TEST (SafePaths, FindsTheFirstLinkOnTheWayDown)
{
    Testing::TempFolder temp;
    const auto root = temp.get().getChildFile ("root");
    const auto elsewhere = temp.get().getChildFile ("elsewhere");
    ASSERT_TRUE ((elsewhere.getChildFile ("synths")).createDirectory());
    ASSERT_TRUE ((root.getChildFile ("plain")).createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (root.getChildFile ("export"), true));
    ASSERT_TRUE ((temp / "file.json").createSymbolicLink (root.getChildFile ("plain/link.json"), true));

    EXPECT_EQ (SafePaths::linkOnTheWay (root, root.getChildFile ("export/synths/a.json")), std::optional<juce::File> (root.getChildFile ("export")));
    EXPECT_EQ (SafePaths::linkOnTheWay (root, root.getChildFile ("export")), std::optional<juce::File> (root.getChildFile ("export")));
    EXPECT_EQ (SafePaths::linkOnTheWay (root, root.getChildFile ("plain/link.json")), std::optional<juce::File> (root.getChildFile ("plain/link.json")));
    EXPECT_FALSE (SafePaths::linkOnTheWay (root, root.getChildFile ("plain/a.json")).has_value());
    EXPECT_FALSE (SafePaths::linkOnTheWay (root, root).has_value());
}
