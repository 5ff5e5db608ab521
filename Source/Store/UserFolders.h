// The per-user folders every part of the system uses (preferences, news,
// reports, logs, the default storage folder), derived from the environment on
// every call so that tests and users can redirect them, and file times in
// milliseconds (the framework's are whole seconds on Linux).
#pragma once

#include <juce_core/juce_core.h>

namespace Tavorin::UserFolders
{
    // $HOME when set to a path, otherwise the home folder of the user's passwd entry.
    juce::File homeFolder();

    // "Library/Audio/TavorinStudio" in the home folder: preferences, install id,
    // news state, reports and marker files.
    juce::File studioFolder();

    // "Library/Audio/Tavorin" in the home folder, where earlier versions kept preferences.
    juce::File olderStudioFolder();

    // "Tavorin" in the per-user application-data folder ($XDG_CONFIG_HOME, or
    // ".config" in the home folder): the oldest preference location and the
    // fallback when the current one cannot be written.
    juce::File legacyFolder();

    // The folder named by TAVORIN_PREFS_DIR when it is set and not empty,
    // otherwise studioFolder(). Preference files and list-check records live here.
    juce::File prefsFolder();

    // True when TAVORIN_PREFS_DIR is set and not empty (only that folder is read then).
    bool prefsFolderIsOverridden();

    // "Library/Logs" in the home folder.
    juce::File logsFolder();

    // $XDG_DOCUMENTS_DIR when set to a path, otherwise "Documents" in the home folder.
    juce::File documentsFolder();

    // Modification time in milliseconds since 1970 from stat's st_mtim, or 0
    // when the file's time cannot be read.
    juce::int64 modificationTimeMs (const juce::File& file);

    // Sets the modification and access times to the given millisecond (at or after 1970).
    bool setModificationTimeMs (const juce::File& file, juce::int64 millisecondsSinceEpoch);
}
