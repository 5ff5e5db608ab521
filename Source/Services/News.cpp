// GCC 12 reports a false dangling pointer inside the framework's listener list
// (the iterator it links in is unlinked before it goes out of scope).
#if defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 12
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wdangling-pointer"
 #include <juce_core/juce_core.h>
 #pragma GCC diagnostic pop
#endif

#include "News.h"

#include "LibraryFiles/Durability.h"
#include "LibraryFiles/JsonLimits.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/Utf8Text.h"
#include "LibraryFiles/WorkerThreads.h"
#include "Services/Service.h"
#include "Store/UserFolders.h"

#include <juce_cryptography/juce_cryptography.h>
#include <sodium.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Build-time overrides of the shipped configuration; empty means the default.
#ifndef TAVORIN_NEWS_ADDRESS
 #define TAVORIN_NEWS_ADDRESS ""
#endif
#ifndef TAVORIN_NEWS_KEYS
 #define TAVORIN_NEWS_KEYS ""
#endif
#ifndef TAVORIN_NEWS_FOLDER
 #define TAVORIN_NEWS_FOLDER ""
#endif

namespace News
{
namespace
{
    using juce::int64;
    using juce::juce_wchar;
    using juce::String;

    bool isAsciiLetter (juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isAsciiDigit (juce_wchar c)  { return c >= '0' && c <= '9'; }
    bool isAsciiAlnum (juce_wchar c)  { return isAsciiLetter (c) || isAsciiDigit (c); }

    bool allCharsAre (const String& text, bool (*allowed) (juce_wchar))
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (! allowed (*p))
                return false;
        return true;
    }

    String quoted (const String& text) { return "'" + text + "'"; }
}

//==============================================================================
namespace Links
{
    juce::String problem (const juce::String& link, const Rules& rules)
    {
        const auto bad = quoted (link) + " is not a web address";

        for (auto p = link.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 32 || *p == 127)
                return bad;

        const auto schemeEnd = link.indexOf ("://");
        if (schemeEnd < 1)
            return bad;

        const auto scheme = link.substring (0, schemeEnd);
        if (! isAsciiLetter (scheme[0]))
            return bad;
        for (int i = 1; i < scheme.length(); ++i)
        {
            auto c = scheme[i];
            if (! (isAsciiAlnum (c) || c == '+' || c == '-' || c == '.'))
                return bad;
        }

        const auto rest = link.substring (schemeEnd + 3);
        auto authorityEnd = rest.indexOfAnyOf ("/?#");
        auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

        for (auto p = authority.getCharPointer(); ! p.isEmpty(); ++p)
            if (! (isAsciiAlnum (*p) || juce::String ("-._~!$&'()*+,;=:@%[]").containsChar (*p)))
                return bad;

        const bool hasUserInfo = authority.containsChar ('@');
        if (hasUserInfo)
            authority = authority.fromLastOccurrenceOf ("@", false, false);

        juce::String host, port;
        if (authority.startsWithChar ('['))
        {
            auto close = authority.indexOfChar (']');
            if (close < 0)
                return bad;
            host = authority.substring (0, close + 1);
            auto after = authority.substring (close + 1);
            if (after.isNotEmpty())
            {
                if (! after.startsWithChar (':'))
                    return bad;
                port = after.substring (1);
            }
        }
        else if (authority.containsChar (':'))
        {
            auto colon = authority.lastIndexOfChar (':');
            host = authority.substring (0, colon);
            port = authority.substring (colon + 1);
            if (host.containsChar (':'))
                return bad;
        }
        else
        {
            host = authority;
        }

        if (port.isNotEmpty() && ! allCharsAre (port, isAsciiDigit))
            return bad;

        host = host.toLowerCase();
        if (host.isEmpty())
            return bad;

        if (scheme.toLowerCase() != "https")
            return quoted (link) + " is not https";

        if (hasUserInfo)
            return quoted (link) + " has a user name or password in it";

        if (port.isNotEmpty())
        {
            auto significant = port.trimCharactersAtStart ("0");
            if (significant != "443")
                return quoted (link) + " uses port " + port;
        }

        for (auto& allowed : rules.allowedHosts)
            if (host == allowed.toLowerCase())
                return {};

        return quoted (host) + " is not one of the allowed hosts";
    }
}

//==============================================================================
namespace Images
{
    namespace
    {
        enum class FileKind { Neither, Png, Jpeg };

        struct FileFacts
        {
            FileKind kind = FileKind::Neither;
            int64 width = 0;
            int64 height = 0;
        };

        juce::String sha256Hex (const juce::MemoryBlock& bytes)
        {
            static const bool sodiumReady = sodium_init() >= 0;
            if (! sodiumReady)
                return juce::SHA256 (bytes).toHexString();

            unsigned char digest[crypto_hash_sha256_BYTES];
            crypto_hash_sha256 (digest, static_cast<const unsigned char*> (bytes.getData()), bytes.getSize());
            return juce::String::toHexString (digest, (int) sizeof (digest), 0);
        }

        uint32_t bigEndian32 (const uint8_t* p) { return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | p[3]; }
        int bigEndian16 (const uint8_t* p)      { return (int (p[0]) << 8) | p[1]; }

        FileFacts readFacts (const juce::MemoryBlock& file)
        {
            const auto* b = static_cast<const uint8_t*> (file.getData());
            const auto size = file.getSize();

            static constexpr uint8_t pngMagic[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
            if (size >= 24 && std::memcmp (b, pngMagic, sizeof (pngMagic)) == 0 && std::memcmp (b + 12, "IHDR", 4) == 0)
                return { FileKind::Png, (int32_t) bigEndian32 (b + 16), (int32_t) bigEndian32 (b + 20) };

            if (size < 12 || b[0] != 0xFF || b[1] != 0xD8)
                return {};

            for (size_t p = 2; p + 9 < size;)
            {
                if (b[p] != 0xFF)
                    return {};

                const auto marker = b[p + 1];
                if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
                {
                    p += 2;
                    continue;
                }

                const auto length = (size_t) bigEndian16 (b + p + 2);
                if (length < 2)
                    return {};

                const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (startOfFrame)
                    return { FileKind::Jpeg, bigEndian16 (b + p + 7), bigEndian16 (b + p + 5) };

                p += length + 2;
            }

            return {};
        }
    }

