#include "Fetch/BuiltinProfiles.h"

#include "LibraryFiles/JsonLimits.h"

#if TAVORIN_HAS_DATA
 #include "TavorinData.h"
#endif

#include <algorithm>
#include <string>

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
            const auto manifest = Tavorin::JsonLimits::parse (embeddedText (manifestFile));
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

    namespace
    {
        // A row's patterns split once: exclusions, then the tests in their order.
        struct Patterns
        {
            struct Test
            {
                bool exact = false;
                std::string text;
            };
            std::vector<std::string> exclusions;
            std::vector<Test> tests;
        };

        const std::vector<Patterns>& splitPatterns()
        {
            static const std::vector<Patterns> all = []
            {
                std::vector<Patterns> out;
                for (const auto& entry : entries())
                {
                    Patterns p;
                    juce::StringArray tokens;
                    tokens.addTokens (entry.patterns, "|", "");
                    for (const auto& token : tokens)
                    {
                        // An empty text would match every synth.
                        if (token.startsWithChar ('!'))
                        {
                            if (token.length() > 1)
                                p.exclusions.push_back (token.substring (1).toStdString());
                        }
                        else if (token.startsWithChar ('='))
                            p.tests.push_back ({ true, token.substring (1).toStdString() });
                        else if (token.isNotEmpty())
                            p.tests.push_back ({ false, token.toStdString() });
                    }
                    out.push_back (std::move (p));
                }
                return out;
            }();
            return all;
        }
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
        // Byte-wise search over UTF-8 finds the same matches as a search over characters.
        const auto key = (manufacturer + " " + model).toLowerCase().toStdString();
        const auto exactModel = model.trim().toLowerCase().toStdString();
        const auto contains = [&key] (const std::string& text) { return key.find (text) != std::string::npos; };
        const auto& rows = entries();
        const auto& patterns = splitPatterns();

        for (size_t row = 0; row < rows.size(); ++row)
        {
            const auto& p = patterns[row];
            if (std::any_of (p.exclusions.begin(), p.exclusions.end(), contains))
                continue;

            for (const auto& test : p.tests)
            {
                if (! (test.exact ? exactModel == test.text : contains (test.text)))
                    continue;

                DeviceProfile profile;
                juce::String error;
                if (DeviceProfile::fromJSONText (rows[row].json, profile, error))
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
