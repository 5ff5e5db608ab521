// Watches the durable write's system calls for its lifetime and tells whether a
// file was put in place by a rename of a temporary file that had been flushed.
#pragma once

#include "LibraryFiles/Durability.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Tavorin::Testing
{
    class DurableWriteProbe
    {
    public:
        DurableWriteProbe()
        {
            auto calls = Durability::platformCalls();
            const auto real = calls;
            calls.open = [this, real] (const char* path, int flags, int mode)
            {
                const int fd = real.open (path, flags, mode);
                const std::lock_guard<std::mutex> hold (mutex);
                if (fd >= 0)
                    paths[fd] = path;
                return fd;
            };
            auto noteFlush = [this] (int fd, int result)
            {
                const std::lock_guard<std::mutex> hold (mutex);
                if (result == 0 && paths.count (fd) > 0)
                    flushed.insert (paths[fd]);
                return result;
            };
            calls.fullFsync = [real, noteFlush] (int fd) { return noteFlush (fd, real.fullFsync (fd)); };
            calls.fsync = [real, noteFlush] (int fd) { return noteFlush (fd, real.fsync (fd)); };
            calls.rename = [this, real] (const char* from, const char* to)
            {
                const int result = real.rename (from, to);
                const std::lock_guard<std::mutex> hold (mutex);
                if (result == 0 && flushed.count (from) > 0)
                    placedFlushed.insert (to);
                return result;
            };
            scoped = std::make_unique<Durability::ScopedSystemCalls> (calls);
        }

        bool placedDurably (const juce::File& target) const
        {
            const std::lock_guard<std::mutex> hold (mutex);
            return placedFlushed.count (target.getFullPathName().toStdString()) > 0;
        }

    private:
        mutable std::mutex mutex;
        std::map<int, std::string> paths;
        std::set<std::string> flushed, placedFlushed;
        std::unique_ptr<Durability::ScopedSystemCalls> scoped;
    };
}
