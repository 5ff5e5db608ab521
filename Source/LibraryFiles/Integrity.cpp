#include "Integrity.h"

#include "Durability.h"
#include "FlatJson.h"
#include "IsoTime.h"
#include "JsonLimits.h"
#include "JsonWriter.h"
#include "Log.h"
#include "LooseJson.h"
#include "SaveJournal.h"
#include "Utf8Text.h"
#include "WorkerThreads.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <thread>
#include <system_error>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <openssl/evp.h>
#include <optional>
#include <sys/stat.h>

namespace Tavorin::Integrity
{
namespace
{
    const juce::Identifier envelopeVersionKey ("envelopeVersion"), schemaVersionKey ("schemaVersion"),
        revisionIdKey ("revisionId"), writtenAtKey ("writtenAt"), appVersionKey ("appVersion"),
        blockSizeKey ("blockSize"), blocksKey ("blocks"), merkleRootKey ("merkleRoot"), payloadKey ("payload"),
        indexKey ("index"), sizeKey ("size"), hashKey ("hash");

    constexpr double integralLimit = 1e15;
    // A payload of this many values (a pack of a few thousand presets) is
    // hashed on a second thread while this one lays it out.
    constexpr size_t parallelFromNodes = 20000;
    // A payload's largest array of this many elements per thread or more (a
    // pack of a few hundred presets and up) is laid out on several threads, at
    // most this many.
    constexpr size_t minElementsPerRun = 256;
    // A read's check makes the canonical text of the largest array in runs of this many elements.
    constexpr size_t elementsPerChunk = 128;
    constexpr unsigned maxThreads = 8;
    constexpr unsigned maxHashThreads = 4;
    // A member of the envelope starts its value at this indent.
    constexpr int envelopeIndent = 2;
    constexpr int fractionDigits = 17;

