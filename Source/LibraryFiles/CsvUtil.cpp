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

bool forEachRecord (const juce::String& text, const std::function<bool (const juce::String& record, int index)>& take)
{
    auto start = text.getCharPointer();
    auto p = start;
    bool quoted = false;
    int index = 0;

    if (p.isEmpty())
        return true;

    for (;;)
    {
        const auto here = p;
        const auto c = *p;

        if (c == 0)
        {
            take (juce::String (start, here), index);
            return ! quoted;
        }

        ++p;

        if (c == '"')
        {
            quoted = ! quoted;
        }
        else if (! quoted && (c == '\r' || c == '\n'))
        {
            if (c == '\r' && *p == '\n')
                ++p;
            if (! take (juce::String (start, here), index++))
                return true;
            start = p;
        }
    }
}
}