    bool decodeBase64 (const juce::String& text, juce::MemoryBlock& out)
    {
        const auto length = text.length();
        if (length % 4 != 0)
            return false;

        out.reset();
        if (length == 0)
            return true;

        bool padding = false;
        int i = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++i)
        {
            const auto c = *p;
            if (c == '=')
            {
                if (i < length - 2)
                    return false;
                padding = true;
            }
            else if (padding || ! (isAsciiAlnum (c) || c == '+' || c == '/'))
            {
                return false;
            }
        }

        out.ensureSize ((size_t) length / 4 * 3);
        juce::MemoryOutputStream stream (out, false);
        const bool ok = juce::Base64::convertFromBase64 (stream, text);
        stream.flush();
        return ok;
    }

    juce::String problem (const Image& image, const Rules& rules)
    {
        juce::MemoryBlock file;
        if (! decodeBase64 (image.data, file))
            return "not base64";

        if (file.getSize() > (size_t) rules.maxImageBytes)
            return juce::String ((int64) file.getSize() / 1000) + " KB (at most " + juce::String (rules.maxImageBytes / 1000) + " KB)";

        const auto facts = readFacts (file);
        if (facts.kind == FileKind::Neither)
            return "not a PNG or JPEG";

        const auto expectedType = facts.kind == FileKind::Png ? "png" : "jpeg";
        if (image.type != expectedType || image.w != facts.width || image.h != facts.height)
            return "the file does not match its description";

        if (facts.width < 1 || facts.width > rules.maxImagePixels || facts.height < 1 || facts.height > rules.maxImagePixels)
            return juce::String (facts.width) + " x " + juce::String (facts.height) + " px (at most " + juce::String (rules.maxImagePixels) + ")";

        if (sha256Hex (file) != image.sha256.toLowerCase())
            return "the checksum does not match";

        return {};
    }
}

//==============================================================================
namespace Text
{
    int length (const juce::String& text)
    {
        auto isExtender = [] (juce_wchar c)
        {
            return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF)
                || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F)
                || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
        };
        auto isRegionalIndicator = [] (juce_wchar c) { return c >= 0x1F1E6 && c <= 0x1F1FF; };
        constexpr juce_wchar zeroWidthJoiner = 0x200D;

        int count = 0;
        juce_wchar previous = 0;
        bool joined = false, pendingRegional = false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (isExtender (c))
            {
                joined = false;
            }
            else if (c == '\n' && previous == '\r')
            {
            }
            else if (c == zeroWidthJoiner || joined)
            {
                joined = c == zeroWidthJoiner;
            }
            else
            {
                joined = false;
                if (isRegionalIndicator (c) && pendingRegional)
                {
                    pendingRegional = false;
                }
                else
                {
                    ++count;
                    pendingRegional = isRegionalIndicator (c);
                }
            }

            previous = c;
        }

        return count;
    }
}

//==============================================================================
namespace Versions
{
    std::vector<int> parts (const juce::String& version)
    {
        constexpr int maxPieces = 4, maxPieceDigits = 6;

        if (version.isEmpty())
            return {};

        std::vector<int> numbers;
        int start = 0;
        for (;;)
        {
            auto dot = version.indexOfChar (start, '.');
            auto piece = version.substring (start, dot < 0 ? version.length() : dot);

            if (piece.isEmpty() || piece.length() > maxPieceDigits || ! allCharsAre (piece, isAsciiDigit)
                || (int) numbers.size() == maxPieces)
                return {};

            numbers.push_back (piece.getIntValue());

            if (dot < 0)
                return numbers;
            start = dot + 1;
        }
    }

    int compare (const juce::String& a, const juce::String& b)
    {
        const auto pa = parts (a), pb = parts (b);
        for (size_t i = 0; i < std::max (pa.size(), pb.size()); ++i)
        {
            const auto x = i < pa.size() ? pa[i] : 0;
            const auto y = i < pb.size() ? pb[i] : 0;
            if (x != y)
                return x < y ? -1 : 1;
        }
        return 0;
    }
}

//==============================================================================
namespace Dates
{
    namespace
    {
        constexpr int64 secondsPerDay = 86400;

        // Two ASCII digits at a position, or -1.
        int digits (const juce::String& text, int at)
        {
            const auto a = text[at], b = text[at + 1];
            if (! isAsciiDigit (a) || ! isAsciiDigit (b))
                return -1;
            return int (a - '0') * 10 + int (b - '0');
        }

        // Days since 1970-01-01 of a proleptic Gregorian date.
        int64 daysFromCivil (int64 y, int64 m, int64 d)
        {
            y -= m <= 2 ? 1 : 0;
            const int64 era = (y >= 0 ? y : y - 399) / 400;
            const int64 yearOfEra = y - era * 400;
            const int64 dayOfYear = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
            const int64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
            return era * 146097 + dayOfEra - 719468;
        }

        void civilFromDays (int64 z, int64& y, unsigned& m, unsigned& d)
        {
            z += 719468;
            const int64 era = (z >= 0 ? z : z - 146096) / 146097;
            const int64 dayOfEra = z - era * 146097;
            const int64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
            const int64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
            const int64 mp = (5 * dayOfYear + 2) / 153;
            d = (unsigned) (dayOfYear - (153 * mp + 2) / 5 + 1);
            m = (unsigned) (mp < 10 ? mp + 3 : mp - 9);
            y = yearOfEra + era * 400 + (m <= 2 ? 1 : 0);
        }

