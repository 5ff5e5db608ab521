#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/Utf8Text.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tavorin;

namespace
{
using Bytes = std::vector<unsigned char>;

juce::File writeBytes (const juce::File& file, const Bytes& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
    return file;
}

// Only the bytes given, in a block of their own size, so that a read past
// them is seen by AddressSanitizer.
struct ExactBytes
{
    explicit ExactBytes (const Bytes& b) : data (new unsigned char[b.size()]), size (b.size())
    {
        std::copy (b.begin(), b.end(), data.get());
    }
    std::unique_ptr<unsigned char[]> data;
    size_t size;
};
}

TEST (Utf8Text, RefusesMalformedText)
{
    struct Case
    {
        Bytes bytes;
        bool valid;
    };
    const Case cases[] = {
        { {}, true },
        { { 'a', 'b' }, true },
        { { 0xc3, 0xb6 }, true },                   // U+00F6
        { { 0xf4, 0x8f, 0xbf, 0xbf }, true },       // U+10FFFF
        { { 0xe0, 0xff, 0xff, 0x2c }, false },      // the header peek's crash
        { { 0xff }, false },
        { { 0xc3 }, false },                        // cut short
        { { 0xe2, 0x82 }, false },
        { { 0xc0, 0x80 }, false },                  // overlong
        { { 0xed, 0xa0, 0x80 }, false },            // surrogate
        { { 0xf4, 0x90, 0x80, 0x80 }, false },      // above U+10FFFF
        { { 0xc2, 0xc0 }, false },                  // no continuation byte
        { { 'a', 0x00, 'b' }, false },              // NUL
    };

    for (auto& c : cases)
    {
        ExactBytes exact (c.bytes);
        EXPECT_EQ (Utf8Text::isValid (exact.data.get(), exact.size), c.valid) << c.bytes.size();
        juce::String text ("old");
        EXPECT_EQ (Utf8Text::decode (exact.data.get(), exact.size, text), c.valid);
        if (! c.valid)
        {
            EXPECT_TRUE (text.isEmpty());
        }
    }
}

TEST (Utf8Text, DecodeDropsAByteOrderMarkAndStaysInsideTheBytes)
{
    ExactBytes onlyMark ({ 0xef, 0xbb, 0xbf });
    juce::String text ("old");
    EXPECT_TRUE (Utf8Text::decode (onlyMark.data.get(), onlyMark.size, text));
    EXPECT_TRUE (text.isEmpty());

    ExactBytes marked ({ 0xef, 0xbb, 0xbf, 'h', 0xc3, 0xa9 });
    EXPECT_TRUE (Utf8Text::decode (marked.data.get(), marked.size, text));
    EXPECT_EQ (text, juce::String::fromUTF8 ("h\xc3\xa9"));
}

TEST (Utf8Text, WholeCharacterPrefixDropsOnlyACharacterCutShort)
{
    struct Case
    {
        Bytes bytes;
        size_t expected;
    };
    const Case cases[] = {
        { { 'a', 'b' }, 2 },
        { { 'a', 0xc3 }, 1 },
        { { 'a', 0xc3, 0xb6 }, 3 },
        { { 'a', 0xe2, 0x82 }, 1 },
        { { 'a', 0xe2, 0x82, 0xac }, 4 },
        { { 'a', 0xf0, 0x9f, 0x98 }, 1 },
        { { 0x80, 0x80, 0x80, 0x80 }, 4 }, // not UTF-8: left for the check to refuse
    };
    for (auto& c : cases)
        EXPECT_EQ (Utf8Text::wholeCharacterPrefix (c.bytes.data(), c.bytes.size()), c.expected);
}

TEST (Utf8Text, WholeFileReaderRefusesBadTextAndReadsAMarkOnly)
{
    Testing::TempFolder temp;
    EXPECT_TRUE (Durability::readWholeText (writeBytes (temp / "mark.json", { 0xef, 0xbb, 0xbf })).isEmpty());
    EXPECT_TRUE (Durability::readWholeText (writeBytes (temp / "bad.json", { '{', 0xe0, 0xff, 0xff, '}' })).isEmpty());
    EXPECT_EQ (Durability::readWholeText (writeBytes (temp / "good.json", { 0xef, 0xbb, 0xbf, '{', '}' })), "{}");
    EXPECT_EQ (Durability::readWholeText (writeBytes (temp / "utf16.txt", { 0xff, 0xfe, 'h', 0, 'i', 0 })), "hi");
}

TEST (Utf8Text, HeaderPeekOfBadTextIsNoValue)
{
    // A library.json whose header holds bytes that are not UTF-8.
    Testing::TempFolder temp;
    const auto file = writeBytes (temp / "library.json",
                                  { 0x0a, 0x20, 0x20, 0x22, 0x73, 0x63, 0x68, 0x65, 0x6d, 0x61, 0x56, 0x65, 0x72, 0x73,
                                    0x69, 0x6f, 0x6e, 0x22, 0x3a, 0x20, 0x0a, 0x20, 0x20, 0xe0, 0xff, 0xff, 0x2c, 0x0d,
                                    0x20, 0x20, 0x20 });
    EXPECT_TRUE (Integrity::peekHeaderValue (file, "schemaVersion").isVoid());
    EXPECT_FALSE (Integrity::isFromNewerTavorin (file));
    EXPECT_EQ (Integrity::readFile (file).result, Integrity::notJson);

    // Good text after a character cut at the end of the 4096-byte window still peeks.
    juce::String text = "{\n  \"schemaVersion\": 1,\n  \"pad\": \"";
    while (text.getNumBytesAsUTF8() < (size_t) Integrity::headerPeekBytes - 1)
        text << "x";
    text << juce::String::fromUTF8 ("\xe2\x82\xac\"\n}");
    const auto cut = temp / "cut.json";
    cut.replaceWithText (text);
    EXPECT_EQ ((int) Integrity::peekHeaderValue (cut, "schemaVersion"), 1);
}
