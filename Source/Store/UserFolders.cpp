#include "Store/UserFolders.h"

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavorin::UserFolders
{
namespace
{
    constexpr const char* prefsDirVariable = "TAVORIN_PREFS_DIR";

    juce::String environmentValue (const char* name)
    {
        if (const char* value = std::getenv (name))
            return juce::String::fromUTF8 (value);
        return {};
    }

    // A relative path in a variable counts from the working folder, as a shell would read it.
    juce::File folderFromText (const juce::String& path)
    {
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }
}

juce::File homeFolder()
{
    auto home = environmentValue ("HOME");
    if (home.isNotEmpty())
        return folderFromText (home);

    if (auto* entry = ::getpwuid (::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return juce::File (juce::String::fromUTF8 (entry->pw_dir));

    return juce::File ("/");
}

juce::File studioFolder()
{
    return homeFolder().getChildFile ("Library/Audio/TavorinStudio");
}

juce::File olderStudioFolder()
{
    return homeFolder().getChildFile ("Library/Audio/Tavorin");
}

juce::File legacyFolder()
{
    auto config = environmentValue ("XDG_CONFIG_HOME");
    auto base = config.isNotEmpty() ? folderFromText (config) : homeFolder().getChildFile (".config");
    return base.getChildFile ("Tavorin");
}

bool prefsFolderIsOverridden()
{
    return environmentValue (prefsDirVariable).isNotEmpty();
}

juce::File prefsFolder()
{
    auto overridden = environmentValue (prefsDirVariable);
    return overridden.isNotEmpty() ? folderFromText (overridden) : studioFolder();
}

juce::File logsFolder()
{
    return homeFolder().getChildFile ("Library/Logs");
}

juce::File documentsFolder()
{
    auto documents = environmentValue ("XDG_DOCUMENTS_DIR");
    if (documents.isNotEmpty())
        return folderFromText (documents.replace ("$HOME", homeFolder().getFullPathName()));
    return homeFolder().getChildFile ("Documents");
}

juce::int64 modificationTimeMs (const juce::File& file)
{
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;
    return (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
}

bool setModificationTimeMs (const juce::File& file, juce::int64 millisecondsSinceEpoch)
{
    if (millisecondsSinceEpoch < 0)
        return false;

    struct timespec times[2] {};
    times[0].tv_sec = (time_t) (millisecondsSinceEpoch / 1000);
    times[0].tv_nsec = (long) (millisecondsSinceEpoch % 1000) * 1000000L;
    times[1] = times[0];
    return file.getFullPathName().isNotEmpty()
        && ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}
}
