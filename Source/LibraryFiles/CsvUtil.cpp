#include "CsvUtil.h"

namespace CsvUtil
{
juce::StringArray splitCsvLine (const juce::String& line, juce::juce_wchar separator)
{
    juce::StringArray fields;
    juce::String field;
    bool quoted = false;

    for (auto p = line.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '"')
        {
            if (quoted && *p == '"')
            {
                field << '"';
                ++p;
            }
            else
            {
                quoted = ! quoted;
            }
        }
        else if (c == separator && ! quoted)
        {
            fields.add (field.trim());
            field.clear();
        }
        else
        {
            field << c;
        }
    }

    fields.add (field.trim());
    return fields;
}

juce::String csvQuote (const juce::String& text)
{
    if (! text.containsAnyOf (",;\"\n\r"))
        return text;

    return "\"" + text.replace ("\"", "\"\"") + "\"";
}
}
