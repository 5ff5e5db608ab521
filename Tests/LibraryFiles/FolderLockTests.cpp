#include "LibraryFiles/FolderLock.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using Tavorin::FolderLock;
using Tavorin::Testing::TempFolder;

TEST (FolderLock, ExcludesASecondHolderUntilReleased)
{
    TempFolder folder;
    const auto lockFile = folder / ".save.lock";
    {
        FolderLock first (lockFile);
        ASSERT_TRUE (first.isHeld());

        FolderLock second (lockFile, 50);
        EXPECT_TRUE (second.couldOpen());
        EXPECT_FALSE (second.isHeld());
    }
    FolderLock third (lockFile, 0);
    EXPECT_TRUE (third.isHeld());
}

TEST (FolderLock, WhatCannotBeALockIsNotHeld)
{
    TempFolder folder;
    const auto directory = folder / "a-folder";
    directory.createDirectory();
    const auto link = folder / "link.lock";
    link.getParentDirectory().getChildFile ("target").replaceWithText ("");
    ASSERT_TRUE ((folder / "target").createSymbolicLink (link, true));

    for (auto& file : { directory, link, folder / "missing/x.lock", juce::File() })
    {
        FolderLock lock (file, 0);
        EXPECT_FALSE (lock.isHeld()) << file.getFullPathName();
        EXPECT_FALSE (lock.couldOpen()) << file.getFullPathName();
    }
}

TEST (FolderLock, AReadOnlyLockFileIsStillLocked)
{
    TempFolder folder;
    const auto lockFile = folder / ".save.lock";
    lockFile.replaceWithText ("");
    ::chmod (lockFile.getFullPathName().toRawUTF8(), 0444);

    FolderLock lock (lockFile, 0);
    EXPECT_TRUE (lock.isHeld());
}

TEST (FolderLock, SharedHoldersCoexistAndKeepAnExclusiveOneOut)
{
    TempFolder folder;
    const auto lockFile = folder / ".restore.lock";
    {
        FolderLock first (lockFile, 0, FolderLock::Mode::shared);
        FolderLock second (lockFile, 0, FolderLock::Mode::shared);
        EXPECT_TRUE (first.isHeld());
        EXPECT_TRUE (second.isHeld());

        FolderLock exclusive (lockFile, 0);
        EXPECT_FALSE (exclusive.isHeld());
        EXPECT_TRUE (exclusive.timedOut());
    }
    FolderLock exclusive (lockFile, 0);
    EXPECT_TRUE (exclusive.isHeld());
    EXPECT_FALSE (exclusive.timedOut());

    FolderLock shared (lockFile, 0, FolderLock::Mode::shared);
    EXPECT_FALSE (shared.isHeld());
    EXPECT_TRUE (shared.timedOut());

    FolderLock nothing (juce::File(), 0);
    EXPECT_FALSE (nothing.timedOut());
}
