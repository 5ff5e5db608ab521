#include "SysExFile.h"

#include "LibraryFiles/Durability.h"
#include "LibraryFiles/SafePaths.h"

#include <fcntl.h>

namespace Fetch
{
namespace
{
    constexpr int outputBufferBytes = 16384;
    constexpr auto patchDataFolderName = "patchdata";

    // A temporary file that is ready to be moved over its target; the
    // temporary file goes with the record unless it was moved.
    struct Pending
    {
        explicit Pending (const juce::File& targetFile) : target (targetFile), temporary (targetFile) {}

        juce::File target;
        juce::TemporaryFile temporary;
    };

    // A plain fsync through the same system-call table as the rest of the
    // durable writes, so fault tests reach this step too.
    bool fsyncOnly (const juce::File& file)
    {
        const auto& calls = Tavorin::Durability::currentCalls();
        const auto& platform = Tavorin::Durability::platformCalls();
        auto& open = calls.open ? calls.open : platform.open;
        auto& fsync = calls.fsync ? calls.fsync : platform.fsync;
        auto& close = calls.close ? calls.close : platform.close;

        const int fd = open (file.getFullPathName().toRawUTF8(), O_RDONLY, 0);
        if (fd < 0)
            return false;

        const bool flushed = fsync (fd) == 0;
        close (fd);
        return flushed;
    }

    std::unique_ptr<Pending> writeTemporary (const FileContent& pair)
    {
        const auto& [target, bytes] = pair;
        if (! target.getParentDirectory().createDirectory())
            return {};

        auto pending = std::make_unique<Pending> (target);
        const auto& file = pending->temporary.getFile();
        {
            juce::FileOutputStream out (file, outputBufferBytes);
            if (! out.openedOk())
                return {};   // the record deletes whatever was created

            if (! bytes.empty() && ! out.write (bytes.data(), bytes.size()))
                return {};

            out.flush();
            if (out.getStatus().failed())
                return {};
        }

        if (! fsyncOnly (file))
            return {};

        return pending;
    }
}

std::optional<juce::File> patchDataFile (const juce::File& storageFolder,
                                         const juce::String& synthId,
                                         const juce::String& presetId)
{
    using Tavorin::SafePaths::childFile;

    // Without a storage folder the path would start at the file system's root.
    if (storageFolder == juce::File() || ! Tavorin::SafePaths::isSafeComponent (presetId))
        return std::nullopt;

    auto synthFolder = childFile (storageFolder.getChildFile (patchDataFolderName), synthId);
    if (! synthFolder)
        return std::nullopt;
    return childFile (*synthFolder, presetId + ".syx");
}

std::vector<uint8_t> joinMessages (const std::vector<std::vector<uint8_t>>& messages)
{
    std::vector<uint8_t> bytes;
    for (auto& message : messages)
        bytes.insert (bytes.end(), message.begin(), message.end());
    return bytes;
}

int32_t writeFilesDurably (const std::vector<FileContent>& files)
{
    std::vector<std::unique_ptr<Pending>> pending;
    for (auto& pair : files)
        if (auto written = writeTemporary (pair))
            pending.push_back (std::move (written));

    if (pending.empty())
        return 0;

    // One full flush for the whole set: every earlier file was synced already.
    if (! Tavorin::Durability::fsyncFile (pending.back()->temporary.getFile()))
        return 0;

    int32_t replaced = 0;
    for (auto& record : pending)
        if (record->temporary.overwriteTargetFileWithTemporary())
            ++replaced;

    Tavorin::Durability::fsyncContainingDir (pending.back()->target);
    return replaced;
}
}
