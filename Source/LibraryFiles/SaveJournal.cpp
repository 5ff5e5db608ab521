#include "SaveJournal.h"

#include "Durability.h"
#include "FolderLock.h"
#include "IsoTime.h"
#include "JsonLimits.h"
#include "JsonWriter.h"
#include "Log.h"
#include "LooseJson.h"
#include "SafePaths.h"

#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace Tavorin
{
namespace
{
    const juce::Identifier tsKey ("ts"), pathKey ("path"), rootKey ("root"), merkleRootKey ("merkleRoot");

    struct LastRecord
    {
        juce::String root, ts;
    };

    juce::StringArray linesOf (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addLines (text); // LF, CR LF and CR all end a line
        return lines;
    }
}

juce::String SaveJournal::Mismatch::acknowledgedLine() const
{
    return path + "\t" + expectedRoot + "\t" + actualRoot;
}

SaveJournal::SaveJournal (const juce::File& storageFolder)
    : root (storageFolder), journal (storageFolder.getChildFile (journalName))
{
}

void SaveJournal::rotateIfLarge()
{
    if (! journal.existsAsFile() || journal.getSize() <= rotateAboveBytes)
        return;

    auto rotate = [this]
    {
        auto previous = root.getChildFile (previousJournalName);
        if (previous.exists())
            previous.deleteFile();
        journal.moveFileTo (previous);
    };

    // Several processes append to one journal; only the first to get the lock
    // rotates, the others see the small new journal.
    const FolderLock lock (root.getChildFile (rotateLockName));
    if (! lock.couldOpen())
        rotate();
    else if (lock.isHeld() && journal.getSize() > rotateAboveBytes)
        rotate();
}

void SaveJournal::record (const juce::File& file, const juce::String& merkleRoot)
{
    const auto relativePath = SafePaths::relativePathInside (root, file);
    if (relativePath.isEmpty())
        return;

    rotateIfLarge();

    auto line = LooseJson::newObject();
    line.getDynamicObject()->setProperty (tsKey, IsoTime::nowLocalText());
    line.getDynamicObject()->setProperty (pathKey, relativePath);
    line.getDynamicObject()->setProperty (rootKey, merkleRoot);
    const auto text = JsonWriter::toString (line, true) + "\n";

    auto& calls = Durability::currentCalls();
    auto callOpen = calls.open ? calls.open : Durability::platformCalls().open;
    auto callWrite = calls.write ? calls.write : Durability::platformCalls().write;
    auto callClose = calls.close ? calls.close : Durability::platformCalls().close;

    const int fd = callOpen (journal.getFullPathName().toRawUTF8(), O_CREAT | O_APPEND | O_WRONLY, 0644);
    if (fd < 0)
        return;

    // One write on an O_APPEND descriptor keeps lines of several processes whole.
    const auto numBytes = text.getNumBytesAsUTF8();
    const auto written = callWrite (fd, text.toRawUTF8(), numBytes);
    callClose (fd);

    if (written == (ssize_t) numBytes && ! Durability::fsyncFile (journal))
        Tavorin::Log::write ("SaveJournal::record: fsync failed for " + journal.getFullPathName());
}

juce::String SaveJournal::rootOnDisk (const juce::File& file)
{
    auto parsed = JsonLimits::parse (Durability::readWholeText (file));
    return LooseJson::isObjectLike (parsed) ? LooseJson::text (parsed, merkleRootKey) : juce::String();
}

juce::StringArray SaveJournal::acknowledgedLines() const
{
    auto acknowledged = root.getChildFile (acknowledgedName);
    if (! acknowledged.existsAsFile())
        return {};
    return linesOf (Durability::readWholeText (acknowledged));
}

std::vector<SaveJournal::Mismatch> SaveJournal::checkRecent() const
{
    if (! journal.existsAsFile())
        return {};

    std::map<juce::String, LastRecord> latest; // code-point order of the path
    for (auto& rawLine : linesOf (Durability::readWholeText (journal)))
    {
        auto line = rawLine.trim();
        if (line.isEmpty())
            continue;

        auto parsed = JsonLimits::parse (line);
        if (! LooseJson::isObjectLike (parsed))
            continue;

        auto path = LooseJson::text (parsed, pathKey);
        if (path.isNotEmpty())
            latest[path] = { LooseJson::text (parsed, rootKey), LooseJson::text (parsed, tsKey) };
    }

    std::vector<Pending> candidates;
    for (auto& [path, last] : latest)
    {
        if (last.root.isEmpty())
            continue;

        // The journal is a file anyone can edit; a path that leaves the folder is not followed.
        auto file = SafePaths::descendantFile (root, path);
        if (! file)
        {
            Tavorin::Log::write ("SaveJournal::checkRecent: ignoring unsafe path " + path.quoted());
            continue;
        }

        if (! file->existsAsFile())
            continue;

        if (rootOnDisk (*file) != last.root)
            candidates.push_back ({ path, last.root, last.ts, *file });
    }

    if (candidates.empty())
        return {};

    // A save in flight in another process may be between its rename and its
    // record; only a difference that lasts is reported.
    juce::Thread::sleep (secondLookDelayMs);

    std::vector<Mismatch> mismatches;
    for (auto& candidate : candidates)
    {
        auto actual = rootOnDisk (candidate.file);
        if (actual == candidate.expectedRoot)
            continue;

        const auto size = candidate.file.existsAsFile() ? candidate.file.getSize() : (juce::int64) 0;
        Tavorin::Log::write ("SaveJournal::checkRecent: mismatch on " + candidate.path + " - expected="
                                  + candidate.expectedRoot + ", actual="
                                  + (actual.isEmpty() ? juce::String ("<empty/parse-failed>") : actual)
                                  + ", journalEntryTs=" + candidate.journalTs + ", fileSize=" + juce::String (size));
        mismatches.push_back ({ candidate.path, candidate.expectedRoot, actual, candidate.journalTs });
    }

    if (! mismatches.empty())
    {
        // Whole lines only: a file that changed again has a new actual root and is reported again.
        auto acknowledged = acknowledgedLines();
        mismatches.erase (std::remove_if (mismatches.begin(), mismatches.end(),
                                          [&] (const Mismatch& m) { return acknowledged.contains (m.acknowledgedLine()); }),
                          mismatches.end());
    }

    return mismatches;
}

bool SaveJournal::acknowledge (const std::vector<Mismatch>& shown) const
{
    auto acknowledged = root.getChildFile (acknowledgedName);
    auto lines = acknowledgedLines();
    bool added = false;

    for (auto& mismatch : shown)
    {
        auto line = mismatch.acknowledgedLine();
        if (! lines.contains (line))
        {
            lines.add (line);
            added = true;
        }
    }

    if (! added && acknowledged.existsAsFile())
        return true;

    lines.removeEmptyStrings();
    auto text = lines.joinIntoString ("\r\n") + (lines.isEmpty() ? "" : "\r\n");
    // What the user dismissed must stay dismissed after a power loss as well.
    return Durability::replaceWithBytes (acknowledged, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
}
