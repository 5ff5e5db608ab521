#include "FolderLock.h"

#include "Durability.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavorin
{
namespace
{
    constexpr mode_t lockFileMode = 0644;
    constexpr int retryIntervalMs = 2;

    int flockRetryingOnSignals (int descriptor, int operation)
    {
        const auto& replaced = Durability::currentCalls().flock;
        const auto& flock = replaced ? replaced : Durability::platformCalls().flock;
        int result = 0;
        do
            result = flock (descriptor, operation);
        while (result != 0 && errno == EINTR);
        return result;
    }

    juce::String describe (int error)
    {
        return juce::String (std::strerror (error)) + ", errno " + juce::String (error);
    }
}

juce::String FolderLock::problem() const
{
    if (held)
        return {};
    if (! couldOpen())
        return "could not be opened (" + (error != 0 ? describe (error) : juce::String ("not a file")) + ")";
    if (busy)
        return "stayed taken";
    return "could not be taken (" + describe (error) + ")";
}

FolderLock::FolderLock (const juce::File& lockFile, int timeoutMs, Mode mode)
{
    const auto path = lockFile.getFullPathName();
    if (path.isEmpty())
        return;

    // The folder may be shared with other users: a lock file planted as a symlink
    // must not make this process create or open a file elsewhere. A lock file
    // another user created can still be locked through a read-only descriptor.
    descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, lockFileMode);
    if (descriptor < 0)
        descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        error = errno;

    // A folder in the lock file's place is not a lock anyone else takes.
    struct stat info {};
    if (descriptor >= 0 && (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode)))
    {
        ::close (descriptor);
        descriptor = -1;
    }
    if (descriptor < 0)
        return;

    const int operation = mode == Mode::shared ? LOCK_SH : LOCK_EX;
    if (timeoutMs == waitForever)
    {
        held = flockRetryingOnSignals (descriptor, operation) == 0;
        if (! held)
            error = errno;
        return;
    }

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (flockRetryingOnSignals (descriptor, operation | LOCK_NB) == 0)
        {
            held = true;
            return;
        }
        if (errno != EWOULDBLOCK)
        {
            error = errno;
            return;
        }
        if (juce::Time::getMillisecondCounter() >= end)
        {
            busy = true;
            return;
        }
        juce::Thread::sleep (retryIntervalMs);
    }
}

FolderLock::~FolderLock()
{
    if (descriptor < 0)
        return;

    if (held)
        ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
}
}
