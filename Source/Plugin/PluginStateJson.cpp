#include "PluginStateJson.h"

#include "LibraryFiles/JsonLimits.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/SafePaths.h"
#include "LibraryFiles/Utf8Text.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace PluginStateJson
{
    int integerOf (const juce::var& value, int fallback)
    {
        constexpr auto lowest = std::numeric_limits<int>::min();
        constexpr auto highest = std::numeric_limits<int>::max();

        if (value.isInt64())
        {
            const auto whole = (juce::int64) value;
            return whole >= lowest && whole <= highest ? (int) whole : fallback;
        }

        if (value.isDouble())
        {
            // Truncated like the framework, once it is known to fit.
            const auto number = (double) value;
            return std::isfinite (number) && number > (double) lowest - 1.0 && number < (double) highest + 1.0
                 ? (int) number : fallback;
        }

        return value.isVoid() ? fallback : (int) value;
    }

    juce::String toText (const PluginState& state, const Parameters::ParametersState& versions)
    {
        auto root = std::make_unique<juce::DynamicObject>();
        root->setProperty ("selectedSynthId", state.selectedSynthId);
        root->setProperty ("lastPresetId", state.lastPresetId);
        root->setProperty ("storageFolder", state.storageFolder);
        root->setProperty ("activeConfigurationId", state.activeConfigurationId);
        root->setProperty ("windowWidth", state.windowWidth);
        root->setProperty ("windowHeight", state.windowHeight);
        root->setProperty ("loggingEnabled", state.loggingEnabled);
        root->setProperty ("uiScale", (double) state.uiScale);
        root->setProperty ("parametersState", versions.toVar());
        return Tavorin::JsonWriter::toString (juce::var (root.release()));
    }

    std::optional<Restored> read (const void* data, int size, const PluginState& current)
    {
        if (data == nullptr || size < 1)
            return std::nullopt;

        const auto* bytes = static_cast<const char*> (data);
        juce::String stateText;
        if (! Tavorin::Utf8Text::decode (bytes, ::strnlen (bytes, (size_t) size), stateText))
            return std::nullopt;
        const auto root = Tavorin::JsonLimits::parse (stateText);

        if (root.getDynamicObject() == nullptr)
            return std::nullopt;

        Restored restored;
        auto& state = restored.state;
        state = current;

        // A restored id names the synth's pack file; one that is not a plain
        // file name keeps the instance's value.
        const auto takeId = [&] (const char* key, juce::String& field)
        {
            const auto text = root.getProperty (key, {}).toString();

            if (text.isEmpty() || Tavorin::SafePaths::isSafeComponent (text))
                field = text;
            else
                restored.refused.add (key);
        };

        takeId ("selectedSynthId", state.selectedSynthId);
        takeId ("lastPresetId", state.lastPresetId);
        takeId ("activeConfigurationId", state.activeConfigurationId);

        const auto folder = root.getProperty ("storageFolder", {}).toString();

        if (folder.isNotEmpty())
        {
            if (juce::File::isAbsolutePath (folder))
                state.storageFolder = folder;
            else
                restored.refused.add ("storageFolder");
        }

        const auto width = integerOf (root.getProperty ("windowWidth", {}), 0);
        const auto height = integerOf (root.getProperty ("windowHeight", {}), 0);
        state.windowWidth = width < smallestWindowWidth ? PluginState::defaultWindowWidth : width;
        state.windowHeight = height < smallestWindowHeight ? PluginState::defaultWindowHeight : height;
        state.loggingEnabled = (bool) root.getProperty ("loggingEnabled", false);

        const auto scale = root.getProperty ("uiScale", {});
        const auto isNumber = scale.isDouble() || scale.isInt() || scale.isInt64();
        state.uiScale = isNumber && (double) scale >= smallestUiScale && (double) scale <= largestUiScale
                      ? (float) (double) scale : 1.0f;

        const auto versions = root.getProperty ("parametersState", {});

        if (versions.getDynamicObject() != nullptr)
            restored.versions = Parameters::ParametersState::fromVar (versions);

        return restored;
    }
}
