#include "PresetConfiguration.h"

#include "Identifiers.h"
#include "Log.h"
#include "LooseJson.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>

namespace
{
namespace Json = Tavorin::LooseJson;

const juce::Identifier idKey ("id"), nameKey ("name"), banksKey ("banks"), presetsKey ("presets"),
    modifiedsKey ("modifieds"), activeModifiedIdsKey ("activeModifiedIds"), msbKey ("msb"), lsbKey ("lsb"),
    nrKey ("nr"), bankIdKey ("bankId"), synthIdKey ("synthId"), categoryIdsKey ("categoryIds"),
    favoriteListIdsKey ("favoriteListIds"), starredKey ("starred"), dislikedKey ("disliked"), notesKey ("notes"),
    presetIdKey ("presetId"), snapshotsKey ("snapshots"), valuesKey ("values"), paramIdKey ("paramId"),
    valueKey ("value");

constexpr const char* unnamedVersion = "Version";

// Lists that are written as null while empty and become arrays with their first element.
juce::var nullableStrings (const std::vector<juce::String>& texts)
{
    return texts.empty() ? juce::var() : Json::stringArray (texts);
}

juce::var bankToVar (const Bank& bank)
{
    auto v = Json::newObject();
    auto* o = v.getDynamicObject();
    o->setProperty (idKey, bank.id);
    o->setProperty (nameKey, bank.name);
    o->setProperty (msbKey, bank.msb);
    o->setProperty (lsbKey, bank.lsb);
    return v;
}

juce::var presetToVar (const Preset& preset)
{
    auto v = Json::newObject();
    auto* o = v.getDynamicObject();
    o->setProperty (idKey, preset.id);
    o->setProperty (nrKey, preset.nr);
    o->setProperty (nameKey, preset.name);
    o->setProperty (bankIdKey, preset.bankId);
    o->setProperty (synthIdKey, preset.synthId);
    o->setProperty (categoryIdsKey, nullableStrings (preset.categoryIds));
    o->setProperty (favoriteListIdsKey, nullableStrings (preset.favoriteListIds));
    o->setProperty (starredKey, preset.starred);
    o->setProperty (dislikedKey, preset.disliked);
    o->setProperty (notesKey, preset.notes);
    return v;
}

juce::var snapshotToVar (const Parameters::ModifiedSnapshot& snapshot)
{
    juce::Array<juce::var> values;
    values.ensureStorageAllocated ((int) snapshot.values.size());
    for (auto& [paramId, value] : snapshot.values)
    {
        auto pair = Json::newObject();
        pair.getDynamicObject()->setProperty (paramIdKey, paramId);
        pair.getDynamicObject()->setProperty (valueKey, value);
        values.add (pair);
    }

    auto v = Json::newObject();
    auto* o = v.getDynamicObject();
    o->setProperty (idKey, snapshot.id);
    o->setProperty (nameKey, snapshot.name);
    o->setProperty (valuesKey, values);
    return v;
}

Bank bankFromVar (const juce::var& v)
{
    Bank bank;
    bank.id = Json::text (v, idKey);
    bank.name = Json::text (v, nameKey);
    bank.msb = Json::integer (v, msbKey);
    bank.lsb = Json::integer (v, lsbKey);
    return bank;
}

Preset presetFromVar (const juce::var& v)
{
    Preset preset;
    preset.id = Json::text (v, idKey);
    preset.nr = Json::integer (v, nrKey);
    preset.name = Json::text (v, nameKey);
    preset.bankId = Json::text (v, bankIdKey);
    preset.synthId = Json::text (v, synthIdKey);
    preset.categoryIds = Json::strings (Json::get (v, categoryIdsKey));
    preset.favoriteListIds = Json::strings (Json::get (v, favoriteListIdsKey));
    preset.starred = Json::boolean (v, starredKey);
    preset.disliked = Json::boolean (v, dislikedKey);
    preset.notes = Json::text (v, notesKey);

    // Liked and disliked exclude each other; a file with both keeps the dislike.
    if (preset.starred && preset.disliked)
        preset.starred = false;

    return preset;
}

Parameters::ModifiedSnapshot snapshotFromVar (const juce::var& v)
{
    Parameters::ModifiedSnapshot snapshot;
    snapshot.id = Json::text (v, idKey);
    snapshot.name = Json::text (v, nameKey);

    if (snapshot.id.isEmpty())
        snapshot.id = Tavorin::Identifiers::newId();
    if (snapshot.name.isEmpty())
        snapshot.name = unnamedVersion;

    for (auto& pair : Json::elements (Json::get (v, valuesKey)))
        if (Json::isObjectLike (pair))
            snapshot.values.emplace_back (Json::text (pair, paramIdKey), Json::integer (pair, valueKey));

    return snapshot;
}
}