        int daysInMonth (int year, int month)
        {
            static constexpr int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return month == 2 && leap ? 29 : lengths[month - 1];
        }
    }

    std::optional<juce::int64> parse (const juce::String& text)
    {
        const auto length = text.length();
        if (length != 20 && length != 25)
            return {};

        if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
            return {};

        const auto century = digits (text, 0), yearInCentury = digits (text, 2);
        const auto month = digits (text, 5), day = digits (text, 8);
        const auto hours = digits (text, 11), minutes = digits (text, 14), seconds = digits (text, 17);
        if (century < 0 || yearInCentury < 0 || month < 0 || day < 0 || hours < 0 || minutes < 0 || seconds < 0)
            return {};

        const auto year = century * 100 + yearInCentury;
        if (month < 1 || month > 12 || day < 1 || day > daysInMonth (year, month) || hours > 23 || minutes > 59 || seconds > 59)
            return {};

        int64 offsetSeconds = 0;
        if (length == 20)
        {
            if (text[19] != 'Z')
                return {};
        }
        else
        {
            const auto sign = text[19];
            const auto offsetHours = digits (text, 20), offsetMinutes = digits (text, 23);
            if ((sign != '+' && sign != '-') || text[22] != ':' || offsetHours < 0 || offsetMinutes < 0
                || offsetHours > 23 || offsetMinutes > 59)
                return {};
            offsetSeconds = (sign == '+' ? 1 : -1) * (int64 (offsetHours) * 3600 + int64 (offsetMinutes) * 60);
        }

        return daysFromCivil (year, month, day) * secondsPerDay + int64 (hours) * 3600 + int64 (minutes) * 60 + seconds
             - offsetSeconds;
    }

    juce::String format (juce::int64 secondsSince1970)
    {
        auto days = secondsSince1970 / secondsPerDay;
        if (secondsSince1970 % secondsPerDay < 0)
            --days;
        const auto timeOfDay = secondsSince1970 - days * secondsPerDay;

        int64 year = 0;
        unsigned month = 0, day = 0;
        civilFromDays (days, year, month, day);

        char text[64];
        std::snprintf (text, sizeof (text), "%04d-%02u-%02uT%02d:%02d:%02dZ", (int) year, month, day,
                       (int) (timeOfDay / 3600), (int) (timeOfDay / 60 % 60), (int) (timeOfDay % 60));
        return text;
    }
}

//==============================================================================
namespace
{
    // Walks the feed JSON; keeps the first error only.
    class Reader
    {
    public:
        juce::String error;

        bool fail (const juce::String& text)
        {
            if (error.isEmpty())
                error = text;
            return false;
        }

        static bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr && ! value.isArray(); }

        bool obj (const juce::var& value, const juce::String& label)
        {
            return isObject (value) || fail (label + " is not an object");
        }

        static bool has (const juce::var& value, const char* key)
        {
            if (! isObject (value))
                return false;
            const auto& property = value.getDynamicObject()->getProperty (key);
            return ! property.isVoid() && ! property.isUndefined();
        }

        static bool wholeNumber (const juce::var& value, int64& out)
        {
            constexpr double largestWholeDouble = 9.0e15;

            if (value.isInt() || value.isInt64())
            {
                out = (int64) value;
                return true;
            }
            if (value.isDouble())
            {
                const auto d = (double) value;
                if (std::isfinite (d) && std::floor (d) == d && std::abs (d) < largestWholeDouble)
                {
                    out = (int64) d;
                    return true;
                }
            }
            return false;
        }

        bool num (const juce::var& value, const char* key, int64& out)
        {
            if (! has (value, key))
                return fail ("missing " + quoted (key));
            return wholeNumber (value[key], out) || fail (quoted (key) + " is not a whole number");
        }

        bool str (const juce::var& value, const char* key, juce::String& out)
        {
            if (! has (value, key))
                return fail ("missing " + quoted (key));
            const auto& v = value[key];
            if (! v.isString())
                return fail (quoted (key) + " is not text");
            out = v.toString();
            return true;
        }

        bool array (const juce::var& value, const char* key, const juce::Array<juce::var>*& out)
        {
            if (! has (value, key))
                return fail ("missing " + quoted (key));
            out = value[key].getArray();
            return out != nullptr || fail (quoted (key) + " is not a list");
        }

        bool date (const juce::var& value, const char* key, int64& out)
        {
            juce::String text;
            if (! str (value, key, text))
                return false;
            auto parsed = Dates::parse (text);
            if (! parsed)
                return fail (quoted (key) + " is not an ISO 8601 date");
            out = *parsed;
            return true;
        }

        template <typename T, typename Read>
        bool optional (const juce::var& value, const char* key, std::optional<T>& out, Read read)
        {
            out.reset();
            if (! has (value, key))
                return true;
            T result {};
            if (! (this->*read) (value, key, result))
                return false;
            out = result;
            return true;
        }

