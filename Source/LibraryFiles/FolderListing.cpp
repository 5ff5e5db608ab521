#include "FolderListing.h"

#include "SafePaths.h"
#include "Utf8Text.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavorin::FolderListing
{
namespace
{
    bool matchesAny (const juce::String& name, const juce::StringArray& wildcards)
    {
        for (auto& wildcard : wildcards)
            if (name.matchesWildcard (wildcard, false))
                return true;
        return false;
    }

    // Lists the open folder descriptor, which it closes.
    void listInto (int folderFd, const juce::File& folder, const juce::StringArray& wildcards, int levelsLeft,
                   std::vector<juce::File>& found)
    {
        auto* dir = ::fdopendir (folderFd);
        if (dir == nullptr)
        {
            ::close (folderFd);
            return;
        }

        while (auto* entry = ::readdir (dir))
        {
            const char* rawName = entry->d_name;
            const auto nameBytes = std::strlen (rawName);
            if (! Utf8Text::isValid (rawName, nameBytes))
                continue;

            const auto name = juce::String::fromUTF8 (rawName, (int) nameBytes);
            const auto child = SafePaths::childFile (folder, name);
            if (! child)
                continue; // ".", "..", and names no file of ours could have

            struct stat info {};
            if (::fstatat (::dirfd (dir), rawName, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            if (S_ISREG (info.st_mode))
            {
                if (matchesAny (name, wildcards))
                    found.push_back (*child);
            }
            else if (S_ISDIR (info.st_mode) && levelsLeft > 0)
            {
                // O_NOFOLLOW: a link swapped in since the look above is not followed either.
                const int childFd = ::openat (::dirfd (dir), rawName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd >= 0)
                    listInto (childFd, *child, wildcards, levelsLeft - 1, found);
            }
        }
        ::closedir (dir);
    }
}

std::vector<juce::File> findFiles (const juce::File& folder, const juce::String& wildcards, int subfolderLevels)
{
    std::vector<juce::File> found;
    if (folder == juce::File())
        return found;

    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return found;

    listInto (fd, folder, juce::StringArray::fromTokens (wildcards, ";", {}),
              juce::jlimit (0, maxSubfolderLevels, subfolderLevels), found);
    return found;
}
}