PresetConfiguration PresetConfiguration::makeMain()
{
    PresetConfiguration configuration;
    configuration.id = mainId;
    configuration.name = mainName;
    return configuration;
}

juce::var PresetConfiguration::toVar() const
{
    juce::var bankList, presetList;

    for (auto& bank : banks)
        bankList.append (bankToVar (bank));
    for (auto& preset : presets)
        presetList.append (presetToVar (preset));

    juce::Array<juce::var> modifiedList;
    for (auto& [presetId, snapshots] : modifieds)
    {
        juce::Array<juce::var> snapshotList;
        for (auto& snapshot : snapshots)
            snapshotList.add (snapshotToVar (snapshot));

        auto entry = Json::newObject();
        entry.getDynamicObject()->setProperty (presetIdKey, presetId);
        entry.getDynamicObject()->setProperty (snapshotsKey, snapshotList);
        modifiedList.add (entry);
    }

    auto active = Json::newObject();
    for (auto& [presetId, snapshotId] : activeModifiedIds)
        active.getDynamicObject()->setProperty (presetId, snapshotId);

    auto v = Json::newObject();
    auto* o = v.getDynamicObject();
    o->setProperty (idKey, id);
    o->setProperty (nameKey, name);
    o->setProperty (banksKey, bankList);
    o->setProperty (presetsKey, presetList);
    o->setProperty (modifiedsKey, modifiedList);
    o->setProperty (activeModifiedIdsKey, active);
    return v;
}

Tavorin::FlatJson::Index PresetConfiguration::addTo (Tavorin::FlatJson& document, const char* key) const
{
    const auto k = &Tavorin::FlatJson::keyOf;
    // Lists that are null while empty, as in toVar.
    const auto nullableStrings = [&] (const juce::Identifier& listKey, const std::vector<juce::String>& texts)
    {
        if (texts.empty())
            document.addNull (k (listKey));
        else
            document.addStrings (k (listKey), texts);
    };

    const auto index = document.beginObject (key);
    document.addText (k (idKey), id);
    document.addText (k (nameKey), name);

    if (banks.empty())
        document.addNull (k (banksKey));
    else
    {
        document.beginArray (k (banksKey));
        for (auto& bank : banks)
        {
            document.beginObject();
            document.addText (k (idKey), bank.id);
            document.addText (k (nameKey), bank.name);
            document.addInt (k (msbKey), bank.msb);
            document.addInt (k (lsbKey), bank.lsb);
            document.end();
        }
        document.end();
    }

    if (presets.empty())
        document.addNull (k (presetsKey));
    else
    {
        document.beginArray (k (presetsKey));
        for (auto& preset : presets)
        {
            document.beginObject();
            document.addText (k (idKey), preset.id);
            document.addInt (k (nrKey), preset.nr);
            document.addText (k (nameKey), preset.name);
            document.addText (k (bankIdKey), preset.bankId);
            document.addText (k (synthIdKey), preset.synthId);
            nullableStrings (categoryIdsKey, preset.categoryIds);
            nullableStrings (favoriteListIdsKey, preset.favoriteListIds);
            document.addBool (k (starredKey), preset.starred);
            document.addBool (k (dislikedKey), preset.disliked);
            document.addText (k (notesKey), preset.notes);
            document.end();
        }
        document.end();
    }

    document.beginArray (k (modifiedsKey));
    for (auto& [presetId, snapshots] : modifieds)
    {
        document.beginObject();
        document.addText (k (presetIdKey), presetId);
        document.beginArray (k (snapshotsKey));
        for (auto& snapshot : snapshots)
        {
            document.beginObject();
            document.addText (k (idKey), snapshot.id);
            document.addText (k (nameKey), snapshot.name);
            document.beginArray (k (valuesKey));
            for (auto& [paramId, value] : snapshot.values)
            {
                document.beginObject();
                document.addText (k (paramIdKey), paramId);
                document.addInt (k (valueKey), value);
                document.end();
            }
            document.end();
            document.end();
        }
        document.end();
        document.end();
    }
    document.end();

    document.beginObject (k (activeModifiedIdsKey));
    for (auto& [presetId, snapshotId] : activeModifiedIds)
        document.addText (presetId.toRawUTF8(), snapshotId);
    document.end();

    document.end();
    return index;
}

