// Checks for ids and names that come from files, the host or the library before
// they name a file: one path component, or a relative path inside a folder.
// juce::File::getChildFile follows "..", absolute paths and a leading "~", so
// nothing from outside reaches it unchecked.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Tavorin::SafePaths
{
    // True when the text can stand as one file or folder name: not empty, not
    // "." or "..", no "/" or "\", no leading "~", no control characters.
    bool isSafeComponent (const juce::String& name);

    // A relative path of safe components joined by "/" (no empty component,
    // not absolute).
    bool isSafeRelativePath (const juce::String& relativePath);

    // folder's child of that name, only when the name is a safe component.
    std::optional<juce::File> childFile (const juce::File& folder, const juce::String& name);

    // folder's descendant at that relative path, only when it is safe and stays inside folder.
    std::optional<juce::File> descendantFile (const juce::File& folder, const juce::String& relativePath);

    // The first symbolic link on the way from folder (not itself) down to target
    // (itself included), or nullopt when there is none. A link planted in a
    // shared folder must not lead a write, copy or deletion elsewhere.
    std::optional<juce::File> linkOnTheWay (const juce::File& folder, const juce::File& target);

    // The path of file relative to folder with "/" separators, when file lies
    // inside folder (not folder itself); empty otherwise.
    juce::String relativePathInside (const juce::File& folder, const juce::File& file);
}