    void appendInteger (std::string& out, juce::int64 value)
    {
        char buffer[24];
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), value);
        out.append (buffer, result.ptr);
    }

    void appendDouble (std::string& out, double value)
    {
        if (! std::isfinite (value))
        {
            out += "null";
            return;
        }

        if (std::abs (value) < integralLimit && value == std::trunc (value))
        {
            appendInteger (out, (juce::int64) value); // -0.0 gives "0"
            return;
        }

        // Fixed notation, 17 decimals; to_chars ignores the locale. The largest
        // double has 309 integer digits.
        char buffer[400];
        auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, fractionDigits);
        out.append (buffer, result.ptr);
    }

    // The key order of the object met last and its sorted order. Objects of one
    // kind (every preset of a pack) hold the same keys in the same order, so
    // most objects sort nothing. Keys are texts alive while the value is: a var's
    // are pooled (the same text is the same pointer), a FlatJson's are mostly
    // literals. Another pointer with the same text only sorts once more.
    struct KeyOrder
    {
        std::vector<const char*> keys;
        std::vector<int> sorted;
        std::vector<const std::string*> sortedTexts; // the keys of sorted, as keyText gives them
        FlatJson::Gap* gap = nullptr; // the gap this walk leaves (may be null)

        // A key's canonical text with its quotes and colon, made once per key of the walk.
        const std::string* keyText (const char* key)
        {
            auto [entry, added] = keyTexts.try_emplace (key);
            if (added)
            {
                entry->second += '"';
                escapeAppend (key, entry->second);
                entry->second += "\":";
            }
            return &entry->second;
        }

    private:
        std::unordered_map<const char*, std::string> keyTexts; // its nodes stay where they are
    };

    // Elements [from, to) of an array with the comma before each but the first:
    // one run of a canonical array's content.
    template <typename Value>
    bool canonicalizeElements (const Value& array, int from, int to, std::string& out, KeyOrder& lastOrder,
                               int levelsLeft);

    template <typename Value>
    bool canonicalizeValue (const Value& value, std::string& out, KeyOrder& lastOrder, int levelsLeft);

    template <typename Value>
    bool canonicalizeObject (const Value& object, std::string& out, KeyOrder& lastOrder, int levelsLeft)
    {
        const auto count = (size_t) object.size();

        bool sameKeys = lastOrder.keys.size() == count;
        for (size_t i = 0; sameKeys && i < count; ++i)
            sameKeys = lastOrder.keys[i] == object.key ((int) i);

        if (! sameKeys)
        {
            lastOrder.keys.resize (count);
            lastOrder.sorted.resize (count);
            for (size_t i = 0; i < count; ++i)
            {
                lastOrder.keys[i] = object.key ((int) i);
                lastOrder.sorted[i] = (int) i;
            }
            // Byte order of UTF-8 is code-point order.
            std::sort (lastOrder.sorted.begin(), lastOrder.sorted.end(), [&] (int a, int b) {
                return std::strcmp (lastOrder.keys[(size_t) a], lastOrder.keys[(size_t) b]) < 0;
            });
            lastOrder.sortedTexts.resize (count);
            for (size_t i = 0; i < count; ++i)
                lastOrder.sortedTexts[i] = lastOrder.keyText (lastOrder.keys[(size_t) lastOrder.sorted[i]]);
        }

        // Nested objects change lastOrder: the order is copied, on the stack
        // for objects of usual size.
        constexpr size_t smallObject = 32;
        int smallOrder[smallObject];
        const std::string* smallTexts[smallObject];
        std::vector<int> largeOrder;
        std::vector<const std::string*> largeTexts;
        const int* order = smallOrder;
        const std::string* const* texts = smallTexts;
        if (count <= smallObject)
        {
            std::copy (lastOrder.sorted.begin(), lastOrder.sorted.end(), smallOrder);
            std::copy (lastOrder.sortedTexts.begin(), lastOrder.sortedTexts.end(), smallTexts);
        }
        else
        {
            order = (largeOrder = lastOrder.sorted).data();
            texts = (largeTexts = lastOrder.sortedTexts).data();
        }

        out += '{';
        for (size_t i = 0; i < count; ++i)
        {
            if (i > 0)
                out += ',';
            out += *texts[i];
            if (! canonicalizeValue (object.member (order[i]), out, lastOrder, levelsLeft))
                return false;
        }
        out += '}';
        return true;
    }

    constexpr size_t digestBytes = 32;

    juce::String hashText (const unsigned char (&digest)[digestBytes])
    {
        static constexpr char hex[] = "0123456789abcdef";
        char text[7 + 2 * digestBytes];
        std::memcpy (text, hashPrefix, 7);
        for (size_t i = 0; i < digestBytes; ++i)
        {
            text[7 + 2 * i] = hex[digest[i] >> 4];
            text[8 + 2 * i] = hex[digest[i] & 15];
        }
        return juce::String (text, sizeof (text));
    }

    bool hasAny (const juce::var& document, std::initializer_list<const juce::Identifier*> keys)
    {
        for (auto* key : keys)
            if (LooseJson::has (document, *key))
                return true;
        return false;
    }

    // unwrap, also handing out the envelope's own "merkleRoot" text for the journal.
    int unwrapDocument (const juce::var& document, int maxSchemaVersion, juce::var& payloadOut, int& schemaVersionOut,
                        int* revisionIdOut, juce::String* storedRootOut)
    {
        if (revisionIdOut != nullptr)
            *revisionIdOut = 0;

        if (! LooseJson::isObjectLike (document))
            return notJson;

        if (LooseJson::integer (document, envelopeVersionKey) > envelopeVersion)
            return newer;

        const bool hasRoot = LooseJson::has (document, merkleRootKey);
        const bool hasPayload = LooseJson::has (document, payloadKey);
        const bool hasVersion = LooseJson::has (document, envelopeVersionKey);

        if (hasRoot && hasPayload && hasVersion)
        {
            schemaVersionOut = LooseJson::integer (document, schemaVersionKey);
            if (schemaVersionOut > maxSchemaVersion)
                return newer;

            payloadOut = LooseJson::get (document, payloadKey);
            const auto storedRoot = LooseJson::text (document, merkleRootKey);
            if (storedRootOut != nullptr)
                *storedRootOut = storedRoot;

            if (merkleRootOf (payloadOut) != storedRoot)
                return damaged;

            if (revisionIdOut != nullptr)
                *revisionIdOut = LooseJson::integer (document, revisionIdKey);
            return verified;
        }

        // An envelope that lost one of its markers is not an earlier plain
        // document: reading it as one would load an empty library as a success.
        const bool looksLikeEnvelope = (hasRoot || hasVersion)
                                    && (hasPayload || hasRoot + hasVersion == 2
                                        || hasAny (document, { &blocksKey, &blockSizeKey, &writtenAtKey }));
        if (looksLikeEnvelope)
        {
            schemaVersionOut = LooseJson::integer (document, schemaVersionKey);
            payloadOut = LooseJson::get (document, payloadKey);
            return damaged;
        }

        payloadOut = document;
        schemaVersionOut = 0;
        return plainJson;
    }

}

bool FileVersion::operator== (const FileVersion& other) const
{
    return path == other.path && device == other.device && inode == other.inode && size == other.size
           && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

std::optional<FileVersion> versionOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return std::nullopt;
    const auto ns = [] (const timespec& t) { return (juce::int64) t.tv_sec * 1000000000 + t.tv_nsec; };
    return FileVersion { file.getFullPathName(), (juce::uint64) info.st_dev, (juce::uint64) info.st_ino,
                         (juce::int64) info.st_size, ns (info.st_mtim), ns (info.st_ctim) };
}

namespace
{
    const juce::Identifier* const* headerKeys()
    {
        static const juce::Identifier* const keys[] = { &envelopeVersionKey, &schemaVersionKey, &revisionIdKey };
        return keys;
    }
    constexpr int numHeaderKeys = 3;

    // Header values of a whole parsed file, in the order of headerKeys().
    struct WholeHeader
    {
        juce::var values[numHeaderKeys];
    };

    WholeHeader headerOf (const juce::var& document)
    {
        WholeHeader header;
        if (LooseJson::isRealObject (document))
            for (int i = 0; i < numHeaderKeys; ++i)
                header.values[i] = LooseJson::get (document, *headerKeys()[i]);
        return header;
    }

