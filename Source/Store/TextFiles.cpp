#include "Store/TextFiles.h"

#include "LibraryFiles/Durability.h"

namespace Tavorin::TextFiles
{
bool replaceWithText (const juce::File& target, const juce::String& text)
{
    // A directory in the target's place would only make the rename fail later.
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    juce::MemoryOutputStream bytes;
    if (! bytes.writeText (text, false, false, "\r\n"))
        return false;

    return Durability::replaceWithBytes (target, bytes.getData(), bytes.getDataSize());
}
}
