#include "LibraryFiles/Durability.h"
#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/LooseJson.h"
#include "LibraryFiles/SaveJournal.h"
#include "Support/CommaLocale.h"
#include "Support/LogCapture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <limits>

using namespace Tavorin;

namespace
{
std::string canonical (const juce::var& v)
{
    std::string out;
    Integrity::canonicalize (v, out);
    return out;
}

juce::var parse (const juce::String& text) { return juce::JSON::parse (text); }

juce::var parse (const char* utf8) { return juce::JSON::parse (juce::String::fromUTF8 (utf8)); }

juce::String hashOf (const std::string& bytes) { return Integrity::hashBytes (bytes.data(), bytes.size()); }

juce::String hashOf (const juce::String& text) { return hashOf (text.toStdString()); }

// A hand-built envelope around a payload text with the given root.
juce::String envelopeText (const juce::String& payloadJson, const juce::String& root, const juce::String& extra = {})
{
    return "{\"envelopeVersion\": 1, \"schemaVersion\": 1, " + extra + "\"merkleRoot\": \"" + root
         + "\", \"payload\": " + payloadJson + "}";
}

juce::String rootOfJson (const juce::String& json) { return Integrity::merkleRootOf (parse (json)); }

int unwrapText (const juce::String& text, int maxSchema = 1, int* revision = nullptr, juce::var* payloadOut = nullptr)
{
    juce::var payload;
    int schema = -1;
    auto result = Integrity::unwrap (text, maxSchema, payload, schema, revision);
    if (payloadOut != nullptr)
        *payloadOut = payload;
    return result;
}
}

TEST (Integrity, CanonicalTextOfEveryKind)
{
    struct Case
    {
        juce::var value;
        std::string expected;
    };

    auto object = parse (R"({"b": [1, 2.5, "x"], "a": {"z": null, "Z": true, "é": false}, "0": 0})");
    const Case cases[] = {
        { juce::var(), "null" },
        { juce::var::undefined(), "null" },
        { true, "true" },
        { false, "false" },
        { 42, "42" },
        { -7, "-7" },
        { (juce::int64) 1 << 40, "1099511627776" },
        { 3.0, "3" },
        { -0.0, "0" },
        { 2.0, "2" },
        { 0.5, "0.50000000000000000" },
        { 0.1, "0.10000000000000001" },
        { 1e15, "1000000000000000.00000000000000000" },
        { -2.5, "-2.50000000000000000" },
        { std::nan (""), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
        { "a\"b\\c/d\b\f\n\r\t\x1f\x7f", "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u001f\x7f\"" },
        { juce::String (juce::CharPointer_UTF8 ("Grüße ✓")), "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93\"" },
        { parse ("[]"), "[]" },
        { parse ("{}"), "{}" },
        { object, R"({"0":0,"a":{"Z":true,"z":null,"é":false},"b":[1,2.50000000000000000,"x"]})" },
        { juce::var (juce::MemoryBlock ("ab", 2)), "null" },
    };

    for (auto& c : cases)
        EXPECT_EQ (canonical (c.value), c.expected) << c.expected;
}

TEST (Integrity, CanonicalTextIgnoresTheLocale)
{
    std::string text;
    {
        const Testing::CommaLocale comma;
        ASSERT_TRUE (comma.isSet()) << Testing::CommaLocale::name << " is missing: run scripts/install-deps.sh";
        text = canonical (0.25);
    }
    EXPECT_EQ (text, "0.25000000000000000");
}

TEST (Integrity, SameContentSameRootWhateverTheLayout)
{
    auto a = rootOfJson (R"({"name": "Juno", "banks": [1, 2], "nr": 3.0})");
    auto b = rootOfJson ("{\r\n  \"nr\": 3,\r\n  \"banks\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"name\": \"Juno\"\r\n}");
    EXPECT_EQ (a, b);
    EXPECT_NE (a, rootOfJson (R"({"name": "Juna", "banks": [1, 2], "nr": 3})"));
}

TEST (Integrity, BlocksAndRootAcrossBlockBoundaries)
{
    constexpr int block = Integrity::blockSizeBytes;

    // A string payload's canonical text is its characters between two quotes.
    auto textOf = [] (int length) { return std::string ("\"") + std::string ((size_t) length - 2, 'a') + "\""; };

    auto exactly = textOf (block);
    auto blocks = Integrity::computeBlocks (exactly);
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (blocks[0].size, block);
    EXPECT_EQ (Integrity::computeMerkleRoot (blocks), hashOf (exactly));

    auto oneMore = textOf (block + 1);
    blocks = Integrity::computeBlocks (oneMore);
    ASSERT_EQ (blocks.size(), 2u);
    EXPECT_EQ (blocks[0].size, block);
    EXPECT_EQ (blocks[1].size, 1);
    EXPECT_EQ (blocks[1].index, 1);
    EXPECT_EQ (blocks[0].hash, hashOf (oneMore.substr (0, (size_t) block)));
    EXPECT_EQ (blocks[1].hash, hashOf (std::string ("\"")));
    EXPECT_EQ (Integrity::computeMerkleRoot (blocks), hashOf (blocks[0].hash + blocks[1].hash));

    auto three = textOf (2 * block + 10);
    blocks = Integrity::computeBlocks (three);
    ASSERT_EQ (blocks.size(), 3u);
    auto left = hashOf (blocks[0].hash + blocks[1].hash);
    auto right = hashOf (blocks[2].hash + blocks[2].hash);
    EXPECT_EQ (Integrity::computeMerkleRoot (blocks), hashOf (left + right));
    EXPECT_EQ (Integrity::merkleRootOf (juce::String (three.substr (1, three.size() - 2))), hashOf (left + right));

    auto empty = Integrity::computeBlocks ({});
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].size, 0);
    EXPECT_EQ (empty[0].hash, "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ (Integrity::computeMerkleRoot ({}), empty[0].hash);
}