    // A number outside int reads as the nearest int, not as undefined behaviour.
    int headerInteger (const juce::var& value)
    {
        return LooseJson::toInt (value);
    }

    // The header values of the files parsed last, so that a load, the revision
    // check of the save after it and the writer's own look at the file it
    // replaces parse a large file once between them.
    struct HeaderCache
    {
        static constexpr size_t capacity = 8;
        std::mutex lock;
        std::vector<std::pair<FileVersion, WholeHeader>> entries; // newest last
    };

    HeaderCache& headerCache()
    {
        static HeaderCache cache;
        return cache;
    }

    // Kept only when the file was the same version before and after it was read.
    void rememberHeader (const juce::File& file, const std::optional<FileVersion>& before, const WholeHeader& header)
    {
        const auto after = versionOf (file);
        if (! before || ! after || ! (*before == *after))
            return;

        auto& cache = headerCache();
        const std::lock_guard<std::mutex> guard (cache.lock);
        auto& entries = cache.entries;
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&] (const auto& entry) { return entry.first.path == after->path; }),
                       entries.end());
        if (entries.size() >= HeaderCache::capacity)
            entries.erase (entries.begin());
        entries.emplace_back (*after, header);
    }

    WholeHeader wholeFileHeader (const juce::File& file)
    {
        const auto before = versionOf (file);
        if (before)
        {
            auto& cache = headerCache();
            const std::lock_guard<std::mutex> guard (cache.lock);
            for (const auto& [identity, header] : cache.entries)
                if (identity == *before)
                    return header;
        }

        const auto header = headerOf (JsonLimits::parse (Durability::readWholeText (file)));
        rememberHeader (file, before, header);
        return header;
    }
}

void escapeAppend (const juce::String& text, std::string& out)
{
    escapeAppend (text.toRawUTF8(), out);
}

void escapeAppend (const char* p, std::string& out)
{
    const char* runStart = p;

    for (; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;

        out.append (runStart, (size_t) (p - runStart));
        runStart = p + 1;

        switch (c)
        {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
            {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
                break;
            }
        }
    }

    out.append (runStart, (size_t) (p - runStart));
}

namespace
{
template <typename Value>
bool canonicalizeValue (const Value& value, std::string& out, KeyOrder& lastOrder, int levelsLeft)
{
    const auto kind = value.kind();
    if ((kind == JsonKind::array || kind == JsonKind::object) && --levelsLeft < 0)
        return false;

    switch (kind)
    {
        case JsonKind::null:
        case JsonKind::undefined:
        case JsonKind::other:         out += "null"; break;
        case JsonKind::boolean:       out += value.boolean() ? "true" : "false"; break;
        case JsonKind::integer:       appendInteger (out, value.integer()); break;
        case JsonKind::real:          appendDouble (out, value.real()); break;
        case JsonKind::text:
            out += '"';
            if (const auto size = value.plainSize(); size > 0)
                out.append (value.text(), size - 1); // nothing in it to escape
            else
                escapeAppend (value.text(), out);
            out += '"';
            break;
        case JsonKind::array:
        {
            out += '[';
            const auto count = value.size();
            auto* gap = lastOrder.gap;
            if (count > 0 && value.isGap (gap) && ! gap->met())
            {
                gap->at = out.size();
                gap->levelsLeft = levelsLeft;
            }
            else if (! canonicalizeElements (value, 0, count, out, lastOrder, levelsLeft))
                return false;
            out += ']';
            break;
        }
        case JsonKind::object:        return canonicalizeObject (value, out, lastOrder, levelsLeft);
        case JsonKind::foreignObject: out += "{}"; break;
        case JsonKind::verbatim:      return false;
    }
    return true;
}

template <typename Value>
bool canonicalizeElements (const Value& array, int from, int to, std::string& out, KeyOrder& lastOrder, int levelsLeft)
{
    for (int i = from; i < to; ++i)
    {
        if (i > 0)
            out += ',';
        if (! canonicalizeValue (array.element (i), out, lastOrder, levelsLeft))
            return false;
    }
    return true;
}
}

namespace
{
    // A text in pieces, in order (pieces of texts made on several threads).
    using Pieces = std::vector<std::string_view>;

    size_t sizeOf (const Pieces& pieces)
    {
        size_t total = 0;
        for (auto& piece : pieces)
            total += piece.size();
        return total;
    }

    // A text with the runs that fill its gap put in: no copy, only views.
    Pieces withGapFilled (const std::string& text, const FlatJson::Gap& gap, const std::vector<std::string>& runs)
    {
        if (! gap.met())
            return { text };

        const std::string_view whole (text);
        Pieces pieces { whole.substr (0, gap.at) };
        for (auto& run : runs)
            pieces.emplace_back (run);
        pieces.push_back (whole.substr (gap.at));
        return pieces;
    }

    void runAll (std::vector<std::function<void()>>& jobs) { WorkerThreads::runTogether (jobs); }

