#include "SafePaths.h"

namespace Tavorin::SafePaths
{
bool isSafeComponent (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~'))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }

    return true;
}

bool isSafeRelativePath (const juce::String& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWithChar ('/'))
        return false;

    auto parts = juce::StringArray::fromTokens (relativePath, "/", {});
    for (auto& part : parts)
        if (! isSafeComponent (part))
            return false;

    return ! parts.isEmpty();
}

std::optional<juce::File> childFile (const juce::File& folder, const juce::String& name)
{
    return isSafeComponent (name) ? descendantFile (folder, name) : std::nullopt;
}

std::optional<juce::File> descendantFile (const juce::File& folder, const juce::String& relativePath)
{
    if (folder == juce::File() || ! isSafeRelativePath (relativePath))
        return std::nullopt;

    auto file = folder.getChildFile (relativePath);
    if (! file.isAChildOf (folder))
        return std::nullopt;

    return file;
}

juce::String relativePathInside (const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || ! file.isAChildOf (folder))
        return {};

    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
}
}
