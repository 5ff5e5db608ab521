#include "ParamLists/ParamsImport.h"

#include "TavorinParamLists.h"

namespace ParamsImport
{
namespace
{
    juce::String textOf (ResourceData data, const char* resourceName)
    {
        int size = 0;
        const auto* bytes = data (resourceName, size);
        return bytes != nullptr && size > 0 ? juce::String::fromUTF8 (bytes, size) : juce::String();
    }

    // The list's name without ".csv" (the whole name when shorter than five characters).
    juce::String companionName (const juce::String& fileName)
    {
        const auto stem = fileName.length() < 5 ? fileName : fileName.dropLastCharacters (4);
        return stem + ".device.json";
    }
}

std::vector<MidiGuide::Device> catalogue (const char* const* resourceNames, const char* const* fileNames,
                                          int count, ResourceData data)
{
    std::vector<MidiGuide::Device> lists;
    for (int i = 0; i < count; ++i)
    {
        const juce::String fileName (juce::CharPointer_UTF8 (fileNames[i]));
        if (! fileName.endsWithIgnoreCase (".csv"))
            continue;

        auto device = MidiGuide::deviceFromCsv (textOf (data, resourceNames[i]));
        if (device.name.isEmpty())
            continue;

        const auto companion = companionName (fileName);
        for (int j = 0; j < count; ++j)
            if (companion == juce::String (juce::CharPointer_UTF8 (fileNames[j])))
            {
                device.deviceJson = textOf (data, resourceNames[j]);
                break;
            }

        lists.push_back (std::move (device));
    }
    return lists;
}

const std::vector<MidiGuide::Device>& bundledLists()
{
    // Built on first use, not when the plug-in loads.
    static const std::vector<MidiGuide::Device> lists = catalogue (TavorinParamLists::namedResourceList,
                                                                   TavorinParamLists::originalFilenames,
                                                                   TavorinParamLists::namedResourceListSize,
                                                                   &TavorinParamLists::getNamedResource);
    return lists;
}
}
