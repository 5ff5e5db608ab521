#include "Store/FolderLock.h"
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