        bool optNum (const juce::var& v, const char* key, std::optional<int64>& out)         { return optional (v, key, out, &Reader::num); }
        bool optStr (const juce::var& v, const char* key, std::optional<juce::String>& out)  { return optional (v, key, out, &Reader::str); }
        bool optDate (const juce::var& v, const char* key, std::optional<int64>& out)        { return optional (v, key, out, &Reader::date); }
    };

    std::optional<Kind> readKind (const juce::String& word)
    {
        if (word == "update")  return Kind::Update;
        if (word == "soon")    return Kind::Soon;
        if (word == "notice")  return Kind::Notice;
        if (word == "product") return Kind::Product;
        return {};
    }

    std::optional<Launch> readLaunch (const juce::String& word)
    {
        if (word == "quiet")           return Launch::Quiet;
        if (word == "open_once")       return Launch::OpenOnce;
        if (word == "open_until_read") return Launch::OpenUntilRead;
        return {};
    }

    bool readMessage (Reader& r, const juce::var& entry, Message& m)
    {
        if (! r.obj (entry, "a message"))
            return false;

        juce::String kindWord, launchWord;
        if (! (r.str (entry, "id", m.id) && r.str (entry, "kind", kindWord) && r.str (entry, "launch", launchWord)
               && r.str (entry, "title", m.title) && r.str (entry, "text", m.text)
               && r.optDate (entry, "from", m.from) && r.optDate (entry, "until", m.until)))
            return false;

        if (auto kind = readKind (kindWord))
            m.kind = *kind;
        else
            return r.fail ("unknown kind " + quoted (kindWord));

        if (auto launch = readLaunch (launchWord))
            m.launch = *launch;
        else
            return r.fail ("unknown launch " + quoted (launchWord));

        const juce::Array<juce::var>* buttons = nullptr;
        if (! r.array (entry, "buttons", buttons))
            return false;
        for (auto& b : *buttons)
        {
            Button button;
            if (! (r.obj (b, "a button") && r.str (b, "label", button.label) && r.str (b, "url", button.url)))
                return false;
            m.buttons.push_back (button);
        }

        if (Reader::has (entry, "image"))
        {
            const auto& i = entry["image"];
            Image image;
            if (! (r.obj (i, "image") && r.str (i, "type", image.type) && r.str (i, "data", image.data)
                   && r.str (i, "sha256", image.sha256) && r.num (i, "w", image.w) && r.num (i, "h", image.h)))
                return false;
            m.image = image;
        }

        if (! Reader::has (entry, "show"))
            return r.fail ("missing 'show'");
        const auto& show = entry["show"];
        const juce::Array<juce::var>* lang = nullptr;
        if (! (r.obj (show, "show") && r.optStr (show, "below_version", m.belowVersion)
               && r.optStr (show, "min_version", m.minVersion) && r.optStr (show, "min_os", m.minOs)
               && r.array (show, "lang", lang)))
            return false;

        m.lang.clear();
        for (auto& l : *lang)
        {
            if (! l.isString())
                return r.fail ("'lang' holds something that is not text");
            m.lang.add (l.toString());
        }
        return true;
    }
}

std::optional<Feed> parse (const juce::String& json, juce::String& error)
{
    juce::var root;
    auto result = Tavorin::JsonLimits::parse (json, root);
    if (result.failed())
    {
        error = "not JSON: " + result.getErrorMessage();
        return {};
    }

    Reader r;
    Feed feed;
    auto fail = [&]() -> std::optional<Feed>
    {
        error = r.error;
        return {};
    };

    if (! (r.obj (root, "the news") && r.num (root, "format", feed.format) && r.str (root, "app", feed.app)
           && r.num (root, "serial", feed.serial) && r.date (root, "generated", feed.generated)
           && r.num (root, "ttl", feed.ttl)))
        return fail();

    if (Reader::has (root, "latest"))
    {
        const auto& l = root["latest"];
        Latest latest;
        if (! (r.obj (l, "latest") && r.str (l, "version", latest.version) && r.optNum (l, "build", latest.build)
               && r.str (l, "url", latest.url) && r.optStr (l, "min_os", latest.minOs)))
            return fail();
        feed.latest = latest;
    }

    const juce::Array<juce::var>* messages = nullptr;
    if (! r.array (root, "messages", messages))
        return fail();

    for (auto& entry : *messages)
    {
        Message message;
        if (! readMessage (r, entry, message))
            return fail();
        feed.messages.push_back (std::move (message));
    }

    return feed;
}

//==============================================================================
juce::StringArray problems (const Feed& feed, const Rules& rules)
{
    constexpr int maxAppIdLength = 40, maxMessageIdLength = 64, maxButtons = 2;
    constexpr int64 minTtlSeconds = 3600, maxTtlSeconds = 604800;

    juce::StringArray lines;
    using S = juce::String;

    if (feed.format != 1)
        lines.add ("format " + S (feed.format) + " is not 1");

    if (feed.app.isEmpty() || Text::length (feed.app) > maxAppIdLength
        || ! allCharsAre (feed.app, [] (juce_wchar c) { return isAsciiAlnum (c) || c == '-'; }))
        lines.add ("app id " + quoted (feed.app) + " (letters, digits and - only)");

    if (feed.serial < 1)
        lines.add ("serial must be 1 or more");

    if (feed.ttl < minTtlSeconds || feed.ttl > maxTtlSeconds)
        lines.add ("ttl " + S (feed.ttl) + " s (1 hour to 7 days)");

    if (feed.latest)
    {
        if (Versions::parts (feed.latest->version).empty())
            lines.add ("latest version " + quoted (feed.latest->version) + " (digits and dots)");
        if (auto p = Links::problem (feed.latest->url, rules); p.isNotEmpty())
            lines.add ("download link: " + p);
        if (feed.latest->minOs && Versions::parts (*feed.latest->minOs).empty())
            lines.add ("latest min_os " + quoted (*feed.latest->minOs));
    }

    if ((int) feed.messages.size() > rules.maxMessages)
        lines.add (S ((int) feed.messages.size()) + " messages (at most " + S (rules.maxMessages) + ")");

    auto isControl = [] (juce_wchar c, bool lineFeedAllowed)
    {
        if (c == '\n')
            return ! lineFeedAllowed;
        return c <= 31 || (c >= 127 && c <= 159) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    auto holdsControl = [&] (const juce::String& text, bool lineFeedAllowed)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (isControl (*p, lineFeedAllowed))
                return true;
        return false;
    };

    std::set<juce::String> ids;
    for (auto& m : feed.messages)
    {
        const auto label = "message " + quoted (m.title.isNotEmpty() ? m.title : m.id);

        if (m.id.isEmpty() || Text::length (m.id) > maxMessageIdLength
            || ! allCharsAre (m.id, [] (juce_wchar c) { return isAsciiAlnum (c) || c == '-' || c == '_' || c == '.'; }))
            lines.add (label + ": id " + quoted (m.id) + " (letters, digits, - _ . only)");

        if (! ids.insert (m.id).second)
            lines.add (label + ": id " + quoted (m.id) + " used twice");

        if (m.title.trim().isEmpty())
            lines.add (label + ": no title");
        if (Text::length (m.title) > rules.maxTitle)
            lines.add (label + ": title longer than " + S (rules.maxTitle) + " characters");
        if (Text::length (m.text) > rules.maxText)
            lines.add (label + ": text longer than " + S (rules.maxText) + " characters");
        if (holdsControl (m.title, false) || holdsControl (m.text, true))
            lines.add (label + ": control characters in the text");

        if ((int) m.buttons.size() > maxButtons)
            lines.add (label + ": more than two buttons");
        for (auto& b : m.buttons)
        {
            const auto labelLength = Text::length (b.label);
            if (labelLength < 1 || labelLength > rules.maxLabel)
                lines.add (label + ": button label " + quoted (b.label) + " (1-" + S (rules.maxLabel) + " characters)");
            if (auto p = Links::problem (b.url, rules); p.isNotEmpty())
                lines.add (label + ": button " + quoted (b.label) + ": " + p);
        }

        if (m.image)
            if (auto p = Images::problem (*m.image, rules); p.isNotEmpty())
                lines.add (label + ": image: " + p);

        for (auto* version : { &m.belowVersion, &m.minVersion, &m.minOs })
            if (*version && Versions::parts (**version).empty())
                lines.add (label + ": version " + quoted (**version) + " (digits and dots)");

        if (m.from && m.until && *m.from >= *m.until)
            lines.add (label + ": ends before it starts");
    }

    return lines;
}