    juce::String hashPieces (const Pieces& pieces, size_t offset, size_t numBytes)
    {
        unsigned char digest[digestBytes] {};
        std::unique_ptr<EVP_MD_CTX, decltype (&EVP_MD_CTX_free)> context (EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        bool ok = context != nullptr && EVP_DigestInit_ex (context.get(), EVP_sha256(), nullptr) == 1;

        size_t start = 0; // of the piece in the whole text
        for (auto& piece : pieces)
        {
            const auto end = start + piece.size();
            if (ok && end > offset && start < offset + numBytes)
            {
                const auto from = std::max (offset, start) - start;
                const auto to = std::min (offset + numBytes, end) - start;
                ok = EVP_DigestUpdate (context.get(), piece.data() + from, to - from) == 1;
            }
            start = end;
        }

        unsigned int digestSize = 0;
        ok = ok && EVP_DigestFinal_ex (context.get(), digest, &digestSize) == 1;
        return ok ? hashText (digest) : juce::String();
    }

    size_t numBlocksOf (size_t numBytes)
    {
        return std::max ((size_t) 1, (numBytes + blockSizeBytes - 1) / blockSizeBytes);
    }

    Block blockOf (const Pieces& pieces, size_t index)
    {
        const auto offset = index * (size_t) blockSizeBytes;
        const auto size = std::min ((size_t) blockSizeBytes, sizeOf (pieces) - offset);
        return { (int) index, (int) size, hashPieces (pieces, offset, size) };
    }

    // The blocks of a text in pieces; several blocks are hashed at once, on a
    // few threads however large the text.
    std::vector<Block> blocksOf (const Pieces& pieces)
    {
        std::vector<Block> blocks (numBlocksOf (sizeOf (pieces)));
        const auto numJobs = std::min (blocks.size(), (size_t) maxHashThreads);
        std::vector<std::function<void()>> jobs;
        for (size_t j = 0; j < numJobs; ++j)
            jobs.emplace_back ([&, j]
            {
                for (auto i = j; i < blocks.size(); i += numJobs)
                    blocks[i] = blockOf (pieces, i);
            });
        runAll (jobs);
        return blocks;
    }
}

bool canonicalize (const juce::var& value, std::string& out)
{
    KeyOrder lastOrder;
    return canonicalizeValue (VarJsonView (value), out, lastOrder, JsonLimits::maxDepth);
}

bool canonicalize (const FlatJson& document, FlatJson::Index value, std::string& out)
{
    KeyOrder lastOrder;
    return canonicalizeValue (document.view (value), out, lastOrder, JsonLimits::maxDepth);
}

juce::String hashBytes (const void* data, size_t numBytes)
{
    unsigned char digest[digestBytes] {};
    static const char emptyInput = 0;
    EVP_Digest (data != nullptr ? data : &emptyInput, numBytes, digest, nullptr, EVP_sha256(), nullptr);
    return hashText (digest);
}

std::vector<Block> computeBlocks (const std::string& canonicalText)
{
    return blocksOf ({ canonicalText });
}

juce::String computeMerkleRoot (const std::vector<Block>& blocks)
{
    if (blocks.empty())
        return hashBytes (nullptr, 0);

    std::vector<juce::String> level;
    for (auto& block : blocks)
        level.push_back (block.hash);

    while (level.size() > 1)
    {
        std::vector<juce::String> parents;
        for (size_t i = 0; i < level.size(); i += 2)
        {
            auto joined = level[i] + (i + 1 < level.size() ? level[i + 1] : level[i]);
            parents.push_back (hashBytes (joined.toRawUTF8(), joined.getNumBytesAsUTF8()));
        }
        level = std::move (parents);
    }

    return level.front();
}

juce::String merkleRootOf (const juce::var& payload)
{
    std::string text;
    if (! canonicalize (payload, text))
        return {};
    return computeMerkleRoot (computeBlocks (text));
}

// Every reader's parse of a whole file: false for text that is not JSON.
static bool parseDocument (const juce::String& text, juce::var& document)
{
    return text.isNotEmpty() && JsonLimits::parse (text, document).wasOk();
}

int unwrap (const juce::String& text, int maxSchemaVersion, juce::var& payloadOut, int& schemaVersionOut,
            int* revisionIdOut)
{
    if (revisionIdOut != nullptr)
        *revisionIdOut = 0;

    juce::var document;
    if (! parseDocument (text, document))
        return notJson;

    return unwrapDocument (document, maxSchemaVersion, payloadOut, schemaVersionOut, revisionIdOut, nullptr);
}

FileReading readFile (const juce::File& file, int maxSchemaVersion)
{
    FileReading reading;
    const auto before = versionOf (file);
    const auto text = Durability::readWholeText (file);
    juce::var document;
    if (! parseDocument (text, document))
        return reading;

    rememberHeader (file, before, headerOf (document));
    reading.result = unwrapDocument (document, maxSchemaVersion, reading.payload, reading.schemaVersion,
                                     &reading.revisionId, nullptr);
    return reading;
}

namespace
{
    // The Merkle root of a document's canonical text; a large one is made as
    // the writer makes it, its largest array in runs on several threads at
    // once. Empty when the document is nested too deep.
    juce::String merkleRootOfDocument (const FlatJson& document, FlatJson::Index value, size_t sizeHint)
    {
        FlatJson::Gap gap;
        const auto split = document.largestArray();
        const auto numElements = split != FlatJson::noNode ? (size_t) document.view (split).size() : 0;
        const auto numRuns = std::min ({ (size_t) maxThreads, (size_t) std::max (1u, std::thread::hardware_concurrency()),
                                         numElements / minElementsPerRun });
        if (numRuns > 1)
            gap.node = split;

        std::string canonical;
        canonical.reserve (numRuns > 1 ? sizeHint / (numRuns + 1) + 4096 : sizeHint);
        KeyOrder lastOrder;
        lastOrder.gap = &gap;
        if (! canonicalizeValue (document.view (value), canonical, lastOrder, JsonLimits::maxDepth))
            return {};
        if (! gap.met())
            return computeMerkleRoot (blocksOf ({ canonical }));

        // In more runs than threads, taken in turn: a thread that others on the
        // machine hold up delays one short run.
        const auto numChunks = std::max (numRuns, numElements / elementsPerChunk);
        std::vector<std::string> runs (numChunks);
        std::vector<char> runOk (numChunks, 1);
        WorkerThreads::forEachChunk (numChunks, numRuns, [&] (size_t r)
        {
            const auto from = (int) (numElements * r / numChunks), to = (int) (numElements * (r + 1) / numChunks);
            std::string run;
            run.reserve (sizeHint / numChunks + 4096);
            KeyOrder runOrder;
            runOk[r] = (char) canonicalizeElements (document.view (gap.node), from, to, run, runOrder, gap.levelsLeft);
            runs[r] = std::move (run);
        });

        for (auto ok : runOk)
            if (ok == 0)
                return {};
        return computeMerkleRoot (blocksOf (withGapFilled (canonical, gap, runs)));
    }

