// Listing a folder that someone else filled (a picked editor-backup folder):
// the framework's listing follows symbolic links (a link cycle never ends) and
// reads past the end of a name that is not UTF-8. Here links are never
// followed, names that are not valid UTF-8 or not one plain file name are
// skipped, and the descent into subfolders is bounded.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace Tavorin::FolderListing
{
    // Deeper than any editor's backup tree.
    constexpr int maxSubfolderLevels = 8;

    // The regular files (not links) directly in folder whose names match one of
    // the ";"-separated wildcards (case-sensitive, as file names are here), and,
    // down to subfolderLevels levels of real subfolders, those in them: depth
    // first, in the order the folder lists them.
    std::vector<juce::File> findFiles (const juce::File& folder, const juce::String& wildcards,
                                       int subfolderLevels = 0);
}