//==============================================================================
namespace Package
{
    bool validKeyID (const juce::String& keyId)
    {
        constexpr size_t maxKeyIdBytes = 32;
        return keyId.isNotEmpty() && keyId.getNumBytesAsUTF8() <= maxKeyIdBytes
            && allCharsAre (keyId, [] (juce_wchar c) { return isAsciiAlnum (c) || c == '.' || c == '_' || c == '-'; });
    }
}

namespace
{
    bool verifyEd25519 (const uint8_t* signature, const juce::MemoryBlock& message, const juce::MemoryBlock& publicKey)
    {
        static const bool sodiumReady = sodium_init() >= 0;
        if (! sodiumReady || publicKey.getSize() != crypto_sign_PUBLICKEYBYTES)
            return false;
        return crypto_sign_verify_detached (signature, static_cast<const unsigned char*> (message.getData()),
                                            message.getSize(),
                                            static_cast<const unsigned char*> (publicKey.getData())) == 0;
    }
}

namespace Logic
{
    std::optional<Feed> accept (const juce::MemoryBlock& package, const Context& context, juce::int64 minSerial,
                                juce::String& error)
    {
        constexpr size_t magicLength = 7, headerLimit = 40, signatureBytes = 64;
        static constexpr char magic[] = "VNEWS1\n";

        error = "not a Velkin news package";
        const auto* bytes = static_cast<const uint8_t*> (package.getData());
        const auto size = package.getSize();

        if (size < magicLength + 1 || std::memcmp (bytes, magic, magicLength) != 0)
            return {};

        size_t lineFeed = 0;
        for (size_t i = magicLength; i < headerLimit && i < size; ++i)
            if (bytes[i] == '\n')
            {
                lineFeed = i;
                break;
            }
        if (lineFeed == 0)
            return {};

        juce::String keyId;
        for (size_t i = magicLength; i < lineFeed; ++i)
        {
            if (bytes[i] >= 0x80)
                return {};
            keyId << juce::String::charToString ((juce_wchar) bytes[i]);
        }
        if (! Package::validKeyID (keyId) || size < lineFeed + 1 + signatureBytes)
            return {};

        const auto headerLength = lineFeed + 1;
        const auto* signature = bytes + headerLength;
        const auto* payload = signature + signatureBytes;
        const auto payloadSize = size - headerLength - signatureBytes;

        if (payloadSize > (size_t) Package::maxPayloadBytes)
        {
            error = "the package is larger than 1 MiB";
            return {};
        }

        error.clear();

        const auto key = context.trustedKeys.find (keyId);
        if (key == context.trustedKeys.end())
        {
            error = "signed with an unknown key " + quoted (keyId);
            return {};
        }
        if (key->second.getSize() != crypto_sign_PUBLICKEYBYTES)
        {
            error = "the signature does not match";
            return {};
        }

        juce::MemoryBlock signedMessage (bytes, headerLength);
        signedMessage.append (payload, payloadSize);
        if (! verifyEd25519 (signature, signedMessage, key->second))
        {
            error = "the signature does not match: the package was changed or signed with another key";
            return {};
        }

        // The text ends at the first NUL byte, if any.
        const auto* payloadText = reinterpret_cast<const char*> (payload);
        juce::String text;
        if (! Tavorin::Utf8Text::decode (payloadText, ::strnlen (payloadText, payloadSize), text))
        {
            error = "the news inside cannot be read: not UTF-8";
            return {};
        }

        juce::String readError;
        auto feed = parse (text, readError);
        if (! feed)
        {
            error = "the news inside cannot be read: " + readError;
            return {};
        }

        if (auto lines = problems (*feed, context.rules); ! lines.isEmpty())
        {
            error = "the news breaks the rules: " + lines.joinIntoString ("; ");
            return {};
        }

        if (feed->app != context.appId)
        {
            error = "the news breaks the rules: the package is for " + quoted (feed->app);
            return {};
        }

        if (feed->serial < minSerial)
        {
            error = "the news breaks the rules: serial " + juce::String (feed->serial) + " is older than "
                  + juce::String (minSerial) + ", already seen";
            return {};
        }

        return feed;
    }

