#include "FlatJson.h"

#include "JsonLimits.h"
#include "Utf8Text.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "WorkerThreads.h"

namespace Tavorin
{
FlatJson::FlatJson()
{
    open.reserve (JsonLimits::maxDepth + 2);
}

void FlatJson::reserve (size_t numNodes)
{
    nodes.reserve (numNodes);
    children.reserve (numNodes);
}

FlatJson::Index FlatJson::push (const char* key, JsonKind kind)
{
    jassert (nodes.size() < localMask);
    const auto index = ownPart | (Index) nodes.size();
    auto& node = nodes.emplace_back();
    node.kind = kind;

    if (! open.empty())
    {
        if (ownNode (open.back().first).kind == JsonKind::object)
            node.key = key != nullptr ? key : "";
        openChildren.push_back (index);
    }
    return index;
}

FlatJson::Index FlatJson::addNull (const char* key) { return push (key, JsonKind::null); }

FlatJson::Index FlatJson::addBool (const char* key, bool value)
{
    const auto index = push (key, JsonKind::boolean);
    ownNode (index).integer = value ? 1 : 0;
    return index;
}

FlatJson::Index FlatJson::addInt (const char* key, juce::int64 value)
{
    const auto index = push (key, JsonKind::integer);
    ownNode (index).integer = value;
    return index;
}

FlatJson::Index FlatJson::addDouble (const char* key, double value)
{
    const auto index = push (key, JsonKind::real);
    ownNode (index).real = value;
    return index;
}

FlatJson::Index FlatJson::addText (const char* key, const char* utf8)
{
    const auto index = push (key, JsonKind::text);
    ownNode (index).text = utf8;
    return index;
}

FlatJson::Index FlatJson::addStrings (const char* key, const std::vector<juce::String>& texts)
{
    const auto index = beginArray (key);
    for (auto& text : texts)
        addText (nullptr, text);
    end();
    return index;
}

FlatJson::Index FlatJson::addOwnedText (const char* key, juce::String text)
{
    ownedTexts.push_back (std::move (text));
    return addText (key, ownedTexts.back().toRawUTF8());
}

FlatJson::Index FlatJson::addVerbatim (const char* key, const std::string& json)
{
    const auto index = push (key, JsonKind::verbatim);
    ownNode (index).text = json.data();
    ownNode (index).count = (Index) json.size();
    return index;
}

FlatJson::Index FlatJson::beginObject (const char* key)
{
    const auto index = push (key, JsonKind::object);
    open.emplace_back (index, openChildren.size());
    return index;
}

FlatJson::Index FlatJson::beginArray (const char* key)
{
    const auto index = push (key, JsonKind::array);
    open.emplace_back (index, openChildren.size());
    return index;
}

void FlatJson::end()
{
    jassert (! open.empty());
    if (open.empty())
        return;

    const auto [index, start] = open.back();
    open.pop_back();

    auto& node = ownNode (index);
    node.first = (Index) children.size();
    node.count = (Index) (openChildren.size() - start);
    children.insert (children.end(), openChildren.begin() + (std::ptrdiff_t) start, openChildren.end());
    openChildren.resize (start);

    if (node.kind == JsonKind::array && (largest == noNode || node.count > nodeAt (largest).count))
        largest = index;
}

void FlatJson::attach (const char* key, Index value)
{
    const bool own = (value & ~localMask) == ownPart && (value & localMask) < nodes.size();
    jassert (! open.empty() && own);
    if (open.empty() || ! own)
        return;

    if (ownNode (open.back().first).kind == JsonKind::object)
        ownNode (value).key = key != nullptr ? key : "";
    openChildren.push_back (value);
}

FlatJson::Index FlatJson::addVar (const char* key, const juce::var& value)
{
    return addVarAt (key, value, JsonLimits::maxDepth + 1);
}

FlatJson::Index FlatJson::addVarAt (const char* key, const juce::var& value, int levelsLeft)
{
    const VarJsonView look (value);

    switch (look.kind())
    {
        case JsonKind::null:          return addNull (key);
        case JsonKind::undefined:     return push (key, JsonKind::undefined);
        case JsonKind::boolean:       return addBool (key, look.boolean());
        case JsonKind::integer:       return addInt (key, look.integer());
        case JsonKind::real:          return addDouble (key, look.real());
        case JsonKind::text:          return addText (key, look.text());
        case JsonKind::foreignObject: return push (key, JsonKind::foreignObject);
        case JsonKind::verbatim:      break;
        case JsonKind::other:
        {
            const auto index = addOwnedText (key, look.otherText());
            ownNode (index).kind = JsonKind::other;
            return index;
        }
        case JsonKind::array:
        {
            const auto index = beginArray (key);
            if (levelsLeft > 0)
                for (int i = 0; i < look.size(); ++i)
                    addVarAt (nullptr, value.getArray()->getReference (i), levelsLeft - 1);
            end();
            return index;
        }
        case JsonKind::object:
        {
            const auto index = beginObject (key);
            if (levelsLeft > 0)
            {
                auto& properties = value.getDynamicObject()->getProperties();
                for (int i = 0; i < properties.size(); ++i)
                    addVarAt (look.key (i), properties.getValueAt (i), levelsLeft - 1);
            }
            end();
            return index;
        }
    }
    return addNull (key);
}

namespace
{
    bool isJsonSpace (char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    // A byte of a string that stands for itself: ASCII, not a control character, quote or backslash.
    bool isPlain (unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

}

// A run of a large array's elements parsed on a thread of its own, from a copy
// of its text (the whole text is unescaped in place by the parse that may take
// the run, or pass over it when the guess was wrong).
struct FlatJson::Run
{
    enum class Outcome { failed, linked, closed };

    size_t start = 0, length = 0; // of the copy in the whole text: up to the next run's first byte, or to the end
    bool last = false;
    std::unique_ptr<char[]> copy;
    FlatJson part;
    std::vector<Index> elements;       // the part's roots, in order
    Outcome outcome = Outcome::failed; // linked: ended at the next run's start after a comma
    size_t closedAt = 0;               // closed: just past the array's "]" in the whole text
    int deepest = 0;                   // levels below the array's own
};

// The one text of each key for every parse of a document in runs, so that the
// same key is the same pointer in every part; the document keeps the texts.
struct FlatJson::SharedKeys
{
    std::mutex lock;
    std::unordered_map<std::string_view, const char*> keys; // guarded by lock
    std::vector<std::unique_ptr<char[]>> texts;            // guarded by lock

    const char* textOf (const char* text, size_t length)
    {
        const std::lock_guard<std::mutex> guard (lock);
        if (const auto found = keys.find (std::string_view (text, length)); found != keys.end())
            return found->second;
        auto& copy = texts.emplace_back (new char[length + 1]);
        std::memcpy (copy.get(), text, length);
        copy[length] = 0;
        keys.emplace (std::string_view (copy.get(), length), copy.get());
        return copy.get();
    }
};

// Where the runs start, and the parse's wait for them.
struct FlatJson::Speculation
{
    const char* at = nullptr; // the first run's start; null once met
    std::vector<Run> runs;
    std::mutex lock;
    std::condition_variable changed;
    size_t copiesLeft = 0, runsLeft = 0; // guarded by lock
};

namespace
{
    // A document of this size or more is parsed on several threads, in runs of
    // at least this many bytes, at most this many at once.
    constexpr size_t parallelFromBytes = 1 << 20;
    constexpr size_t minRunBytes = 256 * 1024;
    constexpr unsigned maxParseThreads = 6;

    // The first "{" after "}," and white space at or after from and before to:
    // in the layouts written here, the start of an object in an array of them.
    const char* objectElementAfter (const char* from, const char* to)
    {
        const std::string_view text (from, (size_t) (to - from));
        for (size_t at = text.find ("},"); at != std::string_view::npos; at = text.find ("},", at + 2))
        {
            auto next = at + 2;
            while (next < text.size() && isJsonSpace (text[next]))
                ++next;
            if (next < text.size() && text[next] == '{')
                return from + next;
        }
        return nullptr;
    }
}

// The one parse of a document's text; any form it does not take fails it.
class FlatJson::StrictParser
{
    public:
        StrictParser (FlatJson& documentToFill, char* text, size_t size)
            : document (documentToFill), begin (text), p (text), end (text + size)
        {
            pool.resize (256);
        }

        // Runs of s copy their text from its first run's start on: this parse
        // writes there only when they have.
        void setSpeculation (Speculation* s)
        {
            speculation = s;
            copiedFrom = s->at;
        }

        // Keys come from shared, not from this parse's own text.
        void shareKeys (SharedKeys& shared) { sharedKeys = &shared; }

        // A run's elements, from the first byte of the text: linked when a comma
        // leads to stopAt (null for the last run), closed at the array's "]".
        Run::Outcome elements (const char* stopAt, Run& run)
        {
            for (;;)
            {
                run.elements.push_back (nextIndex());
                if (! value (nullptr, 0))
                    return Run::Outcome::failed;
                skipSpace();
                if (p != end && *p == ',')
                {
                    ++p;
                    skipSpace();
                    if (stopAt != nullptr && p == stopAt)
                        break;
                    if (stopAt != nullptr && p > stopAt)
                        return Run::Outcome::failed;
                    continue;
                }
                if (p != end && *p == ']')
                {
                    ++p;
                    run.closedAt = run.start + (size_t) (p - begin);
                    run.deepest = deepest;
                    return Run::Outcome::closed;
                }
                return Run::Outcome::failed;
            }
            run.deepest = deepest;
            return Run::Outcome::linked;
        }

        FlatJson::Index parse()
        {
            skipSpace();
            if (p == end || (*p != '{' && *p != '['))
                return FlatJson::noNode;
            const auto root = nextIndex();
            if (! value (nullptr, 0))
                return FlatJson::noNode;
            skipSpace();
            return p == end ? root : FlatJson::noNode;
        }

    private:
        struct Pooled
        {
            const char* text = nullptr;
            size_t length = 0;
            size_t hash = 0;
        };

        void skipSpace()
        {
            // A file's layout indents with runs of spaces: eight at a time.
            constexpr juce::uint64 eightSpaces = 0x2020202020202020ull;
            for (;;)
            {
                while (end - p >= 8)
                {
                    juce::uint64 word;
                    std::memcpy (&word, p, sizeof (word));
                    if (word != eightSpaces)
                        break;
                    p += 8;
                }
                if (p == end || ! isJsonSpace (*p))
                    return;
                ++p;
            }
        }

        // The index the next node gets.
        Index nextIndex() const noexcept { return document.ownPart | (Index) document.nodes.size(); }

        bool value (const char* key, int depth)
        {
            // A part holds no more nodes than its indices can name.
            if (p == end || document.nodes.size() >= localMask)
                return false;
            switch (*p)
            {
                case '{': return object (key, depth + 1);
                case '[': return array (key, depth + 1);
                case '"':
                {
                    size_t length = 0;
                    bool plain = false;
                    const auto* text = string (length, &plain);
                    if (text == nullptr)
                        return false;
                    const auto index = document.addText (key, text);
                    if (plain && length < (size_t) noNode)
                        document.ownNode (index).count = (Index) (length + 1);
                    return true;
                }
                case 't': return literal ("true", 4) && (document.addBool (key, true), true);
                case 'f': return literal ("false", 5) && (document.addBool (key, false), true);
                case 'n': return literal ("null", 4) && (document.addNull (key), true);
                default:  return number (key);
            }
        }

        bool literal (const char* word, size_t length)
        {
            if ((size_t) (end - p) < length || std::memcmp (p, word, length) != 0)
                return false;
            p += length;
            return p == end || isJsonSpace (*p) || *p == ',' || *p == ']' || *p == '}';
        }

        // Integers only, without a leading zero or "-0", small enough that every
        // reader takes them as the same number.
        bool number (const char* key)
        {
            constexpr int maxDigits = 15;
            const bool negative = *p == '-';
            if (negative)
                ++p;
            juce::int64 magnitude = 0;
            int digits = 0;
            const auto* first = p;
            for (; p != end && *p >= '0' && *p <= '9'; ++p)
            {
                if (++digits > maxDigits)
                    return false;
                magnitude = magnitude * 10 + (*p - '0');
            }
            if (digits == 0 || (*first == '0' && (digits > 1 || negative)))
                return false;
            if (p != end && (*p == '.' || *p == 'e' || *p == 'E'))
                return false;
            document.addInt (key, negative ? -magnitude : magnitude);
            return true;
        }

        // The text of the string at p, unescaped in place and ended with a NUL;
        // plain (may be null) tells whether it had no escape.
        const char* string (size_t& length, bool* plain = nullptr)
        {
            auto* start = ++p;
            auto* out = p;
            while (p != end)
            {
                // Until the first escape nothing moves: plain bytes are only passed.
                if (out == p)
                {
                    while (p != end && isPlain ((unsigned char) *p))
                        ++p;
                    out = p;
                    if (p == end)
                        break;
                }
                const auto c = (unsigned char) *p;
                if (c == '"')
                {
                    if (plain != nullptr)
                        *plain = out == p; // every escape leaves the text shorter than its source
                    beforeWriting (out + 1);
                    *out = 0;
                    ++p;
                    length = (size_t) (out - start);
                    return start;
                }
                if (c == '\\')
                {
                    if (++p == end)
                        return nullptr;
                    beforeWriting (out + 1);
                    switch (*p)
                    {
                        case '"': case '\\': case '/': *out++ = *p; break;
                        case 'b': *out++ = '\b'; break;
                        case 'f': *out++ = '\f'; break;
                        case 'n': *out++ = '\n'; break;
                        case 'r': *out++ = '\r'; break;
                        case 't': *out++ = '\t'; break;
                        default:  return nullptr; // \u and anything else
                    }
                    ++p;
                    continue;
                }
                if (c < 0x20)
                    return nullptr;
                if (c < 0x80)
                {
                    beforeWriting (out + 1);
                    *out++ = *p++;
                    continue;
                }
                const auto n = Utf8Text::characterLength ((const unsigned char*) p, (size_t) (end - p));
                if (n == 0)
                    return nullptr;
                if (out != p)
                {
                    beforeWriting (out + n);
                    std::memmove (out, p, n);
                }
                out += n;
                p += n;
            }
            return nullptr;
        }

        // Waits for the runs' copies before bytes [.., upTo) are written where they copy from.
        void beforeWriting (const char* upTo)
        {
            if (copiedFrom == nullptr || upTo <= copiedFrom)
                return;
            auto& s = *speculation;
            std::unique_lock<std::mutex> guard (s.lock);
            s.changed.wait (guard, [&] { return s.copiesLeft == 0; });
            copiedFrom = nullptr;
        }

        // One pointer per distinct key, so that key orders compare by pointer.
        const char* pooledKey (const char* text, size_t length)
        {
            size_t hash = 14695981039346656037ull;
            for (size_t i = 0; i < length; ++i)
                hash = (hash ^ (unsigned char) text[i]) * 1099511628211ull;

            if (2 * (pooled + 1) > pool.size())
            {
                std::vector<Pooled> larger (pool.size() * 2);
                for (const auto& entry : pool)
                    if (entry.text != nullptr)
                        for (auto slot = entry.hash & (larger.size() - 1);; slot = (slot + 1) & (larger.size() - 1))
                            if (larger[slot].text == nullptr)
                            {
                                larger[slot] = entry;
                                break;
                            }
                pool = std::move (larger);
            }

            for (auto slot = hash & (pool.size() - 1);; slot = (slot + 1) & (pool.size() - 1))
            {
                auto& entry = pool[slot];
                if (entry.text == nullptr)
                {
                    entry = { sharedKeys != nullptr ? sharedKeys->textOf (text, length) : text, length, hash };
                    ++pooled;
                    return entry.text;
                }
                if (entry.hash == hash && entry.length == length && std::memcmp (entry.text, text, length) == 0)
                    return entry.text;
            }
        }

        bool object (const char* key, int depth)
        {
            if (depth > JsonLimits::maxDepth)
                return false;
            deepest = std::max (deepest, depth);
            document.beginObject (key);
            ++p;
            skipSpace();
            const auto keysFrom = keys.size();
            if (p != end && *p == '}')
                ++p;
            else
                for (;;)
                {
                    if (p == end || *p != '"')
                        return false;
                    size_t length = 0;
                    const auto* text = string (length);
                    if (text == nullptr || length == 0)
                        return false;
                    const auto* member = pooledKey (text, length);
                    keys.push_back (member);
                    skipSpace();
                    if (p == end || *p != ':')
                        return false;
                    ++p;
                    skipSpace();
                    if (! value (member, depth))
                        return false;
                    const auto next = afterItem ('}');
                    if (next == Next::bad)
                        return false;
                    if (next == Next::closed)
                        break;
                }
            document.end();

            // A repeated key: the framework keeps the last, this view would keep both.
            const auto count = keys.size() - keysFrom;
            bool repeated = false;
            if (count <= 8)
            {
                for (size_t i = keysFrom; i < keys.size() && ! repeated; ++i)
                    for (size_t j = i + 1; j < keys.size() && ! repeated; ++j)
                        repeated = keys[i] == keys[j];
            }
            else
            {
                sorted.assign (keys.begin() + (std::ptrdiff_t) keysFrom, keys.end());
                std::sort (sorted.begin(), sorted.end());
                repeated = std::adjacent_find (sorted.begin(), sorted.end()) != sorted.end();
            }
            keys.resize (keysFrom);
            return ! repeated;
        }

        enum class Next { more, closed, bad };

        // After a member or an element: past a comma, or past the closing bracket.
        Next afterItem (char closing)
        {
            skipSpace();
            if (p != end && *p == ',')
            {
                ++p;
                skipSpace();
                return Next::more;
            }
            if (p != end && *p == closing)
            {
                ++p;
                return Next::closed;
            }
            return Next::bad;
        }

        bool array (const char* key, int depth)
        {
            if (depth > JsonLimits::maxDepth)
                return false;
            deepest = std::max (deepest, depth);
            document.beginArray (key);
            ++p;
            skipSpace();
            if (p != end && *p == ']')
                ++p;
            else
                for (;;)
                {
                    // The elements the runs parsed meanwhile, where the first run starts.
                    if (speculation != nullptr && p == speculation->at && takeRuns (depth))
                        break;
                    if (! value (nullptr, depth))
                        return false;
                    const auto next = afterItem (']');
                    if (next == Next::bad)
                        return false;
                    if (next == Next::closed)
                        break;
                }
            document.end();
            return true;
        }

        // Takes the runs that follow on from here, as far as they link: true
        // when the last one taken closed the array (p past its "]"), false with
        // p at the next element to parse.
        bool takeRuns (int depth)
        {
            auto& s = *speculation;
            s.at = nullptr;
            {
                std::unique_lock<std::mutex> guard (s.lock);
                s.changed.wait (guard, [&] { return s.runsLeft == 0; });
            }

            size_t numTaken = 0;
            bool closed = false;
            for (auto& run : s.runs)
            {
                if (run.outcome == Run::Outcome::failed || depth + run.deepest > JsonLimits::maxDepth)
                    break;
                ++numTaken;
                if (run.outcome == Run::Outcome::closed)
                {
                    closed = true;
                    break;
                }
            }
            take (s.runs.data(), numTaken);

            if (closed)
                p = begin + s.runs[numTaken - 1].closedAt;
            else if (numTaken > 0)
                p = begin + s.runs[numTaken].start; // a linked run is never the last
            return closed;
        }

        // Runs' elements as children of the open array: each run's nodes become
        // a part of this document as they are, its texts with them.
        void take (Run* runs, size_t numRuns)
        {
            for (size_t r = 0; r < numRuns; ++r)
            {
                auto& run = runs[r];
                auto& part = run.part;
                for (auto element : run.elements)
                    document.openChildren.push_back (element);

                const auto number = (size_t) (part.ownPart >> localBits);
                if (document.taken.size() < number)
                    document.taken.resize (number);
                auto& place = document.taken[number - 1];
                place.nodes = std::move (part.nodes);
                place.children = std::move (part.children);
                document.numTakenNodes += place.nodes.size();

                if (part.largest != noNode
                    && (document.largest == noNode || document.nodeAt (part.largest).count > document.nodeAt (document.largest).count))
                    document.largest = part.largest;
                document.parsedCopies.push_back (std::move (run.copy));
            }
        }

        FlatJson& document;
        char* const begin;
        char* p;
        char* const end;
        std::vector<Pooled> pool;
        size_t pooled = 0;
        std::vector<const char*> keys, sorted;
        Speculation* speculation = nullptr;
        SharedKeys* sharedKeys = nullptr;
        const char* copiedFrom = nullptr; // null once the runs have their copies
        int deepest = 0;
};

FlatJson::Index FlatJson::parseInPlace (char* text, size_t size)
{
    jassert (nodes.empty());
    if (text == nullptr || ! nodes.empty())
        return noNode;
    // About one value per 24 bytes of a pack's text.
    reserve (size / 24 + 16);

    // A large document is mostly one array of objects (a pack's presets): runs
    // of it, from guessed element starts, are parsed on other threads while
    // this parse goes on; it takes them when it meets the first run's start as
    // an element, as far as each run ends where the next one starts.
    const auto numRuns = std::min ({ (size_t) maxParseThreads, (size_t) std::max (1u, std::thread::hardware_concurrency()),
                                     size / minRunBytes });
    Speculation speculation;
    SharedKeys sharedKeys;
    if (size >= parallelFromBytes && numRuns > 1)
    {
        const char* previous = text;
        for (size_t i = 1; i < numRuns; ++i)
        {
            const auto* from = std::max (previous + 1, (const char*) text + size * i / numRuns);
            const auto* start = objectElementAfter (from, text + size * (i + 1) / numRuns);
            if (start == nullptr)
                continue;
            Run run;
            run.start = (size_t) (start - text);
            speculation.runs.push_back (std::move (run));
            previous = start;
        }
    }

    if (speculation.runs.empty())
        return StrictParser (*this, text, size).parse();

    auto& runs = speculation.runs;
    for (size_t r = 0; r < runs.size(); ++r)
    {
        runs[r].last = r + 1 == runs.size();
        // A run's copy holds the next run's first byte, which it must end at.
        runs[r].length = (runs[r].last ? size : runs[r + 1].start + 1) - runs[r].start;
    }
    speculation.at = text + runs.front().start;
    speculation.copiesLeft = speculation.runsLeft = runs.size();

    for (size_t r = 0; r < runs.size(); ++r)
        runs[r].part.ownPart = (Index) (r + 1) << localBits;

    Index root = noNode;
    std::vector<std::function<void()>> jobs;
    for (auto& run : runs)
        jobs.emplace_back ([&speculation, &sharedKeys, &run, text]
        {
            run.copy.reset (new char[run.length + 1]);
            std::memcpy (run.copy.get(), text + run.start, run.length);
            run.copy[run.length] = 0;
            {
                const std::lock_guard<std::mutex> guard (speculation.lock);
                --speculation.copiesLeft;
            }
            speculation.changed.notify_all();

            StrictParser parser (run.part, run.copy.get(), run.length);
            parser.shareKeys (sharedKeys);
            run.part.reserve (run.length / 24 + 16);
            run.outcome = parser.elements (run.last ? nullptr : run.copy.get() + run.length - 1, run);
            {
                const std::lock_guard<std::mutex> guard (speculation.lock);
                --speculation.runsLeft;
            }
            speculation.changed.notify_all();
        });
    // Last, so that it may wait for the runs even when they get no thread of their own.
    jobs.emplace_back ([&]
    {
        StrictParser parser (*this, text, size);
        parser.setSpeculation (&speculation);
        parser.shareKeys (sharedKeys);
        root = parser.parse();
    });
    WorkerThreads::runTogether (jobs);
    for (auto& keyText : sharedKeys.texts)
        parsedCopies.push_back (std::move (keyText));
    return root;
}

bool FlatJson::holds (Index index) const noexcept
{
    const auto local = (size_t) (index & localMask);
    if ((index & ~localMask) == ownPart)
        return local < nodes.size();
    const auto number = (size_t) (index >> localBits);
    return number >= 1 && number <= taken.size() && local < taken[number - 1].nodes.size();
}

FlatJson::Index FlatJson::memberOf (Index object, const char* key) const noexcept
{
    if (! holds (object) || nodeAt (object).kind != JsonKind::object)
        return noNode;
    const auto& node = nodeAt (object);
    for (Index i = 0; i < node.count; ++i)
    {
        const auto child = childOf (object, i);
        if (std::strcmp (nodeAt (child).key, key) == 0)
            return child;
    }
    return noNode;
}

juce::var FlatJson::toVar (Index index, const char* leaveOut) const
{
    const auto& node = nodeAt (index);
    switch (node.kind)
    {
        case JsonKind::null:    return {};
        case JsonKind::boolean: return node.integer != 0;
        case JsonKind::integer:
            // The framework's parser keeps an integer in an int where it fits.
            if (node.integer >= INT_MIN && node.integer <= INT_MAX)
                return (int) node.integer;
            return node.integer;
        case JsonKind::real:    return node.real;
        case JsonKind::text:    return juce::String (juce::CharPointer_UTF8 (node.text));
        case JsonKind::array:
        {
            juce::Array<juce::var> elements;
            elements.ensureStorageAllocated ((int) node.count);
            for (Index i = 0; i < node.count; ++i)
                elements.add (toVar (childOf (index, i)));
            return elements;
        }
        case JsonKind::object:
        {
            auto* object = new juce::DynamicObject();
            juce::var result (object);
            for (Index i = 0; i < node.count; ++i)
            {
                const auto child = childOf (index, i);
                const auto* key = nodeAt (child).key;
                if (leaveOut == nullptr || std::strcmp (key, leaveOut) != 0)
                    object->setProperty (juce::Identifier (key), toVar (child));
            }
            return result;
        }
        case JsonKind::undefined:
        case JsonKind::foreignObject:
        case JsonKind::other:
        case JsonKind::verbatim:
            break;
    }
    return {};
}

JsonKind VarJsonView::kind() const noexcept
{
    const auto& v = *value;
    if (v.isVoid())                      return JsonKind::null;
    if (v.isUndefined())                 return JsonKind::undefined;
    if (v.isBool())                      return JsonKind::boolean;
    if (v.isInt() || v.isInt64())        return JsonKind::integer;
    if (v.isDouble())                    return JsonKind::real;
    if (v.isString())                    return JsonKind::text;
    // Arrays first: an array also answers isObject().
    if (v.isArray())                     return JsonKind::array;
    if (v.getDynamicObject() != nullptr) return JsonKind::object;
    if (v.isObject())                    return JsonKind::foreignObject;
    return JsonKind::other;
}

int VarJsonView::size() const noexcept
{
    if (auto* array = value->getArray())
        return array->size();
    if (auto* object = value->getDynamicObject())
        return object->getProperties().size();
    return 0;
}
}
