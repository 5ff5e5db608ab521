// Without libFuzzer (GCC builds, the sanitizer run of CI): runs the driver
// once over every file given, or every file in every folder given, and stops
// at the first fault the sanitizers report. Options starting with "-" (as
// libFuzzer's -runs=0) are ignored.
#include "FuzzSupport.h"

#include <cstdio>
#include <vector>

namespace
{
    int runOne (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        // A copy of exactly the input's size, so that a read past it is seen.
        std::vector<uint8_t> input (static_cast<const uint8_t*> (bytes.getData()),
                                    static_cast<const uint8_t*> (bytes.getData()) + bytes.getSize());
        LLVMFuzzerTestOneInput (input.empty() ? nullptr : input.data(), input.size());
        return 0;
    }
}

int main (int argc, char** argv)
{
    int failures = 0, runs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument.startsWith ("-"))
            continue;

        const juce::File item (juce::File::getCurrentWorkingDirectory().getChildFile (argument));
        if (item.isDirectory())
        {
            auto files = item.findChildFiles (juce::File::findFiles, false);
            files.sort();
            for (auto& file : files)
            {
                failures += runOne (file);
                ++runs;
            }
        }
        else
        {
            failures += runOne (item);
            ++runs;
        }
    }
    std::printf ("%s: %d inputs replayed\n", argc > 0 ? argv[0] : "replay", runs);
    return failures == 0 && runs > 0 ? 0 : 1;
}
