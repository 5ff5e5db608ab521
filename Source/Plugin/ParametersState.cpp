#include "ParametersState.h"

#include "LibraryFiles/Identifiers.h"
#include "PluginStateJson.h"

#include <cstdlib>
#include <utility>

namespace Parameters
{
    namespace
    {
        constexpr const char* versionPrefix = "Version ";
        constexpr const char* legacyPrefix = "Modified ";
        constexpr const char* modifiedModeText = "modified";
        constexpr const char* defaultModeText = "default";
        constexpr const char* unnamedVersionName = "Version";
        constexpr const char* legacyVersionName = "Version 1";

        // The leading integer as the C library reads it (blanks skipped, none gives 0).
        int leadingInteger (const juce::String& text)
        {
            return std::atoi (text.toRawUTF8());
        }

        juce::var arrayOf (juce::Array<juce::var> items)
        {
            return juce::var (std::move (items));
        }

        std::vector<std::pair<juce::String, int>> valuesFrom (const juce::var& values)
        {
            std::vector<std::pair<juce::String, int>> result;

            if (const auto* items = values.getArray())
                for (const auto& item : *items)
                    if (item.getDynamicObject() != nullptr)
                        result.emplace_back (item.getProperty ("paramId", {}).toString(),
                                             PluginStateJson::integerOf (item.getProperty ("value", {}), 0));

            return result;
        }
    }

    juce::String ParametersState::keyFor (const juce::String& synthId, const juce::String& presetId)
    {
        return synthId + ":" + presetId;
    }

    juce::String ParametersState::synthPartOf (const juce::String& key)
    {
        return key.upToFirstOccurrenceOf (":", false, false);
    }

    juce::String ParametersState::presetPartOf (const juce::String& key)
    {
        return key.contains (":") ? key.fromFirstOccurrenceOf (":", false, false) : key;
    }

    ParametersState::Versions* ParametersState::modifiedsFor (const juce::String& key, PresetConfiguration* config)
    {
        return const_cast<Versions*> (std::as_const (*this).modifiedsFor (key, std::as_const (config)));
    }

    const ParametersState::Versions* ParametersState::modifiedsFor (const juce::String& key,
                                                                    const PresetConfiguration* config) const
    {
        const auto& map = config != nullptr ? config->modifieds : modifieds;
        const auto found = map.find (config != nullptr ? presetPartOf (key) : key);
        return found != map.end() ? &found->second : nullptr;
    }

    ParametersState::Versions& ParametersState::modifiedsForOrCreate (const juce::String& key, PresetConfiguration* config)
    {
        return config != nullptr ? config->modifieds[presetPartOf (key)] : modifieds[key];
    }

    juce::String ParametersState::activeSnapshotIdFor (const juce::String& key, const PresetConfiguration* config)
    {
        if (const auto own = activeModifieds.find (key); own != activeModifieds.end())
            return own->second;

        if (config != nullptr)
        {
            if (const auto stored = config->activeModifiedIds.find (presetPartOf (key)); stored != config->activeModifiedIds.end())
            {
                activeModifieds[key] = stored->second;
                return stored->second;
            }
        }

        return {};
    }

    ModifiedSnapshot* ParametersState::activeSnapshotFor (const juce::String& key, PresetConfiguration* config)
    {
        const auto id = activeSnapshotIdFor (key, config);

        if (id.isEmpty())
            return nullptr;

        if (auto* versions = modifiedsFor (key, config))
            for (auto& version : *versions)
                if (version.id == id)
                    return &version;

        return nullptr;
    }

    juce::String ParametersState::nextDefaultModifiedName (const Versions* versions)
    {
        int highest = 0;

        if (versions != nullptr)
        {
            for (const auto& version : *versions)
            {
                juce::String rest;

                if (version.name.startsWith (versionPrefix))
                    rest = version.name.substring (juce::String (versionPrefix).length());
                else if (version.name.startsWith (legacyPrefix))
                    rest = version.name.substring (juce::String (legacyPrefix).length());
                else
                    continue;

                highest = std::max (highest, leadingInteger (rest));
            }
        }

        return versionPrefix + juce::String (highest + 1);
    }

    ModifiedSnapshot& ParametersState::addNewVersion (const juce::String& key, PresetConfiguration* config)
    {
        auto& versions = modifiedsForOrCreate (key, config);

        ModifiedSnapshot version;
        version.id = Tavorin::Identifiers::newId();
        version.name = nextDefaultModifiedName (&versions);
        versions.push_back (std::move (version));
        activeModifieds[key] = versions.back().id;
        return versions.back();
    }

