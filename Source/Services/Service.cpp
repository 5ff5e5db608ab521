#include "Services/Service.h"

#include "LibraryFiles/Durability.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/WorkerThreads.h"
#include "LibraryFiles/WebAddress.h"
#include "Store/UserFolders.h"

#include <juce_events/juce_events.h>
#include <sodium.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace Service
{
    namespace
    {
        constexpr int idLength = 36;
        constexpr int maxMs = 86400000;
        constexpr int maxCodeChars = 64;
        constexpr int maxErrorChars = 500;
        // The answer's body is thrown away; past this much a server is not worth listening to.
        constexpr juce::int64 maxDiscardedAnswerBytes = 1024 * 1024;
        constexpr const char* codeCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.:-";

        struct Settings
        {
            std::mutex lock;
            juce::String address;
            int timeoutMs = defaultConnectTimeoutMs;

            Settings()
            {
                auto fromEnvironment = juce::SystemStats::getEnvironmentVariable (baseAddressVariable, {}).trim();
                address = fromEnvironment.isNotEmpty() && isAllowedBaseAddress (fromEnvironment)
                              ? fromEnvironment
                              : juce::String (defaultBaseAddress);

                if (address.isNotEmpty() && ! address.endsWithChar ('/'))
                    address << "/";
            }
        };

        Settings& settings()
        {
            static Settings s;
            return s;
        }

        const passwd* accountEntry()
        {
            return ::getpwuid (::getuid());
        }

        // One value of os-release, without its quotes.
        juce::String osReleaseValue (const juce::String& key)
        {
            for (auto* path : { "/etc/os-release", "/usr/lib/os-release" })
            {
                juce::File file (path);

                if (! file.existsAsFile())
                    continue;

                juce::StringArray lines;
                file.readLines (lines);

                for (auto& line : lines)
                {
                    if (! line.startsWith (key + "="))
                        continue;

                    auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();

                    if (value.length() >= 2 && (value.startsWithChar ('"') || value.startsWithChar ('\''))
                        && value.getLastCharacter() == value[0])
                        value = value.substring (1, value.length() - 1);

                    return value.trim();
                }

                return {};
            }

            return {};
        }

        juce::String randomUuid()
        {
            uint8_t bytes[16];

            if (sodium_init() >= 0)
                randombytes_buf (bytes, sizeof (bytes));
            else
                juce::Random::getSystemRandom().fillBitsRandomly (bytes, sizeof (bytes));

            bytes[6] = (uint8_t) ((bytes[6] & 0x0f) | 0x40); // version 4
            bytes[8] = (uint8_t) ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant

            auto hex = juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
            return hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
                   + hex.substring (16, 20) + "-" + hex.substring (20);
        }

        juce::String readIdFile()
        {
            auto file = idFile();
            return file.existsAsFile() ? Tavorin::Durability::readWholeText (file).trim() : juce::String();
        }

        juce::var baseObject (const juce::String& id)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("install", id);
            object->setProperty ("app", appName);
            object->setProperty ("version", appVersion);
            object->setProperty ("os", osVersion());
            object->setProperty ("arch", architecture());
            return juce::var (object);
        }

        std::function<void (int)> answering (Completion onDone)
        {
            return [onDone = std::move (onDone)] (int status)
            {
                if (onDone == nullptr)
                    return;

                auto answer = answerFor (status);
                onDone (answer.ok, answer.message);
            };
        }
    }

    //==============================================================================
    bool isAllowedBaseAddress (const juce::String& address)
    {
        return address.isEmpty() || Tavorin::WebAddress::isAllowed (address);
    }

    juce::String baseAddress()
    {
        auto& s = settings();
        std::lock_guard<std::mutex> g (s.lock);
        return s.address;
    }

    bool setBaseAddress (const juce::String& address)
    {
        auto trimmed = address.trim();

        if (! isAllowedBaseAddress (trimmed))
            return false;

        if (trimmed.isNotEmpty() && ! trimmed.endsWithChar ('/'))
            trimmed << "/";

        auto& s = settings();
        std::lock_guard<std::mutex> g (s.lock);
        s.address = trimmed;
        return true;
    }

    int connectTimeoutMs()
    {
        auto& s = settings();
        std::lock_guard<std::mutex> g (s.lock);
        return s.timeoutMs;
    }

    void setConnectTimeoutMs (int milliseconds)
    {
        auto& s = settings();
        std::lock_guard<std::mutex> g (s.lock);
        s.timeoutMs = juce::jmax (1, milliseconds);
    }

    //==============================================================================
    juce::String osVersion()
    {
        auto version = osReleaseValue ("VERSION_ID");
        return version.isNotEmpty() ? version : juce::String ("0");
    }

    juce::String osName()
    {
        auto name = osReleaseValue ("NAME");
        return name.isNotEmpty() ? name : juce::String ("Linux");
    }

    juce::String architecture()
    {
        utsname info {};

        if (::uname (&info) != 0)
            return "unknown";

        juce::String machine (info.machine);

        // The service names 64-bit Arm as the other platforms do.
        if (machine == "aarch64" || machine == "arm64")
            return "arm64";

        return machine.isNotEmpty() ? machine : juce::String ("unknown");
    }

    juce::String userName()
    {
        if (auto* entry = accountEntry(); entry != nullptr && entry->pw_name != nullptr)
            return juce::String::fromUTF8 (entry->pw_name);

        return juce::SystemStats::getLogonName();
    }

    juce::String fullUserName()
    {
        auto* entry = accountEntry();

        if (entry == nullptr || entry->pw_gecos == nullptr)
            return {};

        auto name = juce::String::fromUTF8 (entry->pw_gecos).upToFirstOccurrenceOf (",", false, false).trim();

        // In GECOS "&" stands for the login name with a capital first letter.
        if (name.containsChar ('&') && entry->pw_name != nullptr)
        {
            juce::String login = juce::String::fromUTF8 (entry->pw_name);
            name = name.replace ("&", login.substring (0, 1).toUpperCase() + login.substring (1));
        }

        return name;
    }

    juce::String utcNow()
    {
        return utcText (juce::Time::getCurrentTime());
    }

    juce::String utcText (juce::Time time)
    {
        // The framework formats in the local zone only; gmtime_r gives the UTC fields.
        const auto ms = time.toMilliseconds();
        auto seconds = (std::time_t) (ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
        std::tm fields {};
        if (gmtime_r (&seconds, &fields) == nullptr)
            return {};

        char text[64];
        std::snprintf (text, sizeof (text), "%04d-%02d-%02dT%02d:%02d:%02dZ", fields.tm_year + 1900, fields.tm_mon + 1,
                       fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
        return text;
    }

    juce::File idFile()
    {
        // Always in the home folder, whatever moves the preference files.
        return Tavorin::UserFolders::studioFolder().getChildFile ("install-id");
    }

    juce::String installId()
    {
        auto existing = readIdFile();

        if (existing.length() == idLength)
            return existing;

        auto id = randomUuid();
        auto file = idFile();
        file.getParentDirectory().createDirectory();
        // A failed write still sends this id; the next request makes another.
        Tavorin::Durability::replaceWithBytes (file, id.toRawUTF8(), id.getNumBytesAsUTF8());
        return id;
    }

    juce::var toVar (const Properties& properties)
    {
        auto* object = new juce::DynamicObject();

        for (auto& [key, value] : properties)
            object->setProperty (key, value);

        return juce::var (object);
    }

    //==============================================================================
    Answer answerFor (int status)
    {
        if (status == 200 || status == 202)
            return { true, "the server answered " + juce::String (status) };

        if (status == 429)
            return { false, tooManyMessage };

        if (status == 0)
            return { false, noConnectionMessage };

        return { false, "the server answered " + juce::String (status) };
    }

    void post (const juce::String& path, const juce::String& body, std::function<void (int status)> onStatus)
    {
        post (Tavorin::WorkerThreads::process(), path, body, std::move (onStatus));
    }

    void post (Tavorin::WorkerThreads& threads, const juce::String& path, const juce::String& body,
               std::function<void (int status)> onStatus)
    {
        auto base = baseAddress();
        auto timeoutMs = connectTimeoutMs();

        auto deliver = [] (std::function<void (int)> completion, int status)
        {
            if (completion != nullptr)
                juce::MessageManager::callAsync ([completion = std::move (completion), status] { completion (status); });
        };

        if (base.isEmpty() || ! isAllowedBaseAddress (base))
        {
            deliver (std::move (onStatus), 0);
            return;
        }

        // The owner's stop cancels the connection, so a host that unloads the
        // library waits for no time-out.
        struct Connection
        {
            std::mutex lock;
            juce::WebInputStream* stream = nullptr; // guarded by lock
            bool stopped = false;                   // guarded by lock
        };
        auto connection = std::make_shared<Connection>();
        auto completion = std::make_shared<std::function<void (int)>> (std::move (onStatus));

        const bool started = threads.start (
            [address = base + path, body, timeoutMs, completion, connection, deliver]
            {
                juce::WebInputStream stream (juce::URL (address).withPOSTData (body), true);
                stream.withExtraHeaders ("Content-Type: application/json\r\nUser-Agent: " + juce::String (userAgent) + "\r\n")
                    .withConnectionTimeout (timeoutMs)
                    .withNumRedirectsToFollow (0);
                {
                    const std::lock_guard<std::mutex> guard (connection->lock);
                    if (connection->stopped)
                    {
                        deliver (std::move (*completion), 0);
                        return;
                    }
                    connection->stream = &stream;
                }

                int status = 0;
                if (stream.connect (nullptr) && ! stream.isError())
                {
                    status = stream.getStatusCode();
                    char buffer[4096];
                    juce::int64 total = 0;

                    while (total < maxDiscardedAnswerBytes)
                    {
                        auto n = stream.read (buffer, (int) sizeof (buffer));

                        if (n <= 0)
                            break;

                        total += n;
                    }
                }

                {
                    const std::lock_guard<std::mutex> guard (connection->lock);
                    connection->stream = nullptr;
                }
                deliver (std::move (*completion), status);
            },
            [connection]
            {
                const std::lock_guard<std::mutex> guard (connection->lock);
                connection->stopped = true;
                if (connection->stream != nullptr)
                    connection->stream->cancel();
            });

        if (! started)
            deliver (std::move (*completion), 0);
    }

    //==============================================================================
    juce::String eventBody (const juce::String& type, bool ok, const Properties& properties)
    {
        auto* event = new juce::DynamicObject();
        event->setProperty ("t", utcNow());
        event->setProperty ("type", type);
        event->setProperty ("ok", ok);
        event->setProperty ("p", toVar (properties));

        auto body = baseObject (installId());
        body.getDynamicObject()->setProperty ("events", juce::Array<juce::var> { juce::var (event) });
        return Tavorin::JsonWriter::toString (body, true);
    }

    juce::String reportBody (const Report& report)
    {
        juce::String code;

        for (auto c : report.code)
            if (juce::CharPointer_ASCII (codeCharacters).indexOf (c) >= 0)
                code << juce::String::charToString (c);

        code = code.substring (0, maxCodeChars);

        if (code.isEmpty())
            code = "report";

        auto error = report.error.replaceCharacter ('\r', ' ').replaceCharacter ('\n', ' ').trim();

        if (error.isEmpty())
            error = "-";

        error = error.substring (0, maxErrorChars);

        auto text = fitReportText (report.text);

        if (text.isEmpty())
            text = "-";

        auto body = baseObject (installId());
        auto* object = body.getDynamicObject();
        object->setProperty ("ms", juce::jlimit (0, maxMs, report.ms));
        object->setProperty ("code", code);
        object->setProperty ("error", error);
        object->setProperty ("text", text);
        object->setProperty ("names_included", report.namesIncluded);

        if (! report.context.empty())
            object->setProperty ("context", toVar (report.context));

        return Tavorin::JsonWriter::toString (body, true);
    }

    juce::String eraseBody (const juce::String& id)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("install", id);
        object->setProperty ("app", appName);
        return Tavorin::JsonWriter::toString (juce::var (object), true);
    }

    void sendEvent (const juce::String& type, bool ok, const Properties& properties, Completion onDone)
    {
        if (baseAddress().isEmpty())
        {
            if (onDone != nullptr)
                onDone (false, turnedOffMessage);
            return;
        }

        post ("events", eventBody (type, ok, properties), answering (std::move (onDone)));
    }

    void sendReport (const Report& report, Completion onDone)
    {
        if (baseAddress().isEmpty())
        {
            if (onDone != nullptr)
                onDone (false, turnedOffMessage);
            return;
        }

        post ("reports", reportBody (report), answering (std::move (onDone)));
    }

    void eraseMyData (Completion onDone)
    {
        auto file = idFile();
        auto id = readIdFile();

        // Without a usable id the server cannot be asked; say so rather than
        // report an erase that never happened.
        if (id.length() != idLength)
        {
            if (onDone != nullptr)
                onDone (false, file.existsAsFile() ? damagedInstallIdMessage : noInstallIdMessage);
            return;
        }

        post ("erase", eraseBody (id), [file, answer = answering (std::move (onDone))] (int status)
        {
            if (status == 200 || status == 202)
                file.deleteFile();

            answer (status);
        });
    }

    //==============================================================================
    // The redaction's four patterns, matched as ECMAScript would match
    //   path  (^|[\s"'(=:])((?:~|/)(?:[^\s'"/\[\]]+/)+[^\s'"/\[\]]*)
    //   dq    ()"([^"\n]{1,200})"
    //   sq    (^|[^A-Za-z0-9])'([^'\n]{1,200})'(?![A-Za-z0-9])
    //   mail  [A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}
    // on the text's bytes, in one pass each. A backtracking regex engine takes
    // quadratic time on long runs of letters and overflows its stack on a long
    // enough one; a report holding a hex dump must not hang or crash the host.
    namespace Scan
    {
        namespace
        {
            constexpr size_t maxQuotedBytes = 200;

            bool isSpace (unsigned char c)  { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
            bool isLetter (unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
            bool isAlnum (unsigned char c)  { return isLetter (c) || (c >= '0' && c <= '9'); }
            bool isPathLead (unsigned char c) { return isSpace (c) || c == '"' || c == '\'' || c == '(' || c == '=' || c == ':'; }
            bool isSegmentByte (unsigned char c) { return ! isSpace (c) && c != '\'' && c != '"' && c != '/' && c != '[' && c != ']'; }
            bool isLocalByte (unsigned char c) { return isAlnum (c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
            bool isDomainByte (unsigned char c) { return isAlnum (c) || c == '.' || c == '-'; }

            unsigned char at (const std::string& t, size_t i) { return (unsigned char) t[i]; }

            // End of the quoted text whose opening quote is at q, or npos.
            size_t quotedEnd (const std::string& t, size_t q, char quote)
            {
                size_t length = 0;

                while (length <= maxQuotedBytes && q + 1 + length < t.size()
                       && t[q + 1 + length] != quote && t[q + 1 + length] != '\n')
                    ++length;

                auto close = q + 1 + length;

                if (length < 1 || length > maxQuotedBytes || close >= t.size() || t[close] != quote)
                    return std::string::npos;

                return close + 1;
            }
        }

        bool findPath (const std::string& t, size_t from, Span& match)
        {
            // Every start inside one run of segment bytes shares the run's end;
            // remembering the last run keeps failed starts from rescanning it.
            size_t runFrom = std::string::npos, runTo = 0;

            auto segmentEnd = [&] (size_t i)
            {
                if (runFrom != std::string::npos && i >= runFrom && i <= runTo)
                    return runTo;

                auto e = i;
                while (e < t.size() && isSegmentByte (at (t, e)))
                    ++e;

                runFrom = i;
                runTo = e;
                return e;
            };

            // End of a path that starts with its "~" or "/" at p, or npos.
            auto pathEnd = [&] (size_t p) -> size_t
            {
                auto pos = p + 1;
                bool folder = false;

                for (;;)
                {
                    auto e = segmentEnd (pos);

                    if (e == pos || e >= t.size() || t[e] != '/')
                        return folder ? e : std::string::npos;

                    folder = true;
                    pos = e + 1;
                }
            };

            auto startsPath = [&] (size_t i) { return i < t.size() && (t[i] == '~' || t[i] == '/'); };

            for (auto s = from; s < t.size(); ++s)
            {
                if (s == 0 && startsPath (0))
                    if (auto e = pathEnd (0); e != std::string::npos)
                    {
                        match = { 0, 0, e };
                        return true;
                    }

                if (isPathLead (at (t, s)) && startsPath (s + 1))
                    if (auto e = pathEnd (s + 1); e != std::string::npos)
                    {
                        match = { s, s + 1, e };
                        return true;
                    }
            }

            return false;
        }

        bool findDoubleQuoted (const std::string& t, size_t from, Span& match)
        {
            for (auto q = t.find ('"', from); q != std::string::npos; q = t.find ('"', q + 1))
                if (auto e = quotedEnd (t, q, '"'); e != std::string::npos)
                {
                    match = { q, q, e };
                    return true;
                }

            return false;
        }

        bool findSingleQuoted (const std::string& t, size_t from, Span& match)
        {
            auto tryQuote = [&] (size_t s, size_t q)
            {
                auto e = quotedEnd (t, q, '\'');

                if (e == std::string::npos || (e < t.size() && isAlnum (at (t, e))))
                    return false;

                match = { s, q, e };
                return true;
            };

            for (auto s = from; s < t.size(); ++s)
            {
                if (s == 0 && t[0] == '\'' && tryQuote (0, 0))
                    return true;

                if (! isAlnum (at (t, s)) && s + 1 < t.size() && t[s + 1] == '\'' && tryQuote (s, s + 1))
                    return true;
            }

            return false;
        }

        bool findMail (const std::string& t, size_t from, Span& match)
        {
            auto i = from;

            while (i < t.size())
            {
                if (! isLocalByte (at (t, i)))
                {
                    ++i;
                    continue;
                }

                auto j = i;
                while (j < t.size() && isLocalByte (at (t, j)))
                    ++j;

                if (j < t.size() && t[j] == '@')
                {
                    auto k = j + 1;
                    auto domainEnd = k;
                    while (domainEnd < t.size() && isDomainByte (at (t, domainEnd)))
                        ++domainEnd;

                    // The greedy domain gives back bytes until a dot with two letters follows it.
                    for (auto dot = domainEnd; dot > k + 1;)
                    {
                        --dot;

                        if (t[dot] == '.' && dot + 2 < t.size() && isLetter (at (t, dot + 1)) && isLetter (at (t, dot + 2)))
                        {
                            auto e = dot + 1;
                            while (e < t.size() && isLetter (at (t, e)))
                                ++e;

                            match = { i, i, e };
                            return true;
                        }
                    }
                }

                i = j;
            }

            return false;
        }
    }

    //==============================================================================
    // Redaction works on the text's UTF-8 bytes, as the patterns do.
    namespace
    {
        using Replacer = std::function<std::string (const std::string& text, const Scan::Span& match)>;

        const std::set<std::string>& plainFolders()
        {
            // Folder names that say nothing about the user. "home" is where this
            // platform keeps the users' folders.
            static const std::set<std::string> names { "Users", "Volumes", "Music", "Documents", "Desktop", "Downloads",
                                                       "Library", "Audio", "Application Support", "tmp", "private", "var",
                                                       "Applications", "TavorinStudio", "Reports", "home" };
            return names;
        }

        // One call's tokens: the same text of one kind always gets the same number.
        struct Tokens
        {
            std::map<std::string, int> folders, files, names;

            static std::string take (std::map<std::string, int>& table, const char* kind, const std::string& text)
            {
                auto [it, added] = table.emplace (text, (int) table.size() + 1);
                juce::ignoreUnused (added);
                return std::string ("[") + kind + " " + std::to_string (it->second) + "]";
            }

            std::string folder (const std::string& s) { return take (folders, "folder", s); }
            std::string file (const std::string& s)   { return take (files, "file", s); }
            std::string name (const std::string& s)   { return take (names, "name", s); }
        };

        std::string toStd (const juce::String& s)
        {
            return s.toStdString();
        }

        std::vector<std::string> splitAtSlashes (const std::string& s)
        {
            std::vector<std::string> parts;
            size_t start = 0;

            for (;;)
            {
                auto slash = s.find ('/', start);

                if (slash == std::string::npos)
                {
                    parts.push_back (s.substr (start));
                    return parts;
                }

                parts.push_back (s.substr (start, slash - start));
                start = slash + 1;
            }
        }

        std::string rewritePath (const std::string& path, const std::string& home, bool keepNames, Tokens& tokens)
        {
            constexpr size_t maxExtensionBytes = 6;
            const auto& plain = plainFolders();

            std::string out, rest;

            if (! home.empty() && (path == home || path.rfind (home + "/", 0) == 0))
            {
                out = "~";
                rest = path.substr (home.size());
            }
            else if (! path.empty() && path[0] == '~')
            {
                out = "~";
                rest = path.substr (1);
            }
            else
            {
                rest = path;
            }

            auto segments = splitAtSlashes (rest);

            for (size_t i = 0; i < segments.size(); ++i)
            {
                const auto& segment = segments[i];
                const bool last = i + 1 == segments.size();

                if (i > 0)
                    out += "/";

                if (segment.empty())
                    continue;

                if (! last && plain.count (segment) > 0)
                {
                    out += segment;
                    continue;
                }

                if (i > 0 && segments[i - 1] == "Volumes")
                {
                    out += "[disk]";
                    continue;
                }

                auto dot = segment.rfind ('.');
                bool hasExtension = dot != std::string::npos && dot > 0 && segment.size() - dot <= maxExtensionBytes;

                if (! last && ! hasExtension)
                {
                    out += tokens.folder (segment);
                    continue;
                }

                auto stem = hasExtension ? segment.substr (0, dot) : segment;
                auto extension = hasExtension ? segment.substr (dot) : std::string();
                out += (keepNames ? stem : tokens.file (stem)) + extension;
            }

            return out;
        }

        std::string replaceName (const std::string& text, const std::string& name)
        {
            constexpr size_t minNameBytes = 3;
            static const std::string token = "[user]";

            if (name.size() < minNameBytes)
                return text;

            auto lower = [] (char c) { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; };
            std::string out;
            size_t i = 0;

            while (i < text.size())
            {
                bool found = i + name.size() <= text.size();

                for (size_t k = 0; found && k < name.size(); ++k)
                    found = lower (text[i + k]) == lower (name[k]);

                if (found)
                {
                    out += token;
                    i += name.size();
                }
                else
                {
                    out += text[i++];
                }
            }

            return out;
        }
    }

    // Every match the finder gives, left to right and without overlap, becomes
    // what the replacer makes of it; the text between matches stays.
    std::string replaceAll (const std::string& text, const Scan::Finder& find, const Replacer& replacer)
    {
        std::string out;
        size_t copied = 0;
        Scan::Span match;

        while (copied < text.size() && find (text, copied, match))
        {
            out.append (text, copied, match.start - copied);
            out += replacer (text, match);
            copied = match.end;
        }

        out.append (text, copied, std::string::npos);
        return out;
    }

    juce::String redact (const juce::String& text, bool keepNames, const juce::String& user,
                         const juce::String& fullName, const juce::String& home)
    {
        Tokens tokens;

        auto homePath = toStd (home.isNotEmpty() ? home : Tavorin::UserFolders::homeFolder().getFullPathName());
        auto s = toStd (text);

        s = replaceAll (s, Scan::findPath, [&] (const std::string& t, const Scan::Span& m)
        {
            return t.substr (m.start, m.body - m.start) + rewritePath (t.substr (m.body, m.end - m.body), homePath, keepNames, tokens);
        });

        if (! keepNames)
        {
            // Lead, quote, the inner text's name token, the same quote.
            auto quoted = [&] (const std::string& t, const Scan::Span& m) -> std::string
            {
                auto lead = t.substr (m.start, m.body - m.start);
                auto quote = t[m.body];
                auto inner = t.substr (m.body + 1, m.end - m.body - 2);

                if (inner.find ("[name ") != std::string::npos || inner.find ("[file ") != std::string::npos)
                    return t.substr (m.start, m.end - m.start);

                return lead + quote + tokens.name (inner) + quote;
            };

            s = replaceAll (s, Scan::findDoubleQuoted, quoted);
            s = replaceAll (s, Scan::findSingleQuoted, quoted);
        }

        s = replaceAll (s, Scan::findMail, [] (const std::string&, const Scan::Span&) { return std::string ("[e-mail]"); });

        s = replaceName (s, toStd (fullName.isNotEmpty() ? fullName : fullUserName()));
        s = replaceName (s, toStd (user.isNotEmpty() ? user : userName()));

        return juce::String::fromUTF8 (s.data(), (int) s.size());
    }

    juce::String fitReportText (const juce::String& text)
    {
        const auto totalBytes = text.getNumBytesAsUTF8();

        if ((int) totalBytes <= reportLimitBytes)
            return text;

        // Walks code points over the UTF-8 bytes once, so a long text costs no
        // more than its head and tail.
        const auto begin = text.getCharPointer();
        const auto end = juce::CharPointer_UTF8 (begin.getAddress() + totalBytes);

        auto headEnd = begin;
        for (int i = 0; i < reportHeadChars && headEnd.getAddress() < end.getAddress(); ++i)
            ++headEnd;

        auto tailStart = end;
        for (int i = 0; i < reportTailChars && tailStart.getAddress() > begin.getAddress(); ++i)
            --tailStart;

        const juce::String marker (reportCutMarker);
        const auto fixedBytes = (size_t) (headEnd.getAddress() - begin.getAddress()) + marker.getNumBytesAsUTF8();
        auto tailBytes = [&] { return (size_t) (end.getAddress() - tailStart.getAddress()); };

        while (fixedBytes + tailBytes() > (size_t) reportLimitBytes && tailStart.getAddress() < end.getAddress())
            for (int i = 0; i < reportTailStepChars && tailStart.getAddress() < end.getAddress(); ++i)
                ++tailStart;

        return juce::String (begin, headEnd) + marker + juce::String (tailStart, end);
    }
}