TEST (Integrity, UnwrapResultCodes)
{
    const juce::String payload = R"({"synths": [], "categories": []})";
    const auto root = rootOfJson (payload);

    struct Case
    {
        const char* what;
        juce::String text;
        int expected;
    };
    const Case cases[] = {
        { "verified", envelopeText (payload, root), 0 },
        { "plain object", payload, 1 },
        { "plain array", "[1, 2]", 1 },
        { "changed payload", envelopeText (R"({"synths": [], "categories": [1]})", root), 2 },
        { "wrong root", envelopeText (payload, "sha256:00"), 2 },
        { "lost merkleRoot", "{\"envelopeVersion\": 1, \"payload\": " + payload + "}", 2 },
        { "lost envelopeVersion", "{\"merkleRoot\": \"" + root + "\", \"payload\": " + payload + "}", 2 },
        { "lost payload", "{\"envelopeVersion\": 1, \"merkleRoot\": \"" + root + "\"}", 2 },
        { "header without payload and root", R"({"envelopeVersion": 1, "blockSize": 1048576, "blocks": []})", 2 },
        { "envelope version 2", R"({"envelopeVersion": 2, "anything": true})", 3 },
        { "schema version 2", "{\"envelopeVersion\": 1, \"schemaVersion\": 2, \"merkleRoot\": \"" + root
                                  + "\", \"payload\": " + payload + "}",
          3 },
        { "empty", "", 4 },
        { "null", "null", 4 },
        { "bare number", "42", 4 },
        { "malformed", "{\"a\": ", 4 },
    };

    for (auto& c : cases)
        EXPECT_EQ (unwrapText (c.text), c.expected) << c.what;
}

TEST (Integrity, UnwrapOutputs)
{
    const juce::String payload = R"({"a": 1})";
    const auto root = rootOfJson (payload);

    int revision = -1;
    juce::var out;
    EXPECT_EQ (unwrapText (envelopeText (payload, root, "\"revisionId\": 12, "), 1, &revision, &out), 0);
    EXPECT_EQ (revision, 12);
    EXPECT_EQ ((int) out["a"], 1);

    EXPECT_EQ (unwrapText (envelopeText (payload, root), 1, &revision), 0);
    EXPECT_EQ (revision, 0);
    EXPECT_EQ (unwrapText (envelopeText (payload, root, "\"revisionId\": null, "), 1, &revision), 0);
    EXPECT_EQ (revision, 0);

    int schema = -1;
    EXPECT_EQ (Integrity::unwrap (R"({"a": 1, "revisionId": 5})", 1, out, schema, &revision), 1);
    EXPECT_EQ (schema, 0);
    EXPECT_EQ (revision, 0);
    EXPECT_EQ ((int) out["revisionId"], 5);

    // A newer schema is readable by a caller that accepts every schema.
    auto newerSchema = "{\"envelopeVersion\": 1, \"schemaVersion\": 2, \"merkleRoot\": \"" + root
                     + "\", \"payload\": " + payload + "}";
    EXPECT_EQ (unwrapText (newerSchema, INT_MAX), 0);
    EXPECT_EQ (unwrapText (newerSchema, 1), 3);
}

