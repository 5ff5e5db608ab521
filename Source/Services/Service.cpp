#include "Services/Service.h"

#include "LibraryFiles/JsonWriter.h"
#include "Store/UserFolders.h"

#include <juce_events/juce_events.h>
#include <sodium.h>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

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
            return file.existsAsFile() ? file.loadFileAsString().trim() : juce::String();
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

        bool isLoopbackHost (const juce::String& host)
        {
            return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost") || host == "[::1]";
        }
    }

    //==============================================================================
    bool isAllowedBaseAddress (const juce::String& address)
    {
        if (address.isEmpty())
            return true;

        if (address.containsAnyOf (" \t\r\n\\\"<>"))
            return false;

        auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
        auto rest = address.fromFirstOccurrenceOf ("://", false, false);
        auto authority = rest.upToFirstOccurrenceOf ("/", false, false);

        // No user names or passwords in the address, and a host to talk to.
        if (! address.contains ("://") || authority.isEmpty() || authority.containsChar ('@'))
            return false;

        auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                   : authority.upToFirstOccurrenceOf (":", false, false);

        if (scheme == "https")
            return host.isNotEmpty();

        return scheme == "http" && isLoopbackHost (host);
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
        return juce::Time::getCurrentTime().toISO8601 (true).substring (0, 19) + "Z";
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
        file.replaceWithText (id, false, false, nullptr);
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

        std::thread ([address = base + path, body, timeoutMs, onStatus = std::move (onStatus), deliver]() mutable
        {
            int status = 0;
            auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                               .withExtraHeaders ("Content-Type: application/json\r\nUser-Agent: " + juce::String (userAgent) + "\r\n")
                               .withConnectionTimeoutMs (timeoutMs)
                               .withNumRedirectsToFollow (0)
                               .withStatusCode (&status);

            if (auto stream = juce::URL (address).withPOSTData (body).createInputStream (options))
            {
                char buffer[4096];
                juce::int64 total = 0;

                while (total < maxDiscardedAnswerBytes)
                {
                    auto n = stream->read (buffer, (int) sizeof (buffer));

                    if (n <= 0)
                        break;

                    total += n;
                }
            }
            else
            {
                status = 0;
            }

            deliver (std::move (onStatus), status);
        }).detach();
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

        post ("erase", eraseBody (id), [file, onDone = std::move (onDone)] (int status)
        {
            if (status == 200 || status == 202)
                file.deleteFile();

            if (onDone != nullptr)
            {
                auto answer = answerFor (status);
                onDone (answer.ok, answer.message);
            }
        });
    }

    //==============================================================================
    // Redaction works on the text's UTF-8 bytes, as the patterns do.
    namespace
    {
        // Gets the whole match; its groups give the lead the patterns take in.
        using Replacer = std::function<std::string (const std::smatch& match)>;

        struct Patterns
        {
            std::regex path { R"re((^|[\s"'(=:])((?:~|/)(?:[^\s'"/\[\]]+/)+[^\s'"/\[\]]*))re" };
            std::regex doubleQuoted { R"re(()"([^"\n]{1,200})")re" };
            std::regex singleQuoted { R"re((^|[^A-Za-z0-9])'([^'\n]{1,200})'(?![A-Za-z0-9]))re" };
            std::regex mail { R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})re" };

            // Folder names that say nothing about the user. "home" is where
            // this platform keeps the users' folders.
            std::set<std::string> plainFolders { "Users", "Volumes", "Music", "Documents", "Desktop", "Downloads",
                                                 "Library", "Audio", "Application Support", "tmp", "private", "var",
                                                 "Applications", "TavorinStudio", "Reports", "home" };
        };

        const Patterns& patterns()
        {
            static const Patterns p;
            return p;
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
            const auto& plain = patterns().plainFolders;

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

    // Every match of the pattern, left to right and without overlap, becomes what
    // the replacer makes of it; the text between matches stays.
    std::string replaceAll (const std::string& text, const std::regex& pattern, const Replacer& replacer)
    {
        std::string out;
        size_t copied = 0;

        for (std::sregex_iterator it (text.begin(), text.end(), pattern), end; it != end; ++it)
        {
            auto position = (size_t) it->position (0);
            out.append (text, copied, position - copied);
            out += replacer (*it);
            copied = position + (size_t) it->length (0);
        }

        out.append (text, copied, std::string::npos);
        return out;
    }

    juce::String redact (const juce::String& text, bool keepNames, const juce::String& user,
                         const juce::String& fullName, const juce::String& home)
    {
        const auto& p = patterns();
        Tokens tokens;

        auto homePath = toStd (home.isNotEmpty() ? home : Tavorin::UserFolders::homeFolder().getFullPathName());
        auto s = toStd (text);

        s = replaceAll (s, p.path, [&] (const std::smatch& match)
        {
            return match.str (1) + rewritePath (match.str (2), homePath, keepNames, tokens);
        });

        if (! keepNames)
        {
            // Lead, quote, the inner text's name token, the same quote.
            auto quoted = [&] (const std::smatch& match) -> std::string
            {
                auto whole = match.str (0);
                auto lead = match.str (1);
                auto inner = match.str (2);
                auto quote = whole[lead.size()];

                if (inner.find ("[name ") != std::string::npos || inner.find ("[file ") != std::string::npos)
                    return whole;

                return lead + quote + tokens.name (inner) + quote;
            };

            s = replaceAll (s, p.doubleQuoted, quoted);
            s = replaceAll (s, p.singleQuoted, quoted);
        }

        s = replaceAll (s, p.mail, [] (const std::smatch&) { return std::string ("[e-mail]"); });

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
