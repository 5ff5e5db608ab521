#include "FuzzSupport.h"

#include "LibraryFiles/Log.h"
#include "LibraryFiles/Utf8Text.h"

namespace Tavorin::Fuzz
{
namespace
{
    struct Silent : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Scratch
    {
        Scratch()
            : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tavorin-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                         + juce::String (juce::Random::getSystemRandom().nextInt64())))
        {
            folder.createDirectory();
        }
        ~Scratch() { folder.deleteRecursively(); }

        juce::File folder;
    };
}

void quiet()
{
    static Silent silent;
    static const bool installed = [] { Log::installSink (&silent); return true; }();
    juce::ignoreUnused (installed);
}

const juce::File& scratchFolder()
{
    static Scratch scratch;
    return scratch.folder;
}

juce::File writeScratch (const juce::String& relativePath, const uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
    return file;
}

juce::String text (const uint8_t* data, size_t size)
{
    juce::String result;
    Utf8Text::decode (data, size, result);
    return result;
}
}