TEST (Integrity, WritesTheEnvelopeLayoutAndJournalsIt)
{
    Testing::TempFolder temp;
    SaveJournal journal (temp.get());
    auto target = temp / "library.json";
    auto payload = parse (R"({"synths": [{"id": "s1", "name": "Ünïcode"}], "categories": []})");

    ASSERT_TRUE (Integrity::atomicWriteWrapped (target, payload, 7, &journal));

    auto text = target.loadFileAsString();
    const auto root = Integrity::merkleRootOf (payload);
    EXPECT_TRUE (text.startsWith ("{\r\n  \"envelopeVersion\": 1,\r\n  \"schemaVersion\": 1,\r\n  \"revisionId\": 7,\r\n"
                                  "  \"writtenAt\": \""))
        << text;
    EXPECT_TRUE (text.contains ("\",\r\n  \"appVersion\": \"1.3.7\",\r\n  \"blockSize\": 1048576,\r\n  \"blocks\": [\r\n"
                                "    {\r\n      \"index\": 0,\r\n      \"size\": "));
    EXPECT_TRUE (text.contains ("\r\n  \"merkleRoot\": \"" + root + "\",\r\n  \"payload\": {\r\n    \"synths\": ["));
    EXPECT_TRUE (text.contains (juce::String::fromUTF8 ("\"Ünïcode\"")));
    EXPECT_TRUE (text.endsWith ("\r\n}"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1);

    EXPECT_EQ (unwrapText (text), 0);
    EXPECT_EQ (Integrity::peekRevisionId (target), 7);
    EXPECT_EQ ((int) Integrity::peekHeaderValue (target, "schemaVersion"), 1);
    EXPECT_EQ (Integrity::peekHeaderValue (target, "merkleRoot").toString(), root);
    EXPECT_FALSE (Integrity::isFromNewerTavorin (target));

    auto journalText = (temp / ".savejournal").loadFileAsString();
    EXPECT_TRUE (journalText.contains ("\"path\": \"library.json\", \"root\": \"" + root + "\"}"));
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
}

TEST (Integrity, PlainDocumentGetsAnEnvelopeAtTheNextSave)
{
    Testing::TempFolder temp;
    auto target = temp / "library.json";
    ASSERT_TRUE (target.replaceWithText (R"({"synthIds": ["a"]})"));
    EXPECT_EQ (Integrity::peekRevisionId (target), 0);
    EXPECT_FALSE (Integrity::isFromNewerTavorin (target));

    juce::var payload;
    int schema = -1;
    ASSERT_EQ (Integrity::unwrap (target.loadFileAsString(), 1, payload, schema, nullptr), 1);
    ASSERT_TRUE (Integrity::atomicWriteWrapped (target, payload, 1, nullptr));
    EXPECT_EQ (unwrapText (target.loadFileAsString()), 0);
}

TEST (Integrity, RefusesToOverwriteANewerFile)
{
    Testing::TempFolder temp;
    struct Case
    {
        const char* text;
    };
    const Case cases[] = {
        { "{\r\n  \"envelopeVersion\": 2,\r\n  \"payload\": {}\r\n}" },
        { "{\r\n  \"envelopeVersion\": 1,\r\n  \"schemaVersion\": 2,\r\n  \"payload\": {}\r\n}" },
    };

    for (auto& c : cases)
    {
        auto target = temp / "synth.json";
        ASSERT_TRUE (target.replaceWithText (c.text));
        EXPECT_TRUE (Integrity::isFromNewerTavorin (target));

        Testing::LogCapture log;
        EXPECT_FALSE (Integrity::atomicWriteWrapped (target, parse ("{}"), 1, nullptr));
        EXPECT_EQ (log.text(), "Integrity: refusing to overwrite " + target.getFullPathName()
                                   + " (written by a newer Tavorin)");
        EXPECT_EQ (target.loadFileAsString(), c.text);
    }

    EXPECT_FALSE (Integrity::isFromNewerTavorin (temp / "missing.json"));
    EXPECT_FALSE (Integrity::isFromNewerTavorin (temp.get()));
}

TEST (Integrity, PeekHeaderValue)
{
    Testing::TempFolder temp;
    auto file = temp / "f.json";

    // The header is read from the first 4096 bytes; the broken tail is never parsed.
    auto text = "{\r\n  \"envelopeVersion\": 1,\r\n  \"schemaVersion\": 1,\r\n  \"label\": \"a,b\",\r\n  \"payload\": \""
              + juce::String::repeatedString ("x", 8000) + " broken";
    ASSERT_TRUE (file.replaceWithText (text));
    EXPECT_EQ (Integrity::peekHeaderValue (file, "schemaVersion"), juce::var (1));
    EXPECT_TRUE (Integrity::peekHeaderValue (file, "label").isVoid()); // cut at the comma, whole file unparsable
    EXPECT_TRUE (Integrity::peekHeaderValue (file, "missing").isVoid());
    EXPECT_TRUE (Integrity::peekHeaderValue (temp / "none.json", "schemaVersion").isVoid());

    // A key missing from the header falls back to the whole parsed file.
    ASSERT_TRUE (file.replaceWithText ("{\"schemaVersion\": 1, \"label\": \"a,b\"}"));
    EXPECT_EQ (Integrity::peekHeaderValue (file, "label").toString(), "a,b");
    EXPECT_TRUE (Integrity::peekHeaderValue (file, "missing").isVoid());
    EXPECT_EQ (Integrity::peekRevisionId (temp.get()), 0);
}

TEST (Integrity, ReadHeaderFollowsEveryNewVersionOfAFile)
{
    Testing::TempFolder temp;
    auto file = temp / "library.json";
    // One line: no key is where the quick look finds it, so the whole file is read.
    const auto compact = [] (int revision, int schema) {
        return "{\"envelopeVersion\":1,\"schemaVersion\":" + juce::String (schema) + ",\"revisionId\":"
               + juce::String (revision) + ",\"payload\":{}}";
    };

    ASSERT_TRUE (Durability::writeWholeFile (file, compact (5, 1).toRawUTF8(), compact (5, 1).getNumBytesAsUTF8()));
    EXPECT_EQ (Integrity::readFile (file).result, Integrity::damaged); // the load parses it
    auto header = Integrity::readHeader (file);
    EXPECT_EQ (header.envelopeVersion, 1);
    EXPECT_EQ (header.revisionId, 5);
    EXPECT_FALSE (header.isNewer());

    // Replaced by rename (how every writer replaces a file), then rewritten in
    // place with the same length: each time the new values count.
    ASSERT_TRUE (Durability::replaceWithBytes (file, compact (6, 1).toRawUTF8(), compact (6, 1).getNumBytesAsUTF8()));
    EXPECT_EQ (Integrity::readHeader (file).revisionId, 6);
    ASSERT_TRUE (Durability::writeWholeFile (file, compact (7, 2).toRawUTF8(), compact (7, 2).getNumBytesAsUTF8()));
    header = Integrity::readHeader (file);
    EXPECT_EQ (header.revisionId, 7);
    EXPECT_TRUE (header.isNewer());
    EXPECT_TRUE (Integrity::isFromNewerTavorin (file));

    // Numbers no int holds are not undefined: they read as the nearest int.
    const juce::String huge = "{\"envelopeVersion\":1e99,\"revisionId\":-1e99}";
    ASSERT_TRUE (Durability::replaceWithBytes (file, huge.toRawUTF8(), huge.getNumBytesAsUTF8()));
    header = Integrity::readHeader (file);
    EXPECT_EQ (header.envelopeVersion, std::numeric_limits<int>::max());
    EXPECT_EQ (header.revisionId, std::numeric_limits<int>::min());

    EXPECT_EQ (Integrity::readHeader (temp / "missing.json").revisionId, 0);
    EXPECT_EQ (Integrity::readHeader (temp.get()).revisionId, 0);
}

TEST (Integrity, FailedStepsLeaveTheTargetAlone)
{
    Testing::TempFolder temp;
    auto target = temp / "synth.json";
    ASSERT_TRUE (Integrity::atomicWriteWrapped (target, parse (R"({"v": 1})"), 1, nullptr));
    const auto before = target.loadFileAsString();

    struct Case
    {
        const char* what;
        std::function<void (Durability::SystemCalls&)> breakCalls;
        const char* logStart; // nullptr = no log line
    };
    const Case cases[] = {
        { "open", [] (Durability::SystemCalls& c) { c.open = [] (const char*, int, int) { errno = EACCES; return -1; }; }, nullptr },
        { "write", [] (Durability::SystemCalls& c) { c.write = [] (int, const void*, size_t) -> ssize_t { errno = ENOSPC; return -1; }; }, nullptr },
        { "corrupting write",
          [] (Durability::SystemCalls& c) { c.write = [] (int fd, const void*, size_t n) -> ssize_t { std::string junk (n, ' '); junk[0] = 'x'; return ::write (fd, junk.data(), n); }; },
          "IntegrityEnvelope::atomicWriteWrapped: post-write verify failed for " },
        { "fsync",
          [] (Durability::SystemCalls& c) {
              c.fullFsync = [] (int) { errno = ENOTSUP; return -1; };
              c.fsync = [] (int) { errno = EIO; return -1; };
          },
          "IntegrityEnvelope::atomicWriteWrapped: fsync failed for temp " },
        { "rename", [] (Durability::SystemCalls& c) { c.rename = [] (const char*, const char*) { errno = EXDEV; return -1; }; }, "Durability::atomicReplace: rename() failed for " },
    };

    for (auto& c : cases)
    {
        Testing::LogCapture log;
        {
            Durability::SystemCalls calls;
            c.breakCalls (calls);
            Durability::ScopedSystemCalls scoped (calls);
            EXPECT_FALSE (Integrity::atomicWriteWrapped (target, parse (R"({"v": 2})"), 2, nullptr)) << c.what;
        }
        EXPECT_EQ (target.loadFileAsString(), before) << c.what;
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0) << c.what;

        if (c.logStart == nullptr)
            EXPECT_FALSE (log.contains ("atomicWriteWrapped")) << c.what << log.text();
        else
            EXPECT_TRUE (log.contains (c.logStart)) << c.what << log.text();
    }

    Testing::LogCapture log;
    Durability::SystemCalls calls;
    calls.write = [] (int fd, const void*, size_t n) -> ssize_t { std::string junk (n, ' '); junk[0] = 'x'; return ::write (fd, junk.data(), n); };
    Durability::ScopedSystemCalls scoped (calls);
    EXPECT_FALSE (Integrity::atomicWriteWrapped (target, parse (R"({"v": 2})"), 2, nullptr));
    EXPECT_TRUE (log.text().endsWith (" (result 4) - refusing rename")) << log.text();
}