    // The verified envelope of the file's bytes in flat; false when the bytes
    // are not one (or not of the plain forms), for the full reader to judge.
    bool readVerifiedFlat (const juce::File& file, FlatReading& flat, int maxSchemaVersion, FileReading& reading,
                           WholeHeader& header, const std::function<void (FlatJson::Index)>& whileVerifying)
    {
        if (! Durability::readWholeFile (file, flat.text))
            return false;
        const auto size = flat.text.getSize();
        flat.text.append ("", 1);

        auto& d = flat.document;
        const auto root = d.parseInPlace (static_cast<char*> (flat.text.getData()), size);
        if (root == FlatJson::noNode)
            return false;

        const auto member = [&] (const juce::Identifier& key) { return d.memberOf (root, FlatJson::keyOf (key)); };
        const auto version = member (envelopeVersionKey), storedRoot = member (merkleRootKey),
                   payload = member (payloadKey), schema = member (schemaVersionKey), revision = member (revisionIdKey);
        const auto isInteger = [&] (FlatJson::Index node)
        {
            return node == FlatJson::noNode || d.view (node).kind() == JsonKind::integer;
        };
        if (version == FlatJson::noNode || storedRoot == FlatJson::noNode || payload == FlatJson::noNode
            || ! isInteger (version) || ! isInteger (schema) || ! isInteger (revision)
            || d.view (storedRoot).kind() != JsonKind::text)
            return false;

        const auto valueOf = [&] (FlatJson::Index node) { return node == FlatJson::noNode ? juce::var() : d.toVar (node); };
        header.values[0] = valueOf (version);
        header.values[1] = valueOf (schema);
        header.values[2] = valueOf (revision);
        reading.schemaVersion = LooseJson::toInt (header.values[1]);
        if (LooseJson::toInt (header.values[0]) > envelopeVersion || reading.schemaVersion > maxSchemaVersion)
            return false;

        juce::String computedRoot;
        std::vector<std::function<void()>> jobs { [&] { computedRoot = merkleRootOfDocument (d, payload, size); } };
        if (whileVerifying)
            jobs.insert (jobs.begin(), [&] { whileVerifying (payload); });
        if (d.numNodes() < parallelFromNodes)
            for (auto& job : jobs)
                job(); // small: a thread would cost more than it saves
        else
            runAll (jobs);
        if (computedRoot.isEmpty() || std::strcmp (computedRoot.toRawUTF8(), d.view (storedRoot).text()) != 0)
            return false;

        reading.result = verified;
        reading.revisionId = LooseJson::toInt (header.values[2]);
        flat.payload = payload;
        return true;
    }
}

FileReading readFile (const juce::File& file, FlatReading& flat, int maxSchemaVersion)
{
    return readFile (file, flat, {}, maxSchemaVersion);
}

FileReading readFile (const juce::File& file, FlatReading& flat,
                      const std::function<void (FlatJson::Index payload)>& whileVerifying, int maxSchemaVersion)
{
    const auto before = versionOf (file);
    FileReading reading;
    WholeHeader header;
    if (readVerifiedFlat (file, flat, maxSchemaVersion, reading, header, whileVerifying))
    {
        rememberHeader (file, before, header);
        return reading;
    }

    flat.payload = FlatJson::noNode;
    flat.document = {};
    flat.text.reset();
    return readFile (file, maxSchemaVersion);
}

// The key's value from the file's first bytes alone; void when it is not there.
static juce::var peekWindowValue (const juce::File& file, const juce::String& key)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    char buffer[headerPeekBytes];
    auto numRead = in.read (buffer, headerPeekBytes);
    if (numRead < 0)
        numRead = 0;