namespace
{
// A configuration from its var, with its presets from addPresets.
template <typename AddPresets>
PresetConfiguration configurationFrom (const juce::var& value, AddPresets&& addPresets)
{
    PresetConfiguration configuration;
    if (! Json::isObjectLike (value))
        return configuration;

    configuration.id = Json::text (value, idKey);
    configuration.name = Json::text (value, nameKey);

    for (auto& bank : Json::elements (Json::get (value, banksKey)))
        configuration.banks.push_back (bankFromVar (bank));

    addPresets (configuration.presets);

    for (auto& entry : Json::elements (Json::get (value, modifiedsKey)))
    {
        if (! Json::isObjectLike (entry))
            continue;

        // Entries with the same preset id join their versions in file order.
        auto& snapshots = configuration.modifieds[Json::text (entry, presetIdKey)];
        for (auto& snapshot : Json::elements (Json::get (entry, snapshotsKey)))
            snapshots.push_back (snapshotFromVar (snapshot));
    }

    auto active = Json::get (value, activeModifiedIdsKey);
    if (Json::isRealObject (active))
        for (auto& property : active.getDynamicObject()->getProperties())
            configuration.activeModifiedIds[property.name.toString()] = property.value.toString();

    // A preset without an id would be written as an empty object key, which no
    // reader takes back, so its synth could never be saved again: it gets one
    // now. Versions filed under the empty id go with it when it is the only one.
    const auto withoutId = std::count_if (configuration.presets.begin(), configuration.presets.end(),
                                          [] (const Preset& preset) { return preset.id.isEmpty(); });
    for (auto& preset : configuration.presets)
    {
        if (preset.id.isNotEmpty())
            continue;

        preset.id = Tavorin::Identifiers::newId();
        Tavorin::Log::write ("PresetConfiguration: preset \"" + preset.name + "\" of configuration \""
                             + configuration.name + "\" had no id; it is now " + preset.id);
        if (withoutId != 1)
            continue;

        if (auto versions = configuration.modifieds.find (juce::String()); versions != configuration.modifieds.end())
        {
            configuration.modifieds[preset.id] = std::move (versions->second);
            configuration.modifieds.erase (juce::String());
        }
        if (auto chosen = configuration.activeModifiedIds.find (juce::String()); chosen != configuration.activeModifiedIds.end())
        {
            configuration.activeModifiedIds[preset.id] = chosen->second;
            configuration.activeModifiedIds.erase (juce::String());
        }
    }

    return configuration;
}

// A text member as the var reader takes it: a text, or null for an empty one.
bool textFrom (const Tavorin::FlatJson::View& value, juce::String& out)
{
    if (value.kind() == Tavorin::JsonKind::text)
        out = juce::String (juce::CharPointer_UTF8 (value.text()));
    else if (value.kind() != Tavorin::JsonKind::null)
        return false;
    return true;
}

bool stringsFrom (const Tavorin::FlatJson::View& value, std::vector<juce::String>& out)
{
    if (value.kind() == Tavorin::JsonKind::null)
        return true;
    if (value.kind() != Tavorin::JsonKind::array)
        return false;
    out.reserve ((size_t) value.size());
    for (int i = 0; i < value.size(); ++i)
    {
        const auto element = value.element (i);
        if (element.kind() != Tavorin::JsonKind::text)
            return false;
        out.emplace_back (juce::CharPointer_UTF8 (element.text()));
    }
    return true;
}

bool flagFrom (const Tavorin::FlatJson::View& value, bool& out)
{
    if (value.kind() == Tavorin::JsonKind::boolean)
        out = value.boolean();
    else if (value.kind() != Tavorin::JsonKind::null)
        return false;
    return true;
}

enum class PresetField { other, id, nr, name, bankId, synthId, categoryIds, favoriteListIds, starred, disliked, notes };

// The field of each key pointer met lately: a parsed document's keys are one
// pointer per text in each of its parts, and every preset of a pack has the same few.
class PresetFields
{
public:
    PresetField of (const char* key)
    {
        auto& slot = slots[(reinterpret_cast<std::uintptr_t> (key) >> 3) % numSlots];
        if (slot.key != key)
            slot = { key, lookUp (key) };
        return slot.field;
    }

private:
    static PresetField lookUp (const char* key)
    {
        const std::pair<const juce::Identifier*, PresetField> names[] = {
            { &idKey, PresetField::id }, { &nrKey, PresetField::nr }, { &nameKey, PresetField::name },
            { &bankIdKey, PresetField::bankId }, { &synthIdKey, PresetField::synthId },
            { &categoryIdsKey, PresetField::categoryIds }, { &favoriteListIdsKey, PresetField::favoriteListIds },
            { &starredKey, PresetField::starred }, { &dislikedKey, PresetField::disliked }, { &notesKey, PresetField::notes },
        };
        for (const auto& [name, field] : names)
            if (std::strcmp (key, Tavorin::FlatJson::keyOf (*name)) == 0)
                return field;
        return PresetField::other;
    }