TEST (Integrity, TheReadBackMustBeTheBytesWritten)
{
    Testing::TempFolder temp;
    auto target = temp / "synth.json";
    ASSERT_TRUE (Integrity::atomicWriteWrapped (target, parse (R"({"v": "abc"})"), 1, nullptr));
    const auto before = target.loadFileAsString();

    // Bytes that still parse: a changed letter in the payload (its root no
    // longer matches), and a changed line end (it would still verify).
    struct Case
    {
        const char* from;
        const char* to;
        const char* logEnd;
    };
    const Case cases[] = {
        { "\"abc\"", "\"abd\"", " (result 2) - refusing rename" },
        { "\r\n}", "\n }", " (result 2) - refusing rename" },
    };
    for (const auto& c : cases)
    {
        Testing::LogCapture log;
        Durability::SystemCalls calls;
        calls.write = [from = std::string (c.from), to = std::string (c.to)] (int fd, const void* data, size_t n) -> ssize_t {
            std::string bytes (static_cast<const char*> (data), n);
            if (auto at = bytes.rfind (from); at != std::string::npos)
                bytes.replace (at, from.size(), to);
            return ::write (fd, bytes.data(), bytes.size()) < 0 ? -1 : (ssize_t) n;
        };
        {
            Durability::ScopedSystemCalls scoped (calls);
            EXPECT_FALSE (Integrity::atomicWriteWrapped (target, parse (R"({"v": "abc"})"), 2, nullptr)) << c.from;
        }
        EXPECT_TRUE (log.text().contains (c.logEnd)) << log.text();
        EXPECT_EQ (target.loadFileAsString(), before);
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*.tmp"), 0);
    }
}