    // Do not cut a character in two at the end of the window; a head that is
    // not UTF-8 is left to the whole-file read, which refuses it.
    juce::String head;
    Utf8Text::decode (buffer, Utf8Text::wholeCharacterPrefix (buffer, (size_t) numRead), head);
    const auto marker = "\n  \"" + key + "\": ";
    const auto found = head.indexOf (marker);

    if (found >= 0)
    {
        const auto valueStart = found + marker.length();
        const auto rest = head.substring (valueStart);
        const auto end = rest.indexOfAnyOf (",\r\n}");

        if (end > 0)
        {
            auto value = JsonLimits::parseValue (rest.substring (0, end).trim());
            if (! value.isVoid() && ! value.isUndefined())
                return value;
        }
    }

    return {};
}

juce::var peekHeaderValue (const juce::File& file, const juce::String& key)
{
    auto value = peekWindowValue (file, key);
    if (! value.isVoid())
        return value;

    auto whole = JsonLimits::parse (Durability::readWholeText (file));
    return LooseJson::isRealObject (whole) ? LooseJson::get (whole, key) : juce::var();
}

Header readHeader (const juce::File& file)
{
    Header header;
    if (! file.existsAsFile())
        return header;

    juce::var values[numHeaderKeys];
    bool complete = true;
    for (int i = 0; i < numHeaderKeys; ++i)
    {
        values[i] = peekWindowValue (file, headerKeys()[i]->toString());
        complete = complete && ! values[i].isVoid();
    }

    // Keys outside the first bytes come from one parse of the whole file, or
    // from the parse the load of this very version of the file already made.
    if (! complete)
    {
        const auto whole = wholeFileHeader (file);
        for (int i = 0; i < numHeaderKeys; ++i)
            if (values[i].isVoid())
                values[i] = whole.values[i];
    }

    header.envelopeVersion = headerInteger (values[0]);
    header.schemaVersion = headerInteger (values[1]);
    header.revisionId = headerInteger (values[2]);
    return header;
}

int peekRevisionId (const juce::File& file)
{
    if (! file.existsAsFile())
        return 0;

    auto whole = JsonLimits::parse (Durability::readWholeText (file));
    return LooseJson::isRealObject (whole) ? LooseJson::integer (whole, revisionIdKey) : 0;
}

bool isFromNewerTavorin (const juce::File& file)
{
    return file.existsAsFile() && readHeader (file).isNewer();
}

juce::File temporaryFileFor (const juce::File& target)
{
    return Durability::temporarySibling (target);
}

// True when the file holds exactly these bytes; read in chunks, so that a large
// file is not held twice.
static bool fileHoldsBytes (const juce::File& file, const Pieces& pieces)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    constexpr size_t chunkBytes = 262144;
    juce::HeapBlock<char> chunk (chunkBytes);
    auto piece = pieces.begin();
    size_t inPiece = 0; // bytes of *piece compared

    for (;;)
    {
        const auto numRead = in.read (chunk.get(), (int) chunkBytes);
        if (numRead < 0 || ! in.getStatus().wasOk())
            return false;
        if (numRead == 0)
            break;

        for (size_t done = 0; done < (size_t) numRead;)
        {
            while (piece != pieces.end() && inPiece == piece->size())
            {
                ++piece;
                inPiece = 0;
            }
            if (piece == pieces.end())
                return false; // longer than what was written

            const auto n = std::min ((size_t) numRead - done, piece->size() - inPiece);
            if (std::memcmp (chunk.get() + done, piece->data() + inPiece, n) != 0)
                return false;
            done += n;
            inPiece += n;
        }
    }

    while (piece != pieces.end() && inPiece == piece->size())
    {
        ++piece;
        inPiece = 0;
    }
    return piece == pieces.end();
}

bool atomicWriteWrapped (const juce::File& target, const juce::var& payload, int revisionId, SaveJournal* journal,
                         const juce::NamedValueSet& extraHeader, juce::String* writtenRoot)
{
    FlatJson document;
    const auto root = document.addVar (nullptr, payload);
    return atomicWriteWrapped (target, document, root, revisionId, journal, extraHeader, writtenRoot);
}