    bool ParametersState::selectsModified (const juce::String& key, PresetConfiguration* config)
    {
        if (const auto own = activeModifieds.find (key); own != activeModifieds.end() && own->second.isEmpty())
            return false;

        if (activeSnapshotIdFor (key, config).isNotEmpty())
            return true;

        const auto* versions = modifiedsFor (key, config);
        return versions != nullptr && ! versions->empty();
    }

    ParametersState::Recorded ParametersState::recordEdit (const juce::String& key, PresetConfiguration* config,
                                                           const juce::String& paramId, int value)
    {
        Recorded result;

        if (key.isEmpty())
            return result;

        if (modifiedsForOrCreate (key, config).empty())
        {
            addNewVersion (key, config);
            result.created = true;
        }

        auto* version = activeSnapshotFor (key, config);

        if (version == nullptr)
            return result;

        for (auto& [id, recorded] : version->values)
        {
            if (id == paramId)
            {
                if (recorded != value)
                {
                    recorded = value;
                    result.changed = true;
                }
                return result;
            }
        }

        version->values.emplace_back (paramId, value);
        result.changed = true;
        return result;
    }

    juce::var ParametersState::toVar() const
    {
        juce::Array<juce::var> keys;

        for (const auto& [key, versions] : modifieds)
        {
            juce::Array<juce::var> snapshots;

            for (const auto& version : versions)
            {
                juce::Array<juce::var> values;

                for (const auto& [paramId, value] : version.values)
                {
                    auto pair = std::make_unique<juce::DynamicObject>();
                    pair->setProperty ("paramId", paramId);
                    pair->setProperty ("value", value);
                    values.add (juce::var (pair.release()));
                }

                auto snapshot = std::make_unique<juce::DynamicObject>();
                snapshot->setProperty ("id", version.id);
                snapshot->setProperty ("name", version.name);
                snapshot->setProperty ("values", arrayOf (std::move (values)));
                snapshots.add (juce::var (snapshot.release()));
            }

            auto element = std::make_unique<juce::DynamicObject>();
            element->setProperty ("key", key);
            element->setProperty ("snapshots", arrayOf (std::move (snapshots)));
            keys.add (juce::var (element.release()));
        }

        auto active = std::make_unique<juce::DynamicObject>();

        for (const auto& [key, id] : activeModifieds)
            active->setProperty (juce::Identifier (key), id);

        auto root = std::make_unique<juce::DynamicObject>();
        root->setProperty ("mode", mode == Mode::Modified ? modifiedModeText : defaultModeText);
        root->setProperty ("modifieds", arrayOf (std::move (keys)));
        root->setProperty ("activeModifieds", juce::var (active.release()));
        return juce::var (root.release());
    }

    ParametersState ParametersState::fromVar (const juce::var& value)
    {
        ParametersState state;
        state.mode = value.getProperty ("mode", {}).toString() == modifiedModeText ? Mode::Modified : Mode::Default;

        if (const auto* elements = value.getProperty ("modifieds", {}).getArray())
        {
            for (const auto& element : *elements)
            {
                if (element.getDynamicObject() == nullptr)
                    continue;

                auto& versions = state.modifieds[element.getProperty ("key", {}).toString()];
                const auto snapshots = element.getProperty ("snapshots", {});
                const auto values = element.getProperty ("values", {});

                if (const auto* items = snapshots.getArray())
                {
                    for (const auto& item : *items)
                    {
                        if (item.getDynamicObject() == nullptr)
                            continue;

                        ModifiedSnapshot version;
                        version.id = item.getProperty ("id", {}).toString();
                        version.name = item.getProperty ("name", {}).toString();
                        version.values = valuesFrom (item.getProperty ("values", {}));

                        if (version.id.isEmpty())
                            version.id = Tavorin::Identifiers::newId();
                        if (version.name.isEmpty())
                            version.name = unnamedVersionName;

                        versions.push_back (std::move (version));
                    }
                }
                else if (values.isArray())
                {
                    // The older form: one version of its own values.
                    versions.push_back ({ Tavorin::Identifiers::newId(), legacyVersionName, valuesFrom (values) });
                }
            }
        }

        const auto activeVar = value.getProperty ("activeModifieds", {});

        if (auto* active = activeVar.getDynamicObject())
            for (const auto& member : active->getProperties())
                state.activeModifieds[member.name.toString()] = member.value.toString();

        return state;
    }
}