    std::vector<Message> visible (const std::optional<Feed>& feed, const juce::String& appVersion,
                                  const juce::String& osVersion, const juce::StringArray& languages, juce::int64 now)
    {
        if (! feed)
            return {};

        auto languageKey = [] (const juce::String& language) { return language.toLowerCase().substring (0, 2); };

        juce::StringArray keys;
        for (auto& l : languages)
            keys.add (languageKey (l));

        const bool newerVersionRuns = feed->latest
                                   && Versions::compare (feed->latest->version, appVersion) > 0
                                   && (! feed->latest->minOs || Versions::compare (osVersion, *feed->latest->minOs) >= 0);

        std::vector<Message> shown;
        for (auto& m : feed->messages)
        {
            if (m.from && now < *m.from)
                continue;
            if (m.until && now > *m.until)
                continue;
            if (m.belowVersion && Versions::compare (appVersion, *m.belowVersion) >= 0)
                continue;
            if (m.minVersion && Versions::compare (appVersion, *m.minVersion) < 0)
                continue;
            if (m.minOs && Versions::compare (osVersion, *m.minOs) < 0)
                continue;

            bool forUser = m.lang.contains ("*");
            for (int i = 0; i < m.lang.size() && ! forUser; ++i)
                forUser = keys.contains (languageKey (m.lang[i]));
            if (! forUser)
                continue;

            if (m.kind == Kind::Update && ! newerVersionRuns)
                continue;

            shown.push_back (m);
        }
        return shown;
    }
}

//==============================================================================
namespace
{
    // The shipped keys: a main key and a backup key.
    constexpr const char* builtInTrustedKeys = "tavorin-1=9cLEEeY3OuUIf2Yp+60Pec/XOLD+DPRZ7GgNg8lU9Os=,"
                                               "tavorin-bk1=0ny35j4jYAKBnX5SWZvX3w1WkSRcuv6eONqnyVDsDW4=";

    std::mutex settingsLock;

    Settings& currentSettings()
    {
        static Settings s = defaultSettings();
        return s;
    }
}

Settings defaultSettings()
{
    Settings s;
    s.serviceHost = juce::URL (Service::defaultBaseAddress).getDomain(); // the same host as the service
    s.addressOverride = TAVORIN_NEWS_ADDRESS;
    if (auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (addressVariable, {}); fromEnvironment.isNotEmpty())
        s.addressOverride = fromEnvironment; // the same rules apply: https, or http to this computer only
    s.trustedKeys = TAVORIN_NEWS_KEYS;
    s.allowedHosts = { "tavorin.studio", "www.tavorin.studio", "shop.tavorin.studio", "support.tavorin.studio" };
    s.folderOverride = TAVORIN_NEWS_FOLDER;
    return s;
}

Settings settings()
{
    std::lock_guard<std::mutex> lock (settingsLock);
    return currentSettings();
}

void setSettings (const Settings& newSettings)
{
    std::lock_guard<std::mutex> lock (settingsLock);
    currentSettings() = newSettings;
}

juce::int64 nowSeconds()
{
    return juce::Time::currentTimeMillis() / 1000;
}

//==============================================================================
namespace
{
    constexpr const char* appId = "tavorin";
    constexpr const char* appVersion = TAVORIN_VERSION_STRING;
    constexpr const char* stateFileName = "state.json";
    constexpr const char* packageFileName = "news.vnews";

    std::map<juce::String, juce::MemoryBlock> parseKeyList (const juce::String& text)
    {
        constexpr size_t publicKeyBytes = 32;
        std::map<juce::String, juce::MemoryBlock> keys;

        for (auto& token : juce::StringArray::fromTokens (text, ",", {}))
        {
            if (! token.containsChar ('='))
                continue;
            const auto id = token.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto encoded = token.fromFirstOccurrenceOf ("=", false, false).trim();
            juce::MemoryBlock key;
            if (Package::validKeyID (id) && Images::decodeBase64 (encoded, key) && key.getSize() == publicKeyBytes)
                keys[id] = key;
        }
        return keys;
    }

    juce::String environment (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }

    // "de_DE.UTF-8@euro" -> "de-DE"; the C and POSIX locales name no language.
    juce::String languageTag (juce::String locale)
    {
        locale = locale.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false).trim();
        if (locale == "C" || locale == "POSIX")
            return {};
        return locale.replaceCharacter ('_', '-');
    }

    // The user's preferred language (the first of LANGUAGE, else the locale),
    // then the language code of the current locale.
    juce::StringArray preferredLanguages()
    {
        juce::String locale;
        for (auto* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
            if ((locale = environment (name)).isNotEmpty())
                break;

        const auto current = languageTag (locale);
        auto preferred = languageTag (environment ("LANGUAGE").upToFirstOccurrenceOf (":", false, false));
        if (preferred.isEmpty())
            preferred = current;

        juce::StringArray languages { preferred, current.upToFirstOccurrenceOf ("-", false, false).toLowerCase() };
        for (int i = languages.size(); --i >= 0;)
            if (languages[i].trim().isEmpty())
                languages.remove (i);
        return languages;
    }

    // Replaces the file through a temporary file beside it and a rename.
    bool writeAtomically (const juce::File& target, const void* data, size_t size)
    {
        auto parent = target.getParentDirectory();
        if (! parent.isDirectory() && ! parent.createDirectory())
            return false;

        juce::TemporaryFile temporary (target);
        {
            juce::FileOutputStream out (temporary.getFile());
            if (! out.openedOk() || ! out.write (data, size))
                return false;
            out.flush();
            if (out.getStatus().failed())
                return false;
        }
        return temporary.overwriteTargetFileWithTemporary();
    }

    std::optional<juce::int64> readTime (const juce::var& value)
    {
        if (! value.isString())
            return {};
        return Dates::parse (value.toString());
    }

    void readIds (const juce::var& value, std::set<juce::String>& ids)
    {
        if (auto* array = value.getArray())
            for (auto& id : *array)
                if (id.isString())
                    ids.insert (id.toString());
    }

    juce::var idArray (const std::set<juce::String>& ids)
    {
        juce::Array<juce::var> array;
        for (auto& id : ids)
            array.add (id);
        return array;
    }

    // The address after the scheme of an http:// address: its host, without
    // user part and port.
    juce::String hostOf (const juce::String& afterScheme)
    {
        auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                             .upToFirstOccurrenceOf ("?", false, false)
                             .upToFirstOccurrenceOf ("#", false, false)
                             .fromLastOccurrenceOf ("@", false, false);
        if (authority.startsWithChar ('['))
            return authority.upToFirstOccurrenceOf ("]", true, false);
        return authority.upToLastOccurrenceOf (":", false, false);
    }
}

