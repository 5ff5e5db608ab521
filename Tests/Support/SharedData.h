// The real input files beside the project (midi-guide, dumps, param-sources),
// read in place. A checkout without them skips the tests that read them, with
// a message naming the folder that is missing.
#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace Tavorin::Testing
{
    // TAVORIN_SHARED_DATA_DIR from the environment when set (a relative one from the
    // working folder), else the folder the build was configured with.
    inline juce::File sharedDataFolder()
    {
        if (const char* dir = std::getenv ("TAVORIN_SHARED_DATA_DIR"); dir != nullptr && *dir != 0)
            return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (dir));
        return juce::File (juce::String (TAVORIN_SHARED_DATA_DIR));
    }

    // One folder of the data: "midi-guide", "dumps" or "param-sources".
    inline juce::File sharedData (const juce::String& folderName)
    {
        return sharedDataFolder().getChildFile (folderName);
    }

    // Why a test of the folder's files cannot run; empty when the folder is there.
    inline juce::String missingSharedData (const juce::String& folderName)
    {
        const auto folder = sharedData (folderName);
        if (folder.isDirectory())
            return {};
        return "the shared test data folder " + folder.getFullPathName()
               + " is missing (TAVORIN_SHARED_DATA_DIR names another)";
    }
}

// In a test's body or its fixture's SetUp: skips the test when the folder is missing.
#define TAVORIN_SKIP_WITHOUT_SHARED_DATA(folderName)                                                            \
    if (const auto tavorinMissingData = ::Tavorin::Testing::missingSharedData (folderName);                    \
        tavorinMissingData.isNotEmpty())                                                                        \
    GTEST_SKIP() << tavorinMissingData
