#include "Store/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Tavorin
{
namespace
{
    constexpr mode_t lockFileMode = 0644;
}

FolderLock::FolderLock (const juce::File& lockFile)
{
    if (lockFile.getFullPathName().isEmpty())
        return;

    // The folder may be shared with other users: a lock file planted as a symlink
    // must not make this process create or open a file elsewhere.
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                         lockFileMode);
    if (descriptor < 0)
        return;

    int result = 0;
    do
        result = ::flock (descriptor, LOCK_EX);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        ::close (descriptor);
        descriptor = -1;
    }
}

FolderLock::~FolderLock()
{
    if (descriptor < 0)
        return;

    ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
}
}
