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

#include <algorithm>
#include <charconv>
#include <future>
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
    };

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
        }

        // Nested objects change lastOrder: the order is copied, on the stack
        // for objects of usual size.
        constexpr size_t smallObject = 32;
        int smallOrder[smallObject];
        std::vector<int> largeOrder;
        const int* order = smallOrder;
        if (count <= smallObject)
            std::copy (lastOrder.sorted.begin(), lastOrder.sorted.end(), smallOrder);
        else
            order = (largeOrder = lastOrder.sorted).data();

        out += '{';
        for (size_t i = 0; i < count; ++i)
        {
            if (i > 0)
                out += ',';
            const auto index = order[i];
            out += '"';
            escapeAppend (object.key (index), out);
            out += "\":";
            if (! canonicalizeValue (object.member (index), out, lastOrder, levelsLeft))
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

        out.append (runStart, p);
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

    out.append (runStart, p);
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
            escapeAppend (value.text(), out);
            out += '"';
            break;
        case JsonKind::array:
        {
            out += '[';
            const auto count = value.size();
            for (int i = 0; i < count; ++i)
            {
                if (i > 0)
                    out += ',';
                if (! canonicalizeValue (value.element (i), out, lastOrder, levelsLeft))
                    return false;
            }
            out += ']';
            break;
        }
        case JsonKind::object:        return canonicalizeObject (value, out, lastOrder, levelsLeft);
        case JsonKind::foreignObject: out += "{}"; break;
        case JsonKind::verbatim:      return false;
    }
    return true;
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
    std::vector<Block> blocks;
    const size_t total = canonicalText.size();
    size_t offset = 0;

    do
    {
        const auto size = std::min ((size_t) blockSizeBytes, total - offset);
        blocks.push_back ({ (int) blocks.size(), (int) size, hashBytes (canonicalText.data() + offset, size) });
        offset += size;
    } while (offset < total);

    return blocks;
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

// True when the file holds exactly these bytes; read in pieces, so that a large
// file is not held twice.
static bool fileHoldsBytes (const juce::File& file, const char* bytes, size_t numBytes)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    constexpr size_t chunkBytes = 262144;
    juce::HeapBlock<char> chunk (chunkBytes);
    size_t compared = 0;

    for (;;)
    {
        const auto numRead = in.read (chunk.get(), (int) chunkBytes);
        if (numRead < 0 || ! in.getStatus().wasOk())
            return false;
        if (numRead == 0)
            break;
        if ((size_t) numRead > numBytes - compared
            || std::memcmp (chunk.get(), bytes + compared, (size_t) numRead) != 0)
            return false;
        compared += (size_t) numRead;
    }

    return compared == numBytes;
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

    // The canonical text and its hashes, and the payload's layout, are made from
    // the same document: for a large one on two threads at once (each a few
    // milliseconds). Neither changes the document. Room for either text is
    // reserved up front: growing a buffer of megabytes step by step costs a copy
    // and fresh pages each time; pages never written stay unused.
    constexpr size_t roomPerValueBytes = 64;
    const auto roomBytes = roomPerValueBytes * document.numNodes() + 4096;

    struct Hashed
    {
        bool ok = false;
        std::vector<Block> blocks;
        juce::String root;
    };

    const auto hashPayload = [&document, payload, roomBytes]
    {
        Hashed hashed;
        std::string canonical;
        canonical.reserve (roomBytes);
        hashed.ok = canonicalize (document, payload, canonical);
        if (hashed.ok)
        {
            hashed.blocks = computeBlocks (canonical);
            hashed.root = computeMerkleRoot (hashed.blocks);
        }
        return hashed;
    };

    std::future<Hashed> hashing;
    if (document.numNodes() >= parallelFromNodes)
    {
        try
        {
            hashing = std::async (std::launch::async, hashPayload);
        }
        catch (const std::system_error&)
        {
            // No thread to spare: both on this one.
        }
    }

    std::string payloadText;
    payloadText.reserve (roomBytes);
    JsonWriter::appendUtf8 (payloadText, document, payload, false, envelopeIndent);

    const auto hashed = hashing.valid() ? hashing.get() : hashPayload();
    if (! hashed.ok)
    {
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: payload for " + targetPath
                             + " is nested deeper than " + juce::String (JsonLimits::maxDepth)
                             + " levels - refusing to write");
        return false;
    }
    const auto& blocks = hashed.blocks;
    const auto& root = hashed.root;

    // The envelope's values are borrowed by the document until it is written.
    const auto writtenAt = IsoTime::nowLocalText();
    const auto key = &FlatJson::keyOf;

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
    document.addVerbatim (key (payloadKey), payloadText);
    document.end();

    // The writer's layout already ends every line with CR LF; its bytes go to
    // the file as they are.
    std::string text;
    text.reserve (payloadText.size() + 256 * blocks.size() + 4096);
    JsonWriter::appendUtf8 (text, document, envelope);
    payloadText = {};
    const auto temporary = temporaryFileFor (target);

    if (! Durability::writeWholeFile (temporary, text.data(), text.size()))
    {
        temporary.deleteFile();
        return false;
    }

    // The bytes read back must be the bytes written: they were made from the
    // envelope just built, so they unwrap to it, and a parse would prove nothing more.
    if (! fileHoldsBytes (temporary, text.data(), text.size()))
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
    text = {};

    if (! Durability::fsyncFile (temporary))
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