TEST (Integrity, FolderFlushFailureStillCounts)
{
    Testing::TempFolder temp;
    auto target = temp / "synth.json";
    Testing::LogCapture log;

    Durability::SystemCalls calls;
    calls.fullFsync = [] (int) { return 0; };
    calls.fsync = [] (int) { errno = EIO; return -1; }; // only the folder uses plain fsync here
    Durability::ScopedSystemCalls scoped (calls);

    EXPECT_TRUE (Integrity::atomicWriteWrapped (target, parse ("{}"), 1, nullptr));
    EXPECT_EQ (log.text(), "IntegrityEnvelope::atomicWriteWrapped: directory fsync failed after rename of "
                               + target.getFullPathName() + " - file data is durable, rename metadata may not be");
}

TEST (Integrity, TemporaryNamesAreHexBesideTheTarget)
{
    auto target = juce::File ("/tmp/x/library.json");
    for (int i = 0; i < 50; ++i)
    {
        auto temporary = Integrity::temporaryFileFor (target);
        EXPECT_EQ (temporary.getParentDirectory(), target.getParentDirectory());
        auto name = temporary.getFileName();
        ASSERT_TRUE (name.startsWith ("library.json.") && name.endsWith (".tmp")) << name;
        auto digits = name.fromFirstOccurrenceOf ("library.json.", false, false).upToLastOccurrenceOf (".tmp", false, false);
        EXPECT_TRUE (digits.length() >= 1 && digits.length() <= 16 && digits.containsOnly ("0123456789abcdef")) << name;
        EXPECT_TRUE (digits == "0" || ! digits.startsWith ("0")) << name;
    }
}

