#include "Fetch/BuiltinProfiles.h"

#if TAVORIN_HAS_DATA
 #include "TavorinData.h"
#endif

#include <algorithm>

namespace Fetch::BuiltinProfiles
{
    namespace
    {
        // The ordered list of rows; each names its profile file and patterns.
        constexpr const char* manifestFile = "builtin-profiles.json";

        juce::String embeddedText (const juce::String& fileName)
        {
           #if TAVORIN_HAS_DATA
            for (int i = 0; i < TavorinData::namedResourceListSize; ++i)
                if (fileName == TavorinData::originalFilenames[i])
                {
                    int size = 0;
                    if (const auto* data = TavorinData::getNamedResource (TavorinData::namedResourceList[i], size))
                        return juce::String::fromUTF8 (data, size);
                }
           #else
            juce::ignoreUnused (fileName);
           #endif
            return {};
        }

        std::vector<Entry> loadEntries()
        {
            std::vector<Entry> rows;
            const auto manifest = juce::JSON::parse (embeddedText (manifestFile));
            if (const auto* list = manifest.getArray())
            {
                rows.reserve ((size_t) list->size());
                for (const auto& row : *list)
                    rows.push_back ({ embeddedText (row["file"].toString()), row["patterns"].toString() });
            }
            return rows;
        }

        std::vector<DeviceProfile> parseAll()
        {
            std::vector<DeviceProfile> profiles;
            for (const auto& entry : entries())
            {
                DeviceProfile profile;
                juce::String error;
                if (DeviceProfile::fromJSONText (entry.json, profile, error))
                    profiles.push_back (std::move (profile));
            }

            std::stable_sort (profiles.begin(), profiles.end(), [] (const auto& a, const auto& b)
                              { return a.name.compareIgnoreCase (b.name) < 0; });
            return profiles;
        }
    }

    const std::vector<Entry>& entries()
    {
        static const std::vector<Entry> rows = loadEntries();
        return rows;
    }

    const std::vector<DeviceProfile>& all()
    {
        static const std::vector<DeviceProfile> profiles = parseAll();
        return profiles;
    }

    const DeviceProfile* find (const juce::String& id)
    {
        for (const auto& profile : all())
            if (profile.id == id)
                return &profile;
        return nullptr;
    }

    juce::String suggestFor (const juce::String& model, const juce::String& manufacturer)
    {
        const auto key = (manufacturer + " " + model).toLowerCase();
        const auto exactModel = model.trim().toLowerCase();

        for (const auto& entry : entries())
        {
            if (entry.patterns.isEmpty())
                continue;

            juce::StringArray patterns;
            patterns.addTokens (entry.patterns, "|", "");

            const bool excluded = std::any_of (patterns.begin(), patterns.end(), [&key] (const juce::String& p)
                                               { return p.startsWithChar ('!') && key.contains (p.substring (1)); });
            if (excluded)
                continue;

            for (const auto& pattern : patterns)
            {
                if (pattern.startsWithChar ('!'))
                    continue;

                const bool matches = pattern.startsWithChar ('=') ? exactModel == pattern.substring (1)
                                                                  : key.contains (pattern);
                if (! matches)
                    continue;

                DeviceProfile profile;
                juce::String error;
                if (DeviceProfile::fromJSONText (entry.json, profile, error))
                    return profile.id;
            }
        }
        return {};
    }

    const DeviceProfile* forSynth (const juce::String& profileId, const juce::String& model,
                                   const juce::String& manufacturer)
    {
        if (profileId.isNotEmpty())
            return find (profileId);
        const auto suggested = suggestFor (model, manufacturer);
        return suggested.isEmpty() ? nullptr : find (suggested);
    }

    bool recallsByProgramChange (const juce::String& profileId, const juce::String& model,
                                 const juce::String& manufacturer)
    {
        const auto* profile = forSynth (profileId, model, manufacturer);
        return profile == nullptr || profile->recall;
    }
}