//==============================================================================
Fetcher::Fetcher (juce::String address, Logic::Context contextToUse, juce::int64 minimumSerial, Done done)
    : juce::Thread ("Tavorin news"),
      url (std::move (address)),
      context (std::move (contextToUse)),
      minSerial (minimumSerial),
      onDone (std::move (done))
{
}

Fetcher::~Fetcher()
{
    if (! cancelAndWait (stopTimeoutMs))
        waitForThreadToExit (-1); // the connection is cancelled; the thread cannot outlive its object
}

bool Fetcher::cancelAndWait (int timeoutMs)
{
    signalThreadShouldExit();
    {
        std::lock_guard<std::recursive_mutex> lock (streamLock);
        if (activeStream != nullptr)
            activeStream->cancel();
    }
    return waitForThreadToExit (timeoutMs);
}

void Fetcher::run()
{
    juce::MemoryBlock bytes;
    juce::String error;
    auto feed = download (bytes, error);

    if (! threadShouldExit() && onDone)
        onDone (std::move (feed), std::move (bytes), error);
}

std::optional<Feed> Fetcher::download (juce::MemoryBlock& bytes, juce::String& error)
{
    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (url), false);
    stream->withExtraHeaders (juce::String ("User-Agent: Tavorin/") + appVersion + "\r\nCache-Control: no-cache\r\n")
        .withConnectionTimeout (connectTimeoutMs)
        .withNumRedirectsToFollow (0);

    {
        std::lock_guard<std::recursive_mutex> lock (streamLock);
        if (threadShouldExit())
            return {};
        activeStream = stream.get();
    }

    auto close = [&]
    {
        {
            std::lock_guard<std::recursive_mutex> lock (streamLock);
            activeStream = nullptr;
        }
        stream.reset();
    };

    // The framework's curl stream "connects" to a refused port too; it then
    // reports an error and no status.
    if (! stream->connect (nullptr) || (stream->isError() && stream->getStatusCode() == 0))
    {
        close();
        error = "no connection";
        return {};
    }

    const auto status = stream->getStatusCode();
    if (status != 200)
    {
        close();
        error = "the server answered " + juce::String (status);
        return {};
    }

    const auto started = juce::Time::getMillisecondCounter();
    juce::HeapBlock<char> buffer (readChunkBytes);

    while (! stream->isExhausted() && ! threadShouldExit())
    {
        const auto got = stream->read (buffer, readChunkBytes);
        if (got > 0)
            bytes.append (buffer, (size_t) got);
        else if (stream->isError())
            break;

        if (bytes.getSize() > (size_t) maxDownloadBytes)
        {
            close();
            error = "the package is larger than 1 MiB";
            return {};
        }
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32) downloadTimeoutMs)
        {
            close();
            error = "the download timed out";
            return {};
        }
    }

    const bool complete = ! stream->isError() && ! threadShouldExit();
    close();
    if (! complete)
    {
        error = "the download failed";
        return {};
    }

    return Logic::accept (bytes, context, minSerial, error);
}

//==============================================================================
Center::Center() : Center (Timing {}) {}

Center::Center (Timing timingToUse)
    : logicContext (context()),
      timing (timingToUse),
      alive (std::make_shared<std::atomic<bool>> (true))
{
    reloadFromDisk();

    if (nowSeconds() - lastChecked.value_or (0) >= minAgeForFirstCheckSeconds)
    {
        std::weak_ptr<std::atomic<bool>> weakAlive = alive;
        juce::Timer::callAfterDelay (timing.firstCheckDelayMs, [weakAlive, this]
        {
            if (auto flag = weakAlive.lock(); flag != nullptr && flag->load())
                startFetch();
        });
    }

    startTimer (timing.tickIntervalMs);
}

Center::~Center()
{
    alive->store (false);
    stopTimer();

    // A thread that has not ended in time keeps its object until it does, on a
    // thread the process owns and joins when the library goes.
    if (fetcher != nullptr && ! fetcher->cancelAndWait (Fetcher::stopTimeoutMs))
    {
        std::shared_ptr<Fetcher> late (fetcher.release());
        if (! Tavorin::WorkerThreads::process().start ([late] { late->waitForThreadToExit (-1); }))
            late->waitForThreadToExit (-1);
    }

    fetcher.reset();
}

juce::File Center::folder()
{
    const auto configured = settings().folderOverride;
    if (configured.startsWith ("~") || configured.startsWith ("/"))
        return juce::File (configured);
    return Tavorin::UserFolders::studioFolder().getChildFile ("News");
}

Logic::Context Center::context()
{
    const auto s = settings();

    Logic::Context c;
    c.appId = appId;
    c.trustedKeys = parseKeyList (s.trustedKeys.isNotEmpty() ? s.trustedKeys : juce::String (builtInTrustedKeys));
    c.rules.allowedHosts = s.allowedHosts;
    c.appVersion = appVersion;
    c.osVersion = Service::osVersion();
    c.languages = preferredLanguages();
    return c;
}

juce::String Center::address()
{
    const auto s = settings();
    const auto& configured = s.addressOverride;

    if (configured.isEmpty())
        return s.serviceHost.isEmpty() ? juce::String() : "https://" + s.serviceHost + "/v1/news/tavorin.vnews";
    if (configured == "off")
        return {};
    if (configured.startsWith ("https://"))
        return configured;
    if (configured.startsWith ("http://"))
    {
        const auto host = hostOf (configured.substring (7));
        if (host.equalsIgnoreCase ("localhost") || host == "127.0.0.1")
            return configured;
    }
    return {};
}

