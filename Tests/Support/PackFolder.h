// A storage folder with synth pack files, and preferences that point a new
// plug-in instance at one of its synths.
#pragma once

#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Store/Prefs.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"

namespace Tavorin::Testing
{
    class PackFolder
    {
    public:
        PackFolder() : prefsEnvironment ("TAVORIN_PREFS_DIR", (root / "prefs").getFullPathName().toStdString())
        {
            storage().createDirectory();
        }

        juce::File storage() const { return root / "Library Folder"; }

        // Writes the synth's pack file through the library's own writer.
        bool writePack (const juce::String& synthId, const Parameters::SynthConfig& config) const
        {
            Synthesizer synth ("Test Synth", "Test Maker");
            synth.id = synthId;
            return SynthPackFile { storage() }.save (synth, &config, true, 1, nullptr);
        }

        // Writes any text where the synth's pack file goes.
        void writePackText (const juce::String& synthId, const juce::String& text) const
        {
            const auto file = SynthPackFile { storage() }.fileFor (synthId);
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text);
        }

        // The preferences a new instance starts from.
        void pointPreferencesAt (const juce::String& synthId) const
        {
            Prefs::save (Prefs::folderPathName, storage().getFullPathName());
            Prefs::save (Prefs::lastSynthIdName, synthId);
        }

        // Somewhere else inside the temporary folder.
        juce::File elsewhere (const juce::String& relativePath) const { return root / relativePath; }

    private:
        TempFolder root;
        ScopedEnvironment prefsEnvironment;
    };
}