bool atomicWriteWrapped (const juce::File& target, FlatJson& document, FlatJson::Index payload, int revisionId,
                         SaveJournal* journal, const juce::NamedValueSet& extraHeader, juce::String* writtenRoot)
{
    const auto targetPath = target.getFullPathName();

    if (isFromNewerTavorin (target))
    {
        Tavorin::Log::write ("Integrity: refusing to overwrite " + targetPath + " (written by a newer Tavorin)");
        return false;
    }

    // The payload's layout and its canonical text, from which the hashes come,
    // are made from the same document, which neither changes. A large one is
    // split at its largest array: the text around it is laid out here, the
    // array's elements in runs on several threads at once (each run in both
    // texts), and the runs go into the gaps left for them. Room for either text
    // is reserved up front: growing a buffer of megabytes step by step costs a
    // copy and fresh pages each time; pages never written stay unused.
    constexpr size_t roomPerValueBytes = 64;
    const auto roomBytes = [&] (size_t numNodes) { return roomPerValueBytes * numNodes + 4096; };

    FlatJson::Gap payloadGap, canonicalGap;
    const auto split = document.largestArray();
    const auto numElements = split != FlatJson::noNode ? (size_t) document.view (split).size() : 0;
    const auto numRuns = std::min ({ (size_t) maxThreads, (size_t) std::max (1u, std::thread::hardware_concurrency()),
                                     numElements / minElementsPerRun });
    if (numRuns > 1)
        payloadGap.node = canonicalGap.node = split;
    // The text around a split array is mostly little; room for more is only reserved.
    const auto aroundNodes = document.numNodes() / (payloadGap.node != FlatJson::noNode ? numRuns + 1 : 1);

    std::string payloadText, canonical;
    bool canonicalOk = false;
    const auto layOut = [&]
    {
        payloadText.reserve (roomBytes (aroundNodes));
        JsonWriter::appendUtf8 (payloadText, document, payload, false, envelopeIndent, &payloadGap);
    };
    const auto canonicalizeAround = [&]
    {
        canonical.reserve (roomBytes (aroundNodes));
        KeyOrder lastOrder;
        lastOrder.gap = &canonicalGap;
        canonicalOk = canonicalizeValue (document.view (payload), canonical, lastOrder, JsonLimits::maxDepth);
    };

    std::vector<std::function<void()>> jobs { layOut, canonicalizeAround };
    if (document.numNodes() < parallelFromNodes || numRuns > 1)
        for (auto& job : jobs)
            job(); // small, or the text around the split, which is little
    else
        runAll (jobs);

    // The runs of the split array, each in both texts: the canonical run first,
    // so that the blocks are hashed (on threads of their own, from when the
    // last canonical run ends) while the file's runs are still being laid out.
    const auto runsMet = payloadGap.met() || canonicalGap.met() ? numRuns : 0;
    std::vector<std::string> payloadRuns (payloadGap.met() ? runsMet : 0);
    std::vector<std::string> canonicalRuns (canonicalGap.met() ? runsMet : 0);
    std::vector<char> runOk (runsMet, 1);

    std::mutex lock;
    std::condition_variable canonicalDone;
    size_t canonicalRunsLeft = canonicalRuns.size(); // guarded by lock
    Pieces canonicalPieces;                          // set by the last canonical run
    std::vector<Block> blocks;                       // sized by it, filled by the hashing jobs

    jobs.clear();
    for (size_t r = 0; r < runsMet; ++r)
    {
        jobs.emplace_back ([&, r]
        {
            const auto from = (int) (numElements * r / runsMet), to = (int) (numElements * (r + 1) / runsMet);
            const auto room = roomBytes (document.numNodes() / std::max ((size_t) 1, numElements) * (size_t) (to - from));
            // Each text grows in a string of this thread's own: the strings of
            // the list share cache lines, and a write to one would stall the others.
            std::string run;
            if (canonicalGap.met())
            {
                run.reserve (room);
                KeyOrder lastOrder;
                runOk[r] = (char) canonicalizeElements (document.view (canonicalGap.node), from, to, run, lastOrder,
                                                        canonicalGap.levelsLeft);
                const std::lock_guard<std::mutex> guard (lock);
                canonicalRuns[r] = std::move (run);
                if (--canonicalRunsLeft == 0)
                {
                    canonicalPieces = withGapFilled (canonical, canonicalGap, canonicalRuns);
                    blocks.resize (numBlocksOf (sizeOf (canonicalPieces)));
                    canonicalDone.notify_all();
                }
            }
            if (payloadGap.met())
            {
                run = {};
                run.reserve (room);
                JsonWriter::appendElements (run, document, payloadGap, from, to);
                payloadRuns[r] = std::move (run);
            }
        });
    }

    // Hashing jobs come after the runs they wait for: a job that gets no thread
    // runs here after those before it.
    const auto numHashers = canonicalRuns.empty() ? 0 : (size_t) maxHashThreads;
    for (size_t h = 0; h < numHashers; ++h)
        jobs.emplace_back ([&, h]
        {
            {
                std::unique_lock<std::mutex> guard (lock);
                canonicalDone.wait (guard, [&] { return canonicalRunsLeft == 0; });
            }
            for (auto i = h; i < blocks.size(); i += numHashers)
                blocks[i] = blockOf (canonicalPieces, i);
        });
    runAll (jobs);

    for (size_t r = 0; r < runsMet; ++r)
        canonicalOk = canonicalOk && runOk[r] != 0;

    if (! canonicalOk)
    {
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: payload for " + targetPath
                             + " is nested deeper than " + juce::String (JsonLimits::maxDepth)
                             + " levels - refusing to write");
        return false;
    }

    if (numHashers == 0)
        blocks = blocksOf ({ canonical });
    const auto root = computeMerkleRoot (blocks);
    canonicalPieces = {};
    canonical = {};
    canonicalRuns = {};

    // The envelope's values are borrowed by the document until it is written;
    // the payload's text goes into the gap its place leaves.
    const auto writtenAt = IsoTime::nowLocalText();
    const auto key = &FlatJson::keyOf;
    const std::string noText;

    const auto envelope = document.beginObject();
    document.addInt (key (envelopeVersionKey), envelopeVersion);
    document.addInt (key (schemaVersionKey), schemaVersion);
    document.addInt (key (revisionIdKey), revisionId);
    document.addText (key (writtenAtKey), writtenAt);
    document.addText (key (appVersionKey), appVersion);
    for (auto& value : extraHeader)
    {
        const auto& name = value.name;
        const bool isEnvelopeKey = name == envelopeVersionKey || name == schemaVersionKey || name == revisionIdKey
                                || name == writtenAtKey || name == appVersionKey || name == blockSizeKey
                                || name == blocksKey || name == merkleRootKey || name == payloadKey;
        if (! isEnvelopeKey)
            document.addVar (key (name), value.value);
    }
    document.addInt (key (blockSizeKey), blockSizeBytes);
    document.beginArray (key (blocksKey));
    for (auto& block : blocks)
    {
        document.beginObject();
        document.addInt (key (indexKey), block.index);
        document.addInt (key (sizeKey), block.size);
        document.addText (key (hashKey), block.hash);
        document.end();
    }
    document.end();
    document.addText (key (merkleRootKey), root);
    FlatJson::Gap payloadPlace;
    payloadPlace.node = document.addVerbatim (key (payloadKey), noText);
    document.end();

    // The writer's layout already ends every line with CR LF; its bytes go to
    // the file as they are.
    std::string envelopeText;
    envelopeText.reserve (256 * blocks.size() + 4096);
    JsonWriter::appendUtf8 (envelopeText, document, envelope, false, 0, &payloadPlace);
    jassert (payloadPlace.met());

    auto payloadPieces = withGapFilled (payloadText, payloadGap, payloadRuns);
    Pieces pieces;
    if (payloadPlace.met())
    {
        const std::string_view whole (envelopeText);
        pieces.push_back (whole.substr (0, payloadPlace.at));
        pieces.insert (pieces.end(), payloadPieces.begin(), payloadPieces.end());
        pieces.push_back (whole.substr (payloadPlace.at));
    }
    const auto temporary = temporaryFileFor (target);

    if (pieces.empty() || ! Durability::writeWholeFile (temporary, pieces))
    {
        temporary.deleteFile();
        return false;
    }

    // The bytes read back must be the bytes written: they were made from the
    // envelope just built, so they unwrap to it, and a parse would prove nothing more.
    // A large file is read back while it is flushed: nothing is renamed before both end.
    bool holdsBytes = false, flushed = false;
    std::vector<std::function<void()>> checks { [&] { flushed = Durability::fsyncFile (temporary); },
                                                [&] { holdsBytes = fileHoldsBytes (temporary, pieces); } };
    if (sizeOf (pieces) >= (size_t) blockSizeBytes)
        runAll (checks);
    else if ((checks[1](), holdsBytes))
        checks[0]();

    if (! holdsBytes)
    {
        // Only a failed check unwraps what came back, to say what it reads as.
        juce::MemoryBlock readBytes;
        const bool readOk = Durability::readWholeFile (temporary, readBytes);
        juce::var ignoredPayload;
        int ignoredSchema = 0;
        juce::String readText;
        auto result = readOk && Utf8Text::decode (readBytes.getData(), readBytes.getSize(), readText)
                          ? unwrap (readText, schemaVersion, ignoredPayload, ignoredSchema, nullptr)
                          : (int) notJson;
        if (result == verified)
            result = damaged;
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: post-write verify failed for " + targetPath
                                  + " (result " + juce::String (result) + ") - refusing rename");
        temporary.deleteFile();
        return false;
    }
    pieces = {};
    payloadPieces = {};
    payloadText = envelopeText = {};
    payloadRuns = {};

    if (! flushed)
    {
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: fsync failed for temp "
                                  + temporary.getFullPathName() + " - refusing rename");
        temporary.deleteFile();
        return false;
    }

    if (! Durability::atomicReplace (temporary, target))
    {
        temporary.deleteFile();
        return false;
    }

    if (! Durability::fsyncContainingDir (target))
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: directory fsync failed after rename of "
                                  + targetPath + " - file data is durable, rename metadata may not be");

    if (journal != nullptr && root.isNotEmpty())
        journal->record (target, root);

    if (writtenRoot != nullptr)
        *writtenRoot = root;
    return true;
}
}
