#include "LibraryFiles/CsvUtil.h"

#include "Support/SharedData.h"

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
    TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
    const auto folder = Tavorin::Testing::sharedData ("midi-guide");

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

TEST (CsvUtil, RecordsAreCutAtLineBreaksOutsideQuotes)
{
    struct Case
    {
        const char* text;
        std::vector<juce::String> records;
        bool closed;
    };
    const Case cases[] = {
        { "", {}, true },
        { "a", { "a" }, true },
        { "a\r\nb\nc\rd", { "a", "b", "c", "d" }, true },
        { "a\n", { "a", "" }, true },
        { "\"x\r\ny\",1\n\"q\"\"\"\n", { "\"x\r\ny\",1", "\"q\"\"\"", "" }, true },
        { "a\n\"open\nb\n", { "a", "\"open\nb\n" }, false },
    };
    for (const auto& c : cases)
    {
        std::vector<juce::String> records;
        std::vector<int> indices;
        const bool closed = forEachRecord (c.text, [&] (const juce::String& r, int i) {
            records.push_back (r);
            indices.push_back (i);
            return true;
        });
        EXPECT_EQ (records, c.records) << c.text;
        EXPECT_EQ (closed, c.closed) << c.text;
        for (size_t i = 0; i < indices.size(); ++i)
            EXPECT_EQ (indices[i], (int) i);
    }

    int taken = 0;
    EXPECT_TRUE (forEachRecord ("a\nb\nc", [&] (const juce::String&, int) { return ++taken < 2; }));
    EXPECT_EQ (taken, 2);
}
