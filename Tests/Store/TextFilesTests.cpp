#include "Store/TextFiles.h"
#include "Support/DurableWriteProbe.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using Tavorin::Testing::TempFolder;
namespace TextFiles = Tavorin::TextFiles;

TEST (TextFiles, ReplacesTheWholeFileWithCrLfLines)
{
    TempFolder folder;
    auto target = folder / "notes.txt";
    ASSERT_TRUE (target.replaceWithText ("a much longer previous content"));

    ASSERT_TRUE (TextFiles::replaceWithText (target, "one\ntwo\r\nthree"));
    juce::MemoryBlock bytes;
    target.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "one\r\ntwo\r\nthree");
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (TextFiles, FailuresLeaveThePreviousFile)
{
    TempFolder folder;
    ASSERT_TRUE ((folder / "blocker").replaceWithText ("file"));
    ASSERT_TRUE ((folder / "dir").createDirectory());

    struct Case { juce::File target; };
    const Case cases[] = { { folder / "blocker/inside.txt" }, { folder / "missing/inside.txt" }, { folder / "dir" }, { juce::File() } };
    for (const auto& c : cases)
        EXPECT_FALSE (TextFiles::replaceWithText (c.target, "x")) << c.target.getFullPathName();

    EXPECT_EQ ((folder / "blocker").loadFileAsString(), "file");
    EXPECT_TRUE ((folder / "dir").isDirectory());
}

TEST (TextFiles, TheNewTextIsFlushedBeforeItTakesThePreviousOnesPlace)
{
    TempFolder folder;
    const auto target = folder / "prefs.txt";
    Tavorin::Testing::DurableWriteProbe probe;
    ASSERT_TRUE (TextFiles::replaceWithText (target, "value"));
    EXPECT_TRUE (probe.placedDurably (target));
}
