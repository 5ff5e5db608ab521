#include "Integrity.h"

#include "Durability.h"
#include "IsoTime.h"
#include "JsonLimits.h"
#include "JsonWriter.h"
#include "Log.h"
#include "LooseJson.h"
#include "SaveJournal.h"
#include "Utf8Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <openssl/evp.h>

namespace Tavorin::Integrity
{
namespace
{
    const juce::Identifier envelopeVersionKey ("envelopeVersion"), schemaVersionKey ("schemaVersion"),
        revisionIdKey ("revisionId"), writtenAtKey ("writtenAt"), appVersionKey ("appVersion"),
        blockSizeKey ("blockSize"), blocksKey ("blocks"), merkleRootKey ("merkleRoot"), payloadKey ("payload"),
        indexKey ("index"), sizeKey ("size"), hashKey ("hash");

    constexpr double integralLimit = 1e15;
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

    bool utf8Less (const juce::Identifier& a, const juce::Identifier& b)
    {
        // Byte order of UTF-8 is code-point order.
        return std::strcmp (a.getCharPointer().getAddress(), b.getCharPointer().getAddress()) < 0;
    }

    bool canonicalizeAt (const juce::var& value, std::string& out, int levelsLeft);

    bool canonicalizeObject (juce::DynamicObject& object, std::string& out, int levelsLeft)
    {
        auto& properties = object.getProperties();
        std::vector<const juce::NamedValueSet::NamedValue*> members;
        members.reserve ((size_t) properties.size());
        for (auto& member : properties)
            members.push_back (&member);

        std::sort (members.begin(), members.end(),
                   [] (auto* a, auto* b) { return utf8Less (a->name, b->name); });

        out += '{';
        bool first = true;
        for (auto* member : members)
        {
            if (! first)
                out += ',';
            first = false;
            out += '"';
            escapeAppend (member->name.toString(), out);
            out += "\":";
            if (! canonicalizeAt (member->value, out, levelsLeft))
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

void escapeAppend (const juce::String& text, std::string& out)
{
    const char* p = text.toRawUTF8();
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
bool canonicalizeAt (const juce::var& value, std::string& out, int levelsLeft)
{
    if ((value.isArray() || value.isObject()) && --levelsLeft < 0)
        return false;

    if (value.isVoid() || value.isUndefined())
        out += "null";
    else if (value.isBool())
        out += (bool) value ? "true" : "false";
    else if (value.isInt() || value.isInt64())
        appendInteger (out, (juce::int64) value);
    else if (value.isDouble())
        appendDouble (out, (double) value);
    else if (value.isString())
    {
        out += '"';
        escapeAppend (value.toString(), out);
        out += '"';
    }
    else if (auto* array = value.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out += ',';
            if (! canonicalizeAt (array->getReference (i), out, levelsLeft))
                return false;
        }
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
        return canonicalizeObject (*object, out, levelsLeft);
    else if (value.isObject())
        out += "{}";
    else
        out += "null";
    return true;
}
}

bool canonicalize (const juce::var& value, std::string& out)
{
    return canonicalizeAt (value, out, JsonLimits::maxDepth);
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

int unwrap (const juce::String& text, int maxSchemaVersion, juce::var& payloadOut, int& schemaVersionOut,
            int* revisionIdOut)
{
    if (revisionIdOut != nullptr)
        *revisionIdOut = 0;

    juce::var document;
    if (text.isEmpty() || JsonLimits::parse (text, document).failed())
        return notJson;

    return unwrapDocument (document, maxSchemaVersion, payloadOut, schemaVersionOut, revisionIdOut, nullptr);
}

FileReading readFile (const juce::File& file, int maxSchemaVersion)
{
    FileReading reading;
    reading.result = unwrap (Durability::readWholeText (file), maxSchemaVersion, reading.payload, reading.schemaVersion,
                             &reading.revisionId);
    return reading;
}

juce::var peekHeaderValue (const juce::File& file, const juce::String& key)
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

    auto whole = JsonLimits::parse (Durability::readWholeText (file));
    return LooseJson::isRealObject (whole) ? LooseJson::get (whole, key) : juce::var();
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
    if (! file.existsAsFile())
        return false;

    if (LooseJson::toInt (peekHeaderValue (file, envelopeVersionKey.toString())) > envelopeVersion)
        return true;

    return LooseJson::toInt (peekHeaderValue (file, schemaVersionKey.toString())) > schemaVersion;
}

namespace
{
    size_t canonicalSizeHint (const std::vector<Block>& blocks)
    {
        size_t total = 0;
        for (auto& block : blocks)
            total += (size_t) block.size;
        return total;
    }
}

juce::File temporaryFileFor (const juce::File& target)
{
    return Durability::temporarySibling (target);
}

bool atomicWriteWrapped (const juce::File& target, const juce::var& payload, int revisionId, SaveJournal* journal,
                         const juce::NamedValueSet& extraHeader)
{
    const auto targetPath = target.getFullPathName();

    if (isFromNewerTavorin (target))
    {
        Tavorin::Log::write ("Integrity: refusing to overwrite " + targetPath + " (written by a newer Tavorin)");
        return false;
    }

    std::string canonical;
    if (! canonicalize (payload, canonical))
    {
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: payload for " + targetPath
                             + " is nested deeper than " + juce::String (JsonLimits::maxDepth)
                             + " levels - refusing to write");
        return false;
    }
    const auto blocks = computeBlocks (canonical);
    const auto root = computeMerkleRoot (blocks);
    canonical = {};

    juce::Array<juce::var> blockList;
    for (auto& block : blocks)
    {
        auto entry = LooseJson::newObject();
        entry.getDynamicObject()->setProperty (indexKey, block.index);
        entry.getDynamicObject()->setProperty (sizeKey, block.size);
        entry.getDynamicObject()->setProperty (hashKey, block.hash);
        blockList.add (entry);
    }

    auto envelope = LooseJson::newObject();
    auto* o = envelope.getDynamicObject();
    o->setProperty (envelopeVersionKey, envelopeVersion);
    o->setProperty (schemaVersionKey, schemaVersion);
    o->setProperty (revisionIdKey, revisionId);
    o->setProperty (writtenAtKey, IsoTime::nowLocalText());
    o->setProperty (appVersionKey, appVersion);
    for (auto& value : extraHeader)
    {
        const auto& name = value.name;
        const bool isEnvelopeKey = name == envelopeVersionKey || name == schemaVersionKey || name == revisionIdKey
                                || name == writtenAtKey || name == appVersionKey || name == blockSizeKey
                                || name == blocksKey || name == merkleRootKey || name == payloadKey;
        if (! isEnvelopeKey)
            o->setProperty (name, value.value);
    }
    o->setProperty (blockSizeKey, blockSizeBytes);
    o->setProperty (blocksKey, blockList);
    o->setProperty (merkleRootKey, root);
    o->setProperty (payloadKey, payload);

    // The writer's layout already ends every line with CR LF; its bytes go to
    // the file as they are.
    juce::MemoryOutputStream text (canonicalSizeHint (blocks) * 2 + 4096);
    JsonWriter::writeToStream (text, envelope);
    const auto temporary = temporaryFileFor (target);

    if (! Durability::writeWholeFile (temporary, text.getData(), text.getDataSize()))
    {
        temporary.deleteFile();
        return false;
    }

    juce::String rootToJournal;
    int result = notJson;
    {
        juce::MemoryBlock readBytes;
        juce::var readBack, readPayload;
        int readSchema = 0;

        juce::String readText;
        if (Durability::readWholeFile (temporary, readBytes) && readBytes.getSize() > 0
            && Utf8Text::decode (readBytes.getData(), readBytes.getSize(), readText)
            && JsonLimits::parse (readText, readBack).wasOk())
            result = unwrapDocument (readBack, schemaVersion, readPayload, readSchema, nullptr, &rootToJournal);
    }

    if (result != verified)
    {
        Tavorin::Log::write ("IntegrityEnvelope::atomicWriteWrapped: post-write verify failed for " + targetPath
                                  + " (result " + juce::String (result) + ") - refusing rename");
        temporary.deleteFile();
        return false;
    }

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

    if (journal != nullptr && rootToJournal.isNotEmpty())
        journal->record (target, rootToJournal);

    return true;
}
}