    struct Slot
    {
        const char* key = nullptr;
        PresetField field = PresetField::other;
    };
    static constexpr size_t numSlots = 64;
    Slot slots[numSlots];
};

// presetFromVar for a preset of the forms the writer makes; false for any
// other, which the var reader takes instead.
bool presetFromView (const Tavorin::FlatJson::View& v, Preset& preset, PresetFields& fields)
{
    if (v.kind() != Tavorin::JsonKind::object)
        return false;

    for (int i = 0; i < v.size(); ++i)
    {
        const auto member = v.member (i);
        bool ok = true;
        switch (fields.of (v.key (i)))
        {
            case PresetField::id:              ok = textFrom (member, preset.id); break;
            case PresetField::name:            ok = textFrom (member, preset.name); break;
            case PresetField::bankId:          ok = textFrom (member, preset.bankId); break;
            case PresetField::synthId:         ok = textFrom (member, preset.synthId); break;
            case PresetField::notes:           ok = textFrom (member, preset.notes); break;
            case PresetField::categoryIds:     ok = stringsFrom (member, preset.categoryIds); break;
            case PresetField::favoriteListIds: ok = stringsFrom (member, preset.favoriteListIds); break;
            case PresetField::starred:         ok = flagFrom (member, preset.starred); break;
            case PresetField::disliked:        ok = flagFrom (member, preset.disliked); break;
            case PresetField::nr:
                if (member.kind() == Tavorin::JsonKind::integer)
                    preset.nr = (int) juce::jlimit ((juce::int64) INT_MIN, (juce::int64) INT_MAX, member.integer());
                else
                    ok = member.kind() == Tavorin::JsonKind::null;
                break;
            case PresetField::other:
                break;
        }
        if (! ok)
            return false;
    }

    if (preset.starred && preset.disliked)
        preset.starred = false;
    return true;
}

// Presets [from, to) of a document's list into their places.
void presetsFromView (const Tavorin::FlatJson& document, const Tavorin::FlatJson::View& list, int from, int to,
                      std::vector<Preset>& presets)
{
    PresetFields fields;
    for (int i = from; i < to; ++i)
        if (! presetFromView (list.element (i), presets[(size_t) i], fields))
            presets[(size_t) i] = presetFromVar (document.toVar (list.elementAt (i)));
}
}

PresetConfiguration PresetConfiguration::fromVar (const juce::var& value)
{
    return configurationFrom (value, [&value] (std::vector<Preset>& into)
    {
        for (auto& preset : Json::elements (Json::get (value, presetsKey)))
            into.push_back (presetFromVar (preset));
    });
}

PresetConfiguration PresetConfiguration::fromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value)
{
    return fromFlat (document, value, presetsFromFlat (document, value));
}

std::vector<Preset> PresetConfiguration::presetsFromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value)
{
    std::vector<Preset> presets;
    if (document.view (value).kind() != Tavorin::JsonKind::object)
        return presets;

    const auto list = document.memberOf (value, Tavorin::FlatJson::keyOf (presetsKey));
    if (list == Tavorin::FlatJson::noNode || document.view (list).kind() != Tavorin::JsonKind::array)
        return presets;

    // A large list is read in short runs on a few threads, each into its own
    // places, each thread taking the next run when it ends one.
    constexpr int presetsPerThread = 1024, presetsPerRun = 256;
    constexpr int maxThreads = 4;
    const auto view = document.view (list);
    const auto count = view.size();
    presets.resize ((size_t) count);
    const auto numThreads = std::clamp (count / presetsPerThread, 1, maxThreads);
    const auto numRuns = std::max (1, count / presetsPerRun);
    Tavorin::WorkerThreads::forEachChunk ((size_t) numRuns, (size_t) numThreads, [&] (size_t r)
    {
        presetsFromView (document, view, (int) ((size_t) count * r / (size_t) numRuns),
                         (int) ((size_t) count * (r + 1) / (size_t) numRuns), presets);
    });
    return presets;
}

PresetConfiguration PresetConfiguration::fromFlat (const Tavorin::FlatJson& document, Tavorin::FlatJson::Index value,
                                                   std::vector<Preset> presets)
{
    // Only the presets are read from the document itself: the rest is a few values.
    if (document.view (value).kind() != Tavorin::JsonKind::object)
        return fromVar (document.toVar (value));

    return fromVar (document.toVar (value, Tavorin::FlatJson::keyOf (presetsKey)), std::move (presets));
}

PresetConfiguration PresetConfiguration::fromVar (const juce::var& withoutPresets, std::vector<Preset> presets)
{
    return configurationFrom (withoutPresets, [&] (std::vector<Preset>& into) { into = std::move (presets); });
}