TEST (Integrity, CanonicalTextRefusesValuesNestedTooDeep)
{
    juce::var deep (1);
    for (int i = 0; i < 64; ++i)
        deep = juce::Array<juce::var> { deep };

    std::string out;
    EXPECT_TRUE (Integrity::canonicalize (deep, out));
    EXPECT_EQ (out, std::string (64, '[') + "1" + std::string (64, ']'));
    EXPECT_TRUE (Integrity::merkleRootOf (deep).isNotEmpty());

    auto tooDeep = LooseJson::newObject();
    tooDeep.getDynamicObject()->setProperty ("k", deep);
    out.clear();
    EXPECT_FALSE (Integrity::canonicalize (tooDeep, out));
    EXPECT_TRUE (Integrity::merkleRootOf (tooDeep).isEmpty());

    Testing::TempFolder temp;
    Testing::LogCapture log;
    const auto target = temp / "library.json";
    EXPECT_FALSE (Integrity::atomicWriteWrapped (target, tooDeep, 1, nullptr));
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("nested deeper than 64 levels - refusing to write"));
}

TEST (Integrity, ReadersRefuseDeepAndHugeDocumentsAsNotJson)
{
    const juce::String texts[] = { juce::String::repeatedString ("[", 100000),
                                   "{\"envelopeVersion\": 1, \"merkleRoot\": \"x\", \"payload\": [9223372036854775808]}",
                                   "{\"revisionId\": 1e9999999999}" };
    Testing::TempFolder temp;
    for (auto& text : texts)
    {
        EXPECT_EQ (unwrapText (text), Integrity::notJson) << text.substring (0, 40);
        const auto file = temp / "f.json";
        file.replaceWithText (text);
        EXPECT_EQ (Integrity::peekRevisionId (file), 0);
        EXPECT_TRUE (Integrity::peekHeaderValue (file, "revisionId").isVoid());
    }
}

TEST (Integrity, NewerCheckHoldsHugeHeaderNumbersInRange)
{
    struct Case
    {
        const char* value;
        bool newer;
    };
    const Case cases[] = { { "1e99", true }, { "-1e99", false }, { "4294967297", true }, { "\"99999999999\"", true } };
    Testing::TempFolder temp;
    for (auto& c : cases)
    {
        const auto file = temp / "library.json";
        file.replaceWithText (juce::String ("{\n  \"envelopeVersion\": ") + c.value + ",\n  \"payload\": {}\n}");
        EXPECT_EQ (Integrity::isFromNewerTavorin (file), c.newer) << c.value;
    }
}