juce::int64 Center::checkIntervalFor (const std::optional<Feed>& feed)
{
    return juce::jlimit (minCheckIntervalSeconds, maxCheckIntervalSeconds, feed ? feed->ttl : maxCheckIntervalSeconds);
}

void Center::reloadFromDisk()
{
    constexpr juce::int64 largestPackageBytes = Package::maxPayloadBytes + 8 + 32 + 64;
    const auto dir = folder();

    State freshState;
    savedAt.reset();
    lastChecked.reset();
    lastFailed = false;
    openAtLaunch = true;

    const auto stateFile = dir.getChildFile (stateFileName);
    juce::var root;
    if (stateFile.existsAsFile() && Tavorin::JsonLimits::parse (Tavorin::Durability::readWholeText (stateFile), root).wasOk()
        && root.getDynamicObject() != nullptr && ! root.isArray())
    {
        const auto& serial = root["highestSerial"];
        if (serial.isInt() || serial.isInt64())
            freshState.highestSerial = (juce::int64) serial;
        readIds (root["seen"], freshState.seen);
        readIds (root["read"], freshState.read);
        savedAt = readTime (root["savedAt"]);
        lastChecked = readTime (root["lastChecked"]);
        if (root["lastFailed"].isBool())
            lastFailed = (bool) root["lastFailed"];
        if (root["openAtLaunch"].isBool())
            openAtLaunch = (bool) root["openAtLaunch"];
    }
    state = std::move (freshState);

    current.reset();
    const auto packageFile = dir.getChildFile (packageFileName);
    juce::MemoryBlock bytes;
    if (packageFile.existsAsFile() && packageFile.getSize() <= largestPackageBytes && packageFile.loadFileAsData (bytes))
    {
        juce::String error;
        auto feed = Logic::accept (bytes, logicContext, 0, error);
        if (feed && feed->serial >= state.highestSerial)
            current = std::move (feed);
    }
}

void Center::timerCallback()
{
    reloadFromDisk();
    notify();

    if (nowSeconds() - lastChecked.value_or (0) >= checkIntervalFor (current))
        startFetch();
}

void Center::startFetch()
{
    const auto url = address();
    if (url.isEmpty() || fetchInProgress.exchange (true))
        return;

    fetcher.reset();

    std::weak_ptr<std::atomic<bool>> weakAlive = alive;
    fetcher = std::make_unique<Fetcher> (url, logicContext, state.highestSerial,
        [weakAlive, this] (std::optional<Feed> feed, juce::MemoryBlock bytes, juce::String error)
        {
            juce::MessageManager::callAsync ([weakAlive, this, feed = std::move (feed), bytes = std::move (bytes), error]
            {
                if (auto flag = weakAlive.lock(); flag != nullptr && flag->load())
                    completeFetch (feed, bytes, error);
            });
        });

    // A thread that cannot start would otherwise leave downloads off for good.
    if (! fetcher->startThread (juce::Thread::Priority::low))
        fetchInProgress = false;
}

void Center::completeFetch (std::optional<Feed> feed, const juce::MemoryBlock& bytes, const juce::String& error)
{
    const auto now = nowSeconds();
    fetchInProgress = false;
    lastChecked = now;

    if (feed)
    {
        if (writeAtomically (folder().getChildFile (packageFileName), bytes.getData(), bytes.getSize()))
        {
            state.highestSerial = feed->serial;
            savedAt = now;
            lastFailed = false;
            current = std::move (feed);
        }
        else
        {
            lastFailed = true;
        }
    }
    else
    {
        lastFailed = ! error.startsWith ("the server answered 404");
    }

    if (current)
    {
        std::set<juce::String> ids;
        for (auto& m : current->messages)
            ids.insert (m.id);
        for (auto* set : { &state.read, &state.seen })
            for (auto it = set->begin(); it != set->end();)
                it = ids.count (*it) == 0 ? set->erase (it) : std::next (it);
    }

    save();
    notify();
}

void Center::save()
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);
    object->setProperty ("highestSerial", state.highestSerial);
    object->setProperty ("seen", idArray (state.seen));
    object->setProperty ("read", idArray (state.read));
    if (savedAt)
        object->setProperty ("savedAt", Dates::format (*savedAt));
    if (lastChecked)
        object->setProperty ("lastChecked", Dates::format (*lastChecked));
    object->setProperty ("lastFailed", lastFailed);
    object->setProperty ("openAtLaunch", openAtLaunch);

    const auto text = Tavorin::JsonWriter::toString (root);
    writeAtomically (folder().getChildFile (stateFileName), text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void Center::notify()
{
    listeners.call ([] (Listener& l) { l.newsChanged(); });
}

std::vector<Message> Center::visibleMessages() const
{
    return Logic::visible (current, logicContext.appVersion, logicContext.osVersion, logicContext.languages, nowSeconds());
}

int Center::unread() const
{
    int count = 0;
    for (auto& m : visibleMessages())
        if (state.read.count (m.id) == 0)
            ++count;
    return count;
}

void Center::markSeen()
{
    bool added = false;
    for (auto& m : visibleMessages())
        added = state.seen.insert (m.id).second || added;
    if (added)
        save();
}

bool Center::decideLaunch()
{
    if (launchDecided)
        return false;
    launchDecided = true;

    for (auto& m : visibleMessages())
    {
        const bool read = state.read.count (m.id) > 0;
        const bool seen = state.seen.count (m.id) > 0;
        if (m.launch == Launch::OpenUntilRead && ! read)
            return true;
        if (openAtLaunch && m.launch == Launch::OpenOnce && ! read && ! seen)
            return true;
    }
    return false;
}
}
