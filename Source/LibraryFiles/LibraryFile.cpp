#include "LibraryFile.h"

#include "Integrity.h"
#include "Log.h"
#include "LooseJson.h"
#include "SafePaths.h"

#include <mutex>
#include <optional>

namespace
{
namespace Json = Tavorin::LooseJson;

const juce::Identifier synthsKey ("synths"), synthIdsKey ("synthIds"), categoriesKey ("categories"),
    favoritesKey ("favorites"), idKey ("id"), nameKey ("name"), manufacturerKey ("manufacturer"), colourKey ("colour");

template <typename Item>
void readColoured (const juce::var& list, std::vector<Item>& out)
{
    for (auto& element : Json::elements (list))
    {
        Item item { Json::text (element, idKey), Json::text (element, nameKey), Json::text (element, colourKey) };
        if (item.id.isNotEmpty())
            out.push_back (std::move (item));
    }
}

template <typename Item>
juce::var writeColoured (const std::vector<Item>& items)
{
    juce::Array<juce::var> list;
    for (auto& item : items)
    {
        auto entry = Json::newObject();
        entry.getDynamicObject()->setProperty (idKey, item.id);
        entry.getDynamicObject()->setProperty (nameKey, item.name);
        if (item.colour.isNotEmpty())
            entry.getDynamicObject()->setProperty (colourKey, item.colour);
        list.add (entry);
    }
    return list;
}

bool namesAPackFile (const SynthHeader& header)
{
    return header.id.isNotEmpty() && Tavorin::SafePaths::isSafeComponent (header.id + ".json");
}

// A header's id names its pack file later; one that would leave "synths" is dropped here.
bool keepHeader (const SynthHeader& header, const juce::File& file)
{
    if (header.id.isEmpty())
        return false;

    if (namesAPackFile (header))
        return true;

    Tavorin::Log::write ("LibraryFile: ignoring synth with unsafe id " + header.id.quoted() + " in "
                              + file.getFullPathName());
    return false;
}

// The index as the file holds it.
bool loadIndex (const juce::File& file, LibraryData& data, int& revision)
{
    const auto reading = Tavorin::Integrity::readFile (file);
    revision = reading.revisionId;

    if (! reading.readable())
    {
        Tavorin::Log::write ("LibraryFile: refusing to load " + file.getFullPathName());
        return false;
    }

    const auto& payload = reading.payload;

    data.synths.clear();
    data.categories.clear();
    data.favorites.clear();

    const auto synths = Json::get (payload, synthsKey);
    if (synths.isArray())
    {
        for (auto& element : *synths.getArray())
        {
            SynthHeader header { Json::text (element, idKey), Json::text (element, nameKey),
                                 Json::text (element, manufacturerKey) };
            if (keepHeader (header, file))
                data.synths.push_back (std::move (header));
        }
    }
    else
    {
        for (auto& element : Json::elements (Json::get (payload, synthIdsKey)))
        {
            SynthHeader header { element.toString(), {}, {} };
            if (keepHeader (header, file))
                data.synths.push_back (std::move (header));
        }
    }

    readColoured (Json::get (payload, categoriesKey), data.categories);
    readColoured (Json::get (payload, favoritesKey), data.favorites);
    return true;
}

// The index read last, by the version of the file it came from: the store's load
// and the published manifest written right after it read one parse of a large
// index between them.
struct LastRead
{
    std::mutex lock;
    std::optional<Tavorin::Integrity::FileVersion> version; // guarded by lock
    LibraryData data;                                       // guarded by lock
    int revision = 0;                                       // guarded by lock
};

LastRead& lastRead()
{
    static LastRead last;
    return last;
}
}

bool LibraryFile::load (LibraryData& data, int* revisionOut) const
{
    if (revisionOut != nullptr)
        *revisionOut = 0;

    if (! file.existsAsFile())
        return false;

    const auto before = Tavorin::Integrity::versionOf (file);
    if (before)
    {
        auto& last = lastRead();
        const std::lock_guard<std::mutex> guard (last.lock);
        if (last.version == before)
        {
            data = last.data;
            if (revisionOut != nullptr)
                *revisionOut = last.revision;
            return true;
        }
    }

    int revision = 0;
    const bool loaded = loadIndex (file, data, revision);
    if (revisionOut != nullptr)
        *revisionOut = revision;

    // Kept only when the file stayed the same version while it was read.
    if (const auto after = Tavorin::Integrity::versionOf (file); loaded && before && after == before)
    {
        auto& last = lastRead();
        const std::lock_guard<std::mutex> guard (last.lock);
        last.version = after;
        last.data = data;
        last.revision = revision;
    }
    return loaded;
}

juce::var LibraryFile::toPayload (const LibraryData& data)
{
    juce::Array<juce::var> synths;
    for (auto& header : data.synths)
    {
        auto entry = Json::newObject();
        entry.getDynamicObject()->setProperty (idKey, header.id);
        entry.getDynamicObject()->setProperty (nameKey, header.name);
        entry.getDynamicObject()->setProperty (manufacturerKey, header.manufacturer);
        synths.add (entry);
    }

    auto payload = Json::newObject();
    payload.getDynamicObject()->setProperty (synthsKey, synths);
    payload.getDynamicObject()->setProperty (categoriesKey, writeColoured (data.categories));
    payload.getDynamicObject()->setProperty (favoritesKey, writeColoured (data.favorites));
    return payload;
}

bool LibraryFile::save (const LibraryData& data, int revisionId, Tavorin::SaveJournal* journal) const
{
    juce::String root;
    if (! Tavorin::Integrity::atomicWriteWrapped (file, toPayload (data), revisionId, journal, {}, &root))
        return false;

    // When the file now on disk carries this root and revision, its payload is
    // this one, whoever renamed it there: the next load may take the data as
    // a read of it would give it.
    const auto version = Tavorin::Integrity::versionOf (file);
    const bool ours = version && Tavorin::Integrity::peekHeaderValue (file, "merkleRoot").toString() == root
                   && Tavorin::Integrity::readHeader (file).revisionId == revisionId
                   && Tavorin::Integrity::versionOf (file) == version;
    if (ours)
    {
        LibraryData asRead;
        for (const auto& header : data.synths)
            if (namesAPackFile (header))
                asRead.synths.push_back (header);
        for (const auto& category : data.categories)
            if (category.id.isNotEmpty())
                asRead.categories.push_back (category);
        for (const auto& list : data.favorites)
            if (list.id.isNotEmpty())
                asRead.favorites.push_back (list);

        auto& last = lastRead();
        const std::lock_guard<std::mutex> guard (last.lock);
        last.version = version;
        last.data = std::move (asRead);
        last.revision = revisionId;
    }
    return true;
}
