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

std::optional<juce::File> linkOnTheWay (const juce::File& folder, const juce::File& target)
{
    std::optional<juce::File> first;
    for (auto step = target; step != folder && step.isAChildOf (folder); step = step.getParentDirectory())
        if (step.isSymbolicLink())
            first = step; // the walk goes upwards: the last one found is the first on the way
    return first;
}

juce::String relativePathInside (const juce::File& folder, const juce::File& file)
{
    if (folder == juce::File() || ! file.isAChildOf (folder))
        return {};

    return file.getRelativePathFrom (folder).replaceCharacter ('\\', '/');
}
}
