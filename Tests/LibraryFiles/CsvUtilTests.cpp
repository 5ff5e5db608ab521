#include "LibraryFiles/CsvUtil.h"

#include <gtest/gtest.h>

using namespace CsvUtil;

TEST (CsvUtil, SplitsLines)
{
    struct Case
    {
        const char* line;
        std::vector<const char*> fields;
    };
    const Case cases[] = {
        { "", { "" } },
        { ",,", { "", "", "" } },
        { "1,Brass,A", { "1", "Brass", "A" } },
        { "\"a,b\",c", { "a,b", "c" } },
        { "\"a\"\"b\"\"c\"", { "a\"b\"c" } },
        { "\"\"\"\"", { "\"" } },
        { "\"\",x", { "", "x" } },
        { "a\"b,c\"d", { "ab,cd" } },
        { "x,\"open, never closed", { "x", "open, never closed" } },
        { "  padded  , \"  quoted  \" ", { "padded", "quoted" } },
    };

    for (auto& c : cases)
    {
        auto fields = splitCsvLine (c.line);
        ASSERT_EQ (fields.size(), (int) c.fields.size()) << c.line;
        for (size_t i = 0; i < c.fields.size(); ++i)
            EXPECT_EQ (fields[(int) i], c.fields[i]) << c.line;
    }

    EXPECT_EQ (splitCsvLine ("a;b;\"c;d\"", ';'), juce::StringArray ("a", "b", "c;d"));
}

TEST (CsvUtil, QuotesOnlyWhenNeeded)
{
    struct Case
    {
        const char* text;
        const char* quoted;
    };
    const Case cases[] = {
        { "Brass 1", "Brass 1" },     { "Pad;Lead", "\"Pad;Lead\"" }, { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" }, { "two\nlines", "\"two\nlines\"" }, { "cr\r", "\"cr\r\"" },
        { "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (csvQuote (c.text), c.quoted) << c.text;
}

TEST (CsvUtil, QuoteAndSplitAreInverse)
{
    const char* texts[] = { "plain", "a,b", "x;y", "q\"uote", "\"\"", ",", "mixed, \"all\"; of it", "Grüße, \"✓\"" };
    for (auto* t : texts)
    {
        auto text = juce::String::fromUTF8 (t);
        auto line = csvQuote ("first") + "," + csvQuote (text) + "," + csvQuote ("last");
        EXPECT_EQ (splitCsvLine (line), juce::StringArray ("first", text, "last")) << t;
    }

    CsvRow row;
    EXPECT_EQ (row.nr, 0);
    EXPECT_EQ (row.overwrite, 0);
    EXPECT_FALSE (row.exists);
    ImportResult result;
    EXPECT_EQ (result.added + result.overwritten + result.skipped, 0);
}

TEST (CsvUtil, RealParameterListsSurviveQuoteAndSplit)
{
    auto folder = juce::File (TAVORIN_SHARED_DATA_DIR).getChildFile ("midi-guide");
    if (! folder.isDirectory())
        GTEST_SKIP() << "no shared data at " << folder.getFullPathName();

    int files = 0, lines = 0;
    for (auto& entry : juce::RangedDirectoryIterator (folder, true, "*.csv"))
    {
        juce::StringArray text;
        text.addLines (entry.getFile().loadFileAsString());
        ++files;

        auto header = splitCsvLine (text[0]);
        EXPECT_EQ (header[0], "manufacturer") << entry.getFile().getFullPathName();

        for (auto& line : text)
        {
            auto fields = splitCsvLine (line);
            juce::StringArray quoted;
            for (auto& f : fields)
                quoted.add (csvQuote (f));
            EXPECT_EQ (splitCsvLine (quoted.joinIntoString (",")), fields) << line;
            ++lines;
        }
    }

    EXPECT_GT (files, 300);
    EXPECT_GT (lines, 20000);
}
