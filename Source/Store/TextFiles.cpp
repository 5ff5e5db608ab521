#include "Store/TextFiles.h"

namespace Tavorin::TextFiles
{
bool replaceWithText (const juce::File& target, const juce::String& text)
{
    // A directory in the target's place would only make the framework retry the rename.
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    // The framework's File::replaceWithText moves the temporary file into place even
    // when writing it failed, which would swap a good value for a truncated one.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (out.failedToOpen())
            return false;

        if (! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
}
