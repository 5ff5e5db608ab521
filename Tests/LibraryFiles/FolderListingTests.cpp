#include "LibraryFiles/FolderListing.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

using namespace Tavorin;

namespace
{
void touch (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("x"));
}

std::vector<juce::String> namesIn (const juce::File& folder, const std::vector<juce::File>& files)
{
    std::vector<juce::String> names;
    for (auto& file : files)
        names.push_back (file.getRelativePathFrom (folder));
    std::sort (names.begin(), names.end());
    return names;
}
}

TEST (FolderListing, SkipsNamesThatAreNotUtf8)
{
    Testing::TempFolder temp;
    touch (temp / "good.unosyp");
    // A name made of bytes no UTF-8 text has; the framework's listing reads past its end.
    const auto badPath = temp.get().getFullPathName().toStdString() + "/\xe0\xff\xff.unosyp";
    const int fd = ::open (badPath.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE (fd, 0);
    ::close (fd);

    EXPECT_EQ (namesIn (temp.get(), FolderListing::findFiles (temp.get(), "*.unosyp")),
               std::vector<juce::String> { "good.unosyp" });
    ::unlink (badPath.c_str());
}

TEST (FolderListing, FollowsNoLinksAndBoundsTheDepth)
{
    Testing::TempFolder temp, outside;
    const auto root = temp / "Typhon";
    touch (root.getChildFile ("BANK 1/1.typhonpr"));
    touch (root.getChildFile ("BANK 1/notes.txt"));
    touch (outside / "elsewhere.typhonpr");
    ASSERT_TRUE ((outside / "elsewhere.typhonpr").createSymbolicLink (root.getChildFile ("BANK 1/2.typhonpr"), false));
    ASSERT_TRUE (outside.get().createSymbolicLink (root.getChildFile ("BANK 2"), false));
    ASSERT_TRUE (root.createSymbolicLink (root.getChildFile ("BANK 1/loop"), false)); // a cycle

    auto deep = root;
    for (int level = 1; level <= FolderListing::maxSubfolderLevels + 2; ++level)
    {
        deep = deep.getChildFile ("d");
        touch (deep.getChildFile (juce::String (level) + ".typhonpr"));
    }

    const auto names = namesIn (root, FolderListing::findFiles (root, "*.typhonpr", FolderListing::maxSubfolderLevels));
    std::vector<juce::String> expected { "BANK 1/1.typhonpr" };
    auto path = juce::String();
    for (int level = 1; level <= FolderListing::maxSubfolderLevels; ++level)
    {
        path += "d/";
        expected.push_back (path + juce::String (level) + ".typhonpr");
    }
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (names, expected);

    EXPECT_EQ (namesIn (root, FolderListing::findFiles (root, "*.typhonpr")), std::vector<juce::String> {});
    EXPECT_EQ (namesIn (root, FolderListing::findFiles (root.getChildFile ("BANK 1"), "*.txt;*.typhonpr")).size(), 2u);
    EXPECT_TRUE (FolderListing::findFiles (temp / "missing", "*").empty());
}
