#include "Support/ChildProcess.h"

#include <cstdio>
#include <map>

namespace Tavorin::Testing
{
namespace
{
    constexpr const char* childFlag = "--tavorin-child=";

    std::map<juce::String, ChildMain>& registry()
    {
        static std::map<juce::String, ChildMain> jobs;
        return jobs;
    }
}

bool registerChild (const juce::String& name, ChildMain job)
{
    registry()[name] = std::move (job);
    return true;
}

std::optional<int> runChildIfAsked (int argc, char** argv)
{
    if (argc < 2 || ! juce::String (argv[1]).startsWith (childFlag))
        return std::nullopt;

    auto name = juce::String (argv[1]).fromFirstOccurrenceOf (childFlag, false, false);
    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    auto found = registry().find (name);
    if (found == registry().end())
        return 127;

    return found->second (args);
}

juce::StringArray childCommand (const juce::String& name, const juce::StringArray& args)
{
    juce::StringArray command;
    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add (childFlag + name);
    command.addArray (args);
    return command;
}

void tellParent (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

bool waitForFile (const juce::File& file, int timeoutMs)
{
    constexpr int pollIntervalMs = 2;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! file.exists())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (pollIntervalMs);
    }
    return true;
}
}
