// The parameters' mode and the processor's own store of preset versions: by
// preset key (synth id ":" preset id) the named versions and which one is
// active. Where a key's versions live (a lent library configuration or this
// store) is decided by the caller passing the configuration or null.
#pragma once

#include "LibraryFiles/ModifiedSnapshot.h"
#include "LibraryFiles/PresetConfiguration.h"

#include <map>
#include <vector>

namespace Parameters
{
    enum class Mode
    {
        Default = 0,    // the preset as stored on the synth: changes are not sent
        Modified = 1    // every change goes to the synth and into the active version
    };

    struct ParametersState
    {
        using Versions = std::vector<ModifiedSnapshot>;

        Mode mode = Mode::Default;
        std::map<juce::String, Versions> modifieds;          // by preset key
        std::map<juce::String, juce::String> activeModifieds; // key -> snapshot id; empty id: the stored preset

        static juce::String keyFor (const juce::String& synthId, const juce::String& presetId);
        // The text before the first ":", and after it (the whole key without one).
        static juce::String synthPartOf (const juce::String& key);
        static juce::String presetPartOf (const juce::String& key);

        // The key's versions: in the configuration under the preset part when
        // one is given, else in this store under the whole key.
        Versions* modifiedsFor (const juce::String& key, PresetConfiguration* config);
        const Versions* modifiedsFor (const juce::String& key, const PresetConfiguration* config) const;
        Versions& modifiedsForOrCreate (const juce::String& key, PresetConfiguration* config);

        // The active version id; the configuration's record is copied here the
        // first time it is asked for, so that from then on this store decides.
        juce::String activeSnapshotIdFor (const juce::String& key, const PresetConfiguration* config);
        ModifiedSnapshot* activeSnapshotFor (const juce::String& key, PresetConfiguration* config);

        // "Version " and one more than the highest number after "Version " or
        // "Modified " among the versions; "Version 1" without any.
        static juce::String nextDefaultModifiedName (const Versions* versions);

        // Appends a new empty version with the next default name and makes it active.
        ModifiedSnapshot& addNewVersion (const juce::String& key, PresetConfiguration* config);

        // Selecting a preset: true when it goes to modified mode (a version is
        // active, or versions exist and none was chosen), false for the
        // preset as stored.
        bool selectsModified (const juce::String& key, PresetConfiguration* config);

        struct Recorded { bool created = false; bool changed = false; };

        // One edit in modified mode: into the key's active version, making the
        // first version when the key has none.
        Recorded recordEdit (const juce::String& key, PresetConfiguration* config, const juce::String& paramId, int value);

        // The "parametersState" object of the plug-in state, and back. Reading
        // skips elements that are not objects and never fails.
        juce::var toVar() const;
        static ParametersState fromVar (const juce::var& value);
    };
}
