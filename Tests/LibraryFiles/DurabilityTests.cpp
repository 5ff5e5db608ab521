#include "LibraryFiles/Durability.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

using namespace Tavorin;

namespace
{
int failWith (int error)
{
    errno = error;
    return -1;
}
}

TEST (Durability, FlushRefusesMissingFilesAndFolders)
{
    Testing::TempFolder temp;
    Testing::LogCapture log;

    EXPECT_FALSE (Durability::fsyncFile (temp / "missing.json"));
    EXPECT_FALSE (Durability::fsyncFile (temp.get()));
    EXPECT_FALSE (Durability::fsyncFile (juce::File()));
    EXPECT_TRUE (log.lines().isEmpty());

    EXPECT_FALSE (Durability::fsyncContainingDir (temp / "no-such-folder/file.json"));
    EXPECT_TRUE (Durability::fsyncContainingDir (temp / "file.json"));

    auto file = temp / "file.json";
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (Durability::fsyncFile (file));
}

TEST (Durability, FullFlushFallsBackToFsync)
{
    Testing::TempFolder temp;
    auto file = temp / "file.json";
    ASSERT_TRUE (file.replaceWithText ("x"));

    Testing::LogCapture log;
    {
        Durability::SystemCalls calls;
        calls.fullFsync = [] (int) { return failWith (ENOTSUP); };
        Durability::ScopedSystemCalls scoped (calls);
        EXPECT_TRUE (Durability::fsyncFile (file));
    }
    EXPECT_TRUE (log.lines().isEmpty());

    {
        Durability::SystemCalls calls;
        calls.fullFsync = [] (int) { return failWith (ENOTSUP); };
        calls.fsync = [] (int) { return failWith (EIO); };
        Durability::ScopedSystemCalls scoped (calls);
        EXPECT_FALSE (Durability::fsyncFile (file));
        EXPECT_FALSE (Durability::fsyncContainingDir (file));
    }
    EXPECT_EQ (log.lines(), juce::StringArray ("Durability::fsyncFile: F_FULLFSYNC and fsync both failed for "
                                               + file.getFullPathName()));
}

TEST (Durability, OpenFailureIsLoggedWithErrno)
{
    Testing::TempFolder temp;
    auto file = temp / "file.json";
    ASSERT_TRUE (file.replaceWithText ("x"));

    Testing::LogCapture log;
    Durability::SystemCalls calls;
    calls.open = [] (const char*, int, int) { return failWith (EACCES); };
    Durability::ScopedSystemCalls scoped (calls);

    EXPECT_FALSE (Durability::fsyncFile (file));
    EXPECT_EQ (log.text(), "Durability::fsyncFile: open() failed for " + file.getFullPathName() + " (errno "
                               + juce::String (EACCES) + ")");
    EXPECT_FALSE (Durability::writeWholeFile (temp / "other", "abc", 3));
}

TEST (Durability, ReplaceLeavesOneFileWithTheNewContent)
{
    Testing::TempFolder temp;
    auto target = temp / "library.json";
    auto temporary = temp / "library.json.1f.tmp";
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_TRUE (Durability::writeWholeFile (temporary, "new", 3));

    EXPECT_TRUE (Durability::atomicReplace (temporary, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (temporary.exists());
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (Durability, RenameIntoMissingFolderLogsErrno)
{
    Testing::TempFolder temp;
    auto temporary = temp / "a.tmp";
    ASSERT_TRUE (temporary.replaceWithText ("new"));
    auto target = temp / "missing/a.json";

    Testing::LogCapture log;
    EXPECT_FALSE (Durability::atomicReplace (temporary, target));
    EXPECT_EQ (log.text(), "Durability::atomicReplace: rename() failed for " + target.getFullPathName() + " (errno "
                               + juce::String (ENOENT) + ")");
    EXPECT_TRUE (temporary.existsAsFile());
}

TEST (Durability, FullDiskFailsTheWrite)
{
    Testing::TempFolder temp;
    Durability::SystemCalls calls;
    calls.write = [] (int, const void*, size_t) -> ssize_t { return failWith (ENOSPC); };
    Durability::ScopedSystemCalls scoped (calls);
    EXPECT_FALSE (Durability::writeWholeFile (temp / "f", "abcd", 4));
}

TEST (Durability, ReplaceWithBytesLeavesOnlyTheTarget)
{
    Testing::TempFolder temp;
    auto target = temp / "export.json";
    ASSERT_TRUE (target.replaceWithText ("old"));

    EXPECT_TRUE (Durability::replaceWithBytes (target, "new", 3));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    Testing::LogCapture log;
    Durability::SystemCalls calls;
    calls.fullFsync = [] (int) { return failWith (ENOTSUP); };
    calls.fsync = [] (int) { return failWith (EIO); };
    Durability::ScopedSystemCalls scoped (calls);
    EXPECT_FALSE (Durability::replaceWithBytes (target, "newer", 5));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (DurabilityThreads, ReadsGiveOneWholeVersionWhileAnotherThreadReplacesTheFile)
{
    // A long and a short version replace each other by rename while the file is
    // read; a reader must never get a version cut short or a mix of the two.
    Tavorin::Testing::TempFolder folder;
    const auto target = folder.get().getChildFile ("library.json");
    const std::string longText (256 * 1024, 'L');
    const std::string shortText (1024, 's');
    ASSERT_TRUE (Tavorin::Durability::replaceWithBytes (target, longText.data(), longText.size()));

    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
        {
            const auto& text = (i % 2 == 0) ? shortText : longText;
            const auto temporary = Tavorin::Durability::temporarySibling (target);
            Tavorin::Durability::writeWholeFile (temporary, text.data(), text.size());
            Tavorin::Durability::atomicReplace (temporary, target);
        }
    });

    int wholeReads = 0;
    for (int i = 0; i < 400; ++i)
    {
        juce::MemoryBlock content;
        ASSERT_TRUE (Tavorin::Durability::readWholeFile (target, content));
        const std::string text (static_cast<const char*> (content.getData()), content.getSize());
        EXPECT_TRUE (text == longText || text == shortText) << "read " << text.size() << " bytes";
        wholeReads += (text == longText || text == shortText) ? 1 : 0;
    }

    stop = true;
    writer.join();
    EXPECT_EQ (wholeReads, 400);
    EXPECT_EQ (Tavorin::Durability::readWholeText (target).length() % 1024, 0);
}

TEST (Durability, ReadWholeTextOfAMissingFileIsEmpty)
{
    Tavorin::Testing::TempFolder folder;
    juce::MemoryBlock content;
    EXPECT_FALSE (Tavorin::Durability::readWholeFile (folder.get().getChildFile ("missing"), content));
    EXPECT_TRUE (Tavorin::Durability::readWholeText (folder.get().getChildFile ("missing")).isEmpty());
}
