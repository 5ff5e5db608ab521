// The news model: link and picture checks, the feed reader, its rules, the
// signed package's acceptance and the selection of messages to show.
#include "NewsTestSupport.h"

#include <gtest/gtest.h>

using namespace NewsTesting;

namespace
{
    News::Rules rulesWithHosts()
    {
        News::Rules rules;
        rules.allowedHosts = allowedHosts();
        return rules;
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

//==============================================================================
TEST (NewsLinks, ChecksEachStepWithItsSentence)
{
    struct Case { const char* link; const char* problem; };
    const Case cases[] = {
        { "https://tavorin.studio/news", "" },
        { "https://TAVORIN.Studio/news", "" },
        { "HTTPS://tavorin.studio/", "" },
        { "https://www.tavorin.studio", "" },
        { "https://tavorin.studio?x=1#top", "" },
        { "https://news.tavorin.studio/", "'news.tavorin.studio' is not one of the allowed hosts" },
        { "https://example.com/", "'example.com' is not one of the allowed hosts" },
        { "https://EXAMPLE.com/", "'example.com' is not one of the allowed hosts" },
        { "http://tavorin.studio/", "'http://tavorin.studio/' is not https" },
        { "ftp://tavorin.studio/", "'ftp://tavorin.studio/' is not https" },
        { "tavorin.studio/news", "'tavorin.studio/news' is not a web address" },
        { "://tavorin.studio/", "'://tavorin.studio/' is not a web address" },
        { "1https://tavorin.studio/", "'1https://tavorin.studio/' is not a web address" },
        { "ht tps://tavorin.studio/", "'ht tps://tavorin.studio/' is not a web address" },
        { "https://tavorin.studio:443/", "" },
        { "https://tavorin.studio:00443/", "" },
        { "https://tavorin.studio:/", "" },
        { "https://tavorin.studio:8443/", "'https://tavorin.studio:8443/' uses port 8443" },
        { "https://tavorin.studio:44a/", "'https://tavorin.studio:44a/' is not a web address" },
        { "https://user@tavorin.studio/", "'https://user@tavorin.studio/' has a user name or password in it" },
        { "https://user:secret@tavorin.studio/", "'https://user:secret@tavorin.studio/' has a user name or password in it" },
        { "https://tavorin.studio/a\tb", "'https://tavorin.studio/a\tb' is not a web address" },
        { "https://tavorin.studio/\n", "'https://tavorin.studio/\n' is not a web address" },
        { "https://tavorin.studio/\x7f", "'https://tavorin.studio/\x7f' is not a web address" },
        { "https://tavo rin.studio/", "'https://tavo rin.studio/' is not a web address" },
        { "https://tavorin.studio/a b/\xc3\xbc", "" },
        { "https://", "'https://' is not a web address" },
        { "https://:443/", "'https://:443/' is not a web address" },
        { "https://a:b:c/", "'https://a:b:c/' is not a web address" },
        { "https://[::1]:443/", "'[::1]' is not one of the allowed hosts" },
        { "https://[::1]x/", "'https://[::1]x/' is not a web address" },
        { "https://[::1/", "'https://[::1/' is not a web address" },
    };

    const auto rules = rulesWithHosts();
    for (auto& c : cases)
        EXPECT_EQ (News::Links::problem (utf8 (c.link), rules), utf8 (c.problem)) << c.link;
}

TEST (NewsLinks, NoAllowedHostsRefusesEveryWellFormedLink)
{
    EXPECT_EQ (News::Links::problem ("https://tavorin.studio/", News::Rules {}),
               "'tavorin.studio' is not one of the allowed hosts");
}

//==============================================================================
TEST (NewsImages, StrictBase64)
{
    struct Case { const char* text; bool ok; const char* bytes; };
    const Case cases[] = {
        { "", true, "" },
        { "QUJD", true, "ABC" },
        { "QUI=", true, "AB" },
        { "QQ==", true, "A" },
        { "QUJDR", false, "" },
        { "QUJ", false, "" },
        { "Q===", false, "" },
        { "QU=I", false, "" },
        { "QUJD\n", false, "" },
        { "QU-D", false, "" },
        { "QUJDQQ==QUJD", false, "" },
    };

    for (auto& c : cases)
    {
        juce::MemoryBlock out ("junk", 4);
        EXPECT_EQ (News::Images::decodeBase64 (c.text, out), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ (out.toString(), juce::String (c.bytes)) << c.text;
        }
    }
}

TEST (NewsImages, ChecksEachStepWithItsSentence)
{
    const auto png = pngHeader (64, 32);
    const auto jpeg = jpegHeader (100, 80);

    struct Case { const char* name; News::Image image; const char* problem; };
    const auto withType = [] (News::Image i, const char* type) { i.type = type; return i; };
    const auto withW = [] (News::Image i, juce::int64 w) { i.w = w; return i; };
    const auto withSha = [] (News::Image i, juce::String sha) { i.sha256 = sha; return i; };
    const auto withData = [] (News::Image i, juce::String data) { i.data = data; return i; };

    const Case cases[] = {
        { "png", imageFor (png, "png", 64, 32), "" },
        { "jpeg", imageFor (jpeg, "jpeg", 100, 80), "" },
        { "checksum in capitals", withSha (imageFor (png, "png", 64, 32), sha256 (png).toUpperCase()), "" },
        { "type in capitals", withType (imageFor (png, "png", 64, 32), "PNG"), "the file does not match its description" },
        { "jpeg called jpg", withType (imageFor (jpeg, "jpeg", 100, 80), "jpg"), "the file does not match its description" },
        { "jpeg called png", withType (imageFor (jpeg, "jpeg", 100, 80), "png"), "the file does not match its description" },
        { "wrong width", withW (imageFor (png, "png", 64, 32), 65), "the file does not match its description" },
        { "too wide", imageFor (pngHeader (600, 400), "png", 600, 400), "600 x 400 px (at most 512)" },
        { "no pixels", imageFor (pngHeader (0, 0), "png", 0, 0), "0 x 0 px (at most 512)" },
        { "negative width", imageFor (pngHeader (-1, 5), "png", -1, 5), "-1 x 5 px (at most 512)" },
        { "512 square", imageFor (pngHeader (512, 512), "png", 512, 512), "" },
        { "exactly the byte limit", imageFor (pngHeader (10, 10, 200000), "png", 10, 10), "" },
        { "one byte over", imageFor (pngHeader (10, 10, 200001), "png", 10, 10), "200 KB (at most 200 KB)" },
        { "250000 bytes", imageFor (pngHeader (10, 10, 250000), "png", 10, 10), "250 KB (at most 200 KB)" },
        { "five characters", withData (imageFor (png, "png", 64, 32), "QUJDR"), "not base64" },
        { "padding in the middle", withData (imageFor (png, "png", 64, 32), "QU=D"), "not base64" },
        { "text", imageFor (juce::MemoryBlock ("hello, picture", 14), "png", 1, 1), "not a PNG or JPEG" },
        { "short png", imageFor (juce::MemoryBlock (pngHeader (1, 1).getData(), 23), "png", 1, 1), "not a PNG or JPEG" },
        { "wrong checksum", withSha (imageFor (png, "png", 64, 32), sha256 (jpeg)), "the checksum does not match" },
    };

    const News::Rules rules;
    for (auto& c : cases)
        EXPECT_EQ (News::Images::problem (c.image, rules), juce::String (c.problem)) << c.name;
}

TEST (NewsImages, JpegWalkSkipsStandaloneMarkersAndStopsAtBadOnes)
{
    // SOI, RST0 (stands alone), then SOF2 with 20 x 10.
    const uint8_t progressive[] = { 0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xC2, 0x00, 0x11, 0x08, 0x00, 0x0A, 0x00, 0x14, 0, 0, 0 };
    juce::MemoryBlock file (progressive, sizeof (progressive));
    EXPECT_EQ (News::Images::problem (imageFor (file, "jpeg", 20, 10), {}), "");

    // DHT (C4) is no start of frame; its segment is skipped.
    const uint8_t huffmanFirst[] = { 0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x03, 0, 0, 0 };
    EXPECT_EQ (News::Images::problem (imageFor (juce::MemoryBlock (huffmanFirst, sizeof (huffmanFirst)), "jpeg", 3, 2), {}), "");

    const uint8_t shortLength[] = { 0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0 };
    EXPECT_EQ (News::Images::problem (imageFor (juce::MemoryBlock (shortLength, sizeof (shortLength)), "jpeg", 1, 1), {}),
               "not a PNG or JPEG");

    const uint8_t notAMarker[] = { 0xFF, 0xD8, 0x00, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x02, 0x00, 0x03, 0, 0, 0 };
    EXPECT_EQ (News::Images::problem (imageFor (juce::MemoryBlock (notAMarker, sizeof (notAMarker)), "jpeg", 3, 2), {}),
               "not a PNG or JPEG");
}

//==============================================================================
TEST (NewsText, CountsPerceivedCharacters)
{
    struct Case { const char* text; int length; };
    const Case cases[] = {
        { "", 0 },
        { "abc", 3 },
        { "e\xcc\x81", 1 },                                         // e + combining acute
        { "\r\n", 1 },
        { "\n\r", 2 },
        { "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 1 },                  // flag: two regional indicators
        { "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab", 2 },  // three regional indicators
        { "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", 1 },      // emoji, joiner, emoji
        { "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 1 },                  // thumbs up with skin tone
        { "a\xe2\x80\x8d", 1 },                                     // a trailing joiner
        { "\xc3\xa9t\xc3\xa9", 3 },
    };
    for (auto& c : cases)
        EXPECT_EQ (News::Text::length (utf8 (c.text)), c.length) << c.text;
}

TEST (NewsVersions, PartsAndComparison)
{
    EXPECT_EQ (News::Versions::parts ("1.02"), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (News::Versions::parts ("1.3.7.999999"), (std::vector<int> { 1, 3, 7, 999999 }));
    for (auto* bad : { "", "1..2", "1.", ".1", "1.2.3.4.5", "1234567", "1.a", "1.-2", " 1" })
        EXPECT_TRUE (News::Versions::parts (bad).empty()) << bad;

    struct Case { const char* a; const char* b; int result; };
    const Case cases[] = {
        { "1.3.7", "1.3.10", -1 }, { "1.2", "1.2.0", 0 }, { "1.10", "1.9", 1 },
        { "x", "0", 0 }, { "x", "0.1", -1 }, { "2", "1.99.99", 1 },
    };
    for (auto& c : cases)
        EXPECT_EQ (News::Versions::compare (c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST (NewsDates, ParsesExactlyTwoForms)
{
    struct Case { const char* text; std::optional<juce::int64> seconds; };
    const Case cases[] = {
        { "1970-01-01T00:00:00Z", 0 },
        { "2024-02-29T00:00:00Z", 1709164800 },
        { "2000-02-29T12:30:15Z", 951827415 },
        { "2025-03-01T12:00:00+01:00", 1740826800 },
        { "2025-03-01T11:00:00Z", 1740826800 },
        { "2025-03-01T10:30:00-00:30", 1740826800 },
        { "1969-12-31T23:59:59Z", -1 },
        { "2023-02-29T00:00:00Z", std::nullopt },
        { "1900-02-29T00:00:00Z", std::nullopt },
        { "2024-01-01T00:00:00.000Z", std::nullopt },
        { "2024-01-01 00:00:00Z", std::nullopt },
        { "2024-01-01T00:00:00z", std::nullopt },
        { "2024-13-01T00:00:00Z", std::nullopt },
        { "2024-04-31T00:00:00Z", std::nullopt },
        { "2024-01-01T24:00:00Z", std::nullopt },
        { "2024-01-01T23:59:60Z", std::nullopt },
        { "2024-01-01T00:00:00+24:00", std::nullopt },
        { "2024-01-01T00:00:00+01:60", std::nullopt },
        { "2024-01-01T00:00:00+0100", std::nullopt },
        { "2024-01-01", std::nullopt },
        { "", std::nullopt },
    };
    for (auto& c : cases)
        EXPECT_EQ (News::Dates::parse (c.text), c.seconds) << c.text;
}

TEST (NewsDates, FormatsUtcAndReadsBack)
{
    EXPECT_EQ (News::Dates::format (0), "1970-01-01T00:00:00Z");
    EXPECT_EQ (News::Dates::format (-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ (News::Dates::format (1709164800), "2024-02-29T00:00:00Z");
    for (juce::int64 t : { (juce::int64) -86401, (juce::int64) 951827415, (juce::int64) 4102444799 })
        EXPECT_EQ (News::Dates::parse (News::Dates::format (t)), t);
}

//==============================================================================
namespace
{
    // A feed with every optional part; cases replace one piece of its text.
    const char* const fullFeed = R"({
  "format": 1, "app": "tavorin", "serial": 5, "generated": "2025-01-01T00:00:00Z", "ttl": 86400,
  "latest": {"version": "1.4.0", "build": 140, "url": "https://tavorin.studio/download", "min_os": "12"},
  "extra": "ignored",
  "messages": [
    {"id": "m1", "kind": "update", "launch": "open_once", "title": "Hello", "text": "Body\nline",
     "from": "2025-01-01T00:00:00Z", "until": "2030-01-01T00:00:00+01:00",
     "buttons": [{"label": "Read", "url": "https://tavorin.studio/a"}],
     "image": {"type": "png", "data": "QUJD", "sha256": "ab", "w": 2, "h": 3.0},
     "show": {"below_version": "2.0", "min_version": "1.0", "min_os": "11", "lang": ["en", "de"]}},
    {"id": "m2", "kind": "notice", "launch": "quiet", "title": "Second", "text": "", "buttons": [],
     "from": null, "show": {"lang": []}}
  ]
})";
}

TEST (NewsFeed, ReadsEveryField)
{
    juce::String error = "left alone";
    auto feed = News::parse (fullFeed, error);
    ASSERT_TRUE (feed.has_value()) << error;
    EXPECT_EQ (error, "left alone");

    EXPECT_EQ (feed->format, 1);
    EXPECT_EQ (feed->app, "tavorin");
    EXPECT_EQ (feed->serial, 5);
    EXPECT_EQ (feed->generated, 1735689600);
    EXPECT_EQ (feed->ttl, 86400);
    ASSERT_TRUE (feed->latest.has_value());
    EXPECT_EQ (feed->latest->version, "1.4.0");
    EXPECT_EQ (feed->latest->build, 140);
    EXPECT_EQ (feed->latest->url, "https://tavorin.studio/download");
    EXPECT_EQ (feed->latest->minOs, juce::String ("12"));

    ASSERT_EQ (feed->messages.size(), 2u);
    const auto& m = feed->messages[0];
    EXPECT_EQ (m.id, "m1");
    EXPECT_EQ (m.kind, News::Kind::Update);
    EXPECT_EQ (m.launch, News::Launch::OpenOnce);
    EXPECT_EQ (m.text, "Body\nline");
    EXPECT_EQ (m.from, 1735689600);
    EXPECT_EQ (m.until, 1893452400);
    ASSERT_EQ (m.buttons.size(), 1u);
    EXPECT_EQ (m.buttons[0].label, "Read");
    ASSERT_TRUE (m.image.has_value());
    EXPECT_EQ (m.image->h, 3);
    EXPECT_EQ (m.belowVersion, juce::String ("2.0"));
    EXPECT_EQ (m.minVersion, juce::String ("1.0"));
    EXPECT_EQ (m.minOs, juce::String ("11"));
    EXPECT_EQ (m.lang, (juce::StringArray { "en", "de" }));

    const auto& second = feed->messages[1];
    EXPECT_FALSE (second.from.has_value());
    EXPECT_FALSE (second.image.has_value());
    EXPECT_TRUE (second.lang.isEmpty());
    EXPECT_EQ (News::Message().lang, juce::StringArray ("*"));
}

TEST (NewsFeed, ReportsTheFirstProblem)
{
    struct Case { const char* from; const char* to; const char* error; };
    const Case cases[] = {
        { R"("kind": "update")", R"("kind": "Update")", "unknown kind 'Update'" },
        { R"("launch": "quiet")", R"("launch": "loud")", "unknown launch 'loud'" },
        { R"("ttl": 86400)", R"("ttl": 3600.0)", "" },
        { R"("ttl": 86400)", R"("ttl": "3600")", "'ttl' is not a whole number" },
        { R"("ttl": 86400)", R"("ttl": null)", "missing 'ttl'" },
        { R"("ttl": 86400)", R"("ttl": true)", "'ttl' is not a whole number" },
        { R"("ttl": 86400)", R"("ttl": 1.5)", "'ttl' is not a whole number" },
        { R"("ttl": 86400)", R"("ttl": 9000000000000000.0)", "'ttl' is not a whole number" },
        { R"("format": 1)", R"("format": 1, "format2": 0)", "" },
        { R"("app": "tavorin")", R"("app": 7)", "'app' is not text" },
        { R"("serial": 5)", R"("serial2": 5)", "missing 'serial'" },
        { R"("generated": "2025-01-01T00:00:00Z")", R"("generated": "2025-01-01")", "'generated' is not an ISO 8601 date" },
        { R"("latest": {"version")", R"("latest": [], "x": {"version")", "latest is not an object" },
        { R"("build": 140)", R"("build": "140")", "'build' is not a whole number" },
        { R"("messages": [)", R"("news": [)", "missing 'messages'" },
        { R"("messages": [)", R"("messages": [3, )", "a message is not an object" },
        { R"("buttons": [{)", R"("buttons": [3, {)", "a button is not an object" },
        { R"("buttons": [],)", "", "missing 'buttons'" },
        { R"("buttons": [],)", R"("buttons": {},)", "'buttons' is not a list" },
        { R"({"label": "Read", )", "{", "missing 'label'" },
        { R"("data": "QUJD", )", "", "missing 'data'" },
        { R"("image": {)", R"("image": 3, "x": {)", "image is not an object" },
        { R"("from": "2025-01-01T00:00:00Z")", R"("from": "soon")", "'from' is not an ISO 8601 date" },
        { R"("show": {"lang": []})", R"("show": null)", "missing 'show'" },
        { R"("show": {"lang": []})", R"("show": 3)", "show is not an object" },
        { R"("show": {"lang": []})", R"("show": {"lang": "en"})", "'lang' is not a list" },
        { R"("show": {"lang": []})", R"("show": {})", "missing 'lang'" },
        { R"("lang": ["en", "de"])", R"("lang": ["*", 5])", "'lang' holds something that is not text" },
        { R"("min_os": "11")", R"("min_os": 11)", "'min_os' is not text" },
        { R"("id": "m2")", R"("kind2": "x")", "missing 'id'" },
    };

    for (auto& c : cases)
    {
        const auto text = juce::String (fullFeed).replace (c.from, c.to);
        ASSERT_NE (text, juce::String (fullFeed)) << c.from;
        juce::String error;
        auto feed = News::parse (text, error);
        EXPECT_EQ (feed.has_value(), juce::String (c.error).isEmpty()) << c.from;
        EXPECT_EQ (error, juce::String (c.error)) << c.from;
    }
}

TEST (NewsFeed, RefusesWhatIsNoFeedObject)
{
    juce::String error;
    EXPECT_FALSE (News::parse ("[]", error));
    EXPECT_EQ (error, "the news is not an object");

    EXPECT_FALSE (News::parse ("{\"format\": ", error));
    EXPECT_TRUE (error.startsWith ("not JSON: ")) << error;

    juce::String emptyListError;
    auto empty = News::parse (toJson (feed (1)), emptyListError);
    ASSERT_TRUE (empty.has_value()) << emptyListError;
    EXPECT_TRUE (empty->messages.empty());
    EXPECT_FALSE (empty->latest.has_value());
}

//==============================================================================
namespace
{
    News::Feed goodFeed()
    {
        News::Feed f;
        f.app = "tavorin";
        f.serial = 3;
        f.ttl = 3600;
        News::Message m;
        m.id = "m1";
        m.title = "Hello";
        m.text = "Body";
        m.buttons = { { "Read", "https://tavorin.studio/a" } };
        f.messages.push_back (m);
        return f;
    }

    juce::String repeated (const char* piece, int times)
    {
        juce::String s;
        for (int i = 0; i < times; ++i)
            s << utf8 (piece);
        return s;
    }
}

TEST (NewsRules, ListsEveryBrokenRule)
{
    using Change = std::function<void (News::Feed&)>;
    struct Case { const char* name; Change change; juce::StringArray lines; };

    const Case cases[] = {
        { "good", [] (News::Feed&) {}, {} },
        { "format", [] (News::Feed& f) { f.format = 2; }, { "format 2 is not 1" } },
        { "app with space", [] (News::Feed& f) { f.app = "tav orin"; }, { "app id 'tav orin' (letters, digits and - only)" } },
        { "empty app", [] (News::Feed& f) { f.app = ""; }, { "app id '' (letters, digits and - only)" } },
        { "app of 41", [] (News::Feed& f) { f.app = repeated ("a", 41); }, { "app id '" + repeated ("a", 41) + "' (letters, digits and - only)" } },
        { "serial", [] (News::Feed& f) { f.serial = 0; }, { "serial must be 1 or more" } },
        { "ttl low", [] (News::Feed& f) { f.ttl = 3599; }, { "ttl 3599 s (1 hour to 7 days)" } },
        { "ttl high", [] (News::Feed& f) { f.ttl = 604801; }, { "ttl 604801 s (1 hour to 7 days)" } },
        { "ttl negative", [] (News::Feed& f) { f.ttl = -5; }, { "ttl -5 s (1 hour to 7 days)" } },
        { "ttl top", [] (News::Feed& f) { f.ttl = 604800; }, {} },
        { "latest", [] (News::Feed& f) { f.latest = News::Latest { "1.x", {}, "http://tavorin.studio/d", juce::String ("abc") }; },
          { "latest version '1.x' (digits and dots)", "download link: 'http://tavorin.studio/d' is not https", "latest min_os 'abc'" } },
        { "id", [] (News::Feed& f) { f.messages[0].id = "a b"; }, { "message 'Hello': id 'a b' (letters, digits, - _ . only)" } },
        { "id of 65", [] (News::Feed& f) { f.messages[0].id = repeated ("x", 65); },
          { "message 'Hello': id '" + repeated ("x", 65) + "' (letters, digits, - _ . only)" } },
        { "blank title", [] (News::Feed& f) { f.messages[0].title = "   "; }, { "message '   ': no title" } },
        { "empty title", [] (News::Feed& f) { f.messages[0].title = ""; }, { "message 'm1': no title" } },
        { "title of 81", [] (News::Feed& f) { f.messages[0].title = repeated ("t", 81); },
          { "message '" + repeated ("t", 81) + "': title longer than 80 characters" } },
        { "title of 80 with marks and flags", [] (News::Feed& f) { f.messages[0].title = repeated ("e\xcc\x81", 40) + repeated ("\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa", 40); }, {} },
        { "text of 401", [] (News::Feed& f) { f.messages[0].text = repeated ("x", 401); }, { "message 'Hello': text longer than 400 characters" } },
        { "text with CR LF", [] (News::Feed& f) { f.messages[0].text = "a\r\nb"; }, { "message 'Hello': control characters in the text" } },
        { "text with LF", [] (News::Feed& f) { f.messages[0].text = "a\nb"; }, {} },
        { "title with LF", [] (News::Feed& f) { f.messages[0].title = "Hel\nlo"; }, { "message 'Hel\nlo': control characters in the text" } },
        { "title with bidi override", [] (News::Feed& f) { f.messages[0].title = utf8 ("Hi\xe2\x80\xae"); }, { utf8 ("message 'Hi\xe2\x80\xae': control characters in the text") } },
        { "text with C1", [] (News::Feed& f) { f.messages[0].text = utf8 ("a\xc2\x85"); }, { "message 'Hello': control characters in the text" } },
        { "both control", [] (News::Feed& f) { f.messages[0].title = "H\tello"; f.messages[0].text = "\t"; }, { "message 'H\tello': control characters in the text" } },
        { "three buttons", [] (News::Feed& f) { f.messages[0].buttons = { { "A", "https://tavorin.studio/" }, { "B", "https://tavorin.studio/" }, { "", "http://x/" } }; },
          { "message 'Hello': more than two buttons", "message 'Hello': button label '' (1-24 characters)",
            "message 'Hello': button '': 'http://x/' is not https" } },
        { "label of 25", [] (News::Feed& f) { f.messages[0].buttons[0].label = repeated ("b", 25); },
          { "message 'Hello': button label '" + repeated ("b", 25) + "' (1-24 characters)" } },
        { "button host", [] (News::Feed& f) { f.messages[0].buttons[0].url = "https://evil.example/"; },
          { "message 'Hello': button 'Read': 'evil.example' is not one of the allowed hosts" } },
        { "image", [] (News::Feed& f) { News::Image i; i.data = "QUJDR"; f.messages[0].image = i; }, { "message 'Hello': image: not base64" } },
        { "versions", [] (News::Feed& f) { f.messages[0].belowVersion = juce::String ("x"); f.messages[0].minVersion = juce::String ("1..2"); f.messages[0].minOs = juce::String(); },
          { "message 'Hello': version 'x' (digits and dots)", "message 'Hello': version '1..2' (digits and dots)", "message 'Hello': version '' (digits and dots)" } },
        { "equal times", [] (News::Feed& f) { f.messages[0].from = 100; f.messages[0].until = 100; }, { "message 'Hello': ends before it starts" } },
        { "only a past until", [] (News::Feed& f) { f.messages[0].until = 100; }, {} },
        { "same id twice", [] (News::Feed& f) { auto m = f.messages[0]; m.title = "Second"; f.messages.push_back (m); },
          { "message 'Second': id 'm1' used twice" } },
        { "bad id twice", [] (News::Feed& f) { f.messages[0].id = ""; auto m = f.messages[0]; f.messages.push_back (m); },
          { "message 'Hello': id '' (letters, digits, - _ . only)", "message 'Hello': id '' (letters, digits, - _ . only)",
            "message 'Hello': id '' used twice" } },
    };

    const auto rules = rulesWithHosts();
    for (auto& c : cases)
    {
        auto f = goodFeed();
        c.change (f);
        EXPECT_EQ (News::problems (f, rules), c.lines) << c.name;
    }
}

TEST (NewsRules, TooManyMessagesStillChecksEachOne)
{
    auto f = goodFeed();
    for (int i = 2; i <= 21; ++i)
    {
        auto m = f.messages[0];
        m.id = "m" + juce::String (i);
        f.messages.push_back (m);
    }
    f.messages[20].title = "";

    EXPECT_EQ (News::problems (f, rulesWithHosts()),
               (juce::StringArray { "21 messages (at most 20)", "message 'm21': no title" }));
}

//==============================================================================
namespace
{
    juce::MemoryBlock bytesOf (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
        {
            auto b = (uint8_t) v;
            block.append (&b, 1);
        }
        return block;
    }

    juce::MemoryBlock concat (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        juce::MemoryBlock out (a);
        out.append (b.getData(), b.getSize());
        return out;
    }

    juce::MemoryBlock textBytes (const juce::String& s) { return { s.toRawUTF8(), s.getNumBytesAsUTF8() }; }

    juce::MemoryBlock withByte (juce::MemoryBlock block, size_t at, uint8_t value)
    {
        static_cast<uint8_t*> (block.getData())[at] = value;
        return block;
    }

    juce::String goodPayload (juce::int64 serial = 5)
    {
        return toJson (feed (serial, { message ("m1") }));
    }
}

TEST (NewsPackage, AcceptsASignedFeed)
{
    const Signer signer ("test-key");
    juce::String error = "stale";
    auto feed = News::Logic::accept (signer.sign (goodPayload()), contextFor (signer), 0, error);
    ASSERT_TRUE (feed.has_value()) << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (feed->serial, 5);
    ASSERT_EQ (feed->messages.size(), 1u);
    EXPECT_EQ (feed->messages[0].id, "m1");
}

TEST (NewsPackage, RefusesWithTheSentenceOfTheStep)
{
    const Signer signer ("test-key");
    const Signer stranger ("test-key", 9);
    const auto good = signer.sign (goodPayload());
    const size_t payloadStart = 7 + 8 + 1 + 64;

    const juce::String notAPackage = "not a Velkin news package";
    const juce::String changed = "the signature does not match: the package was changed or signed with another key";
    const juce::String notUtf8 = "the news inside cannot be read: not UTF-8";

    auto feedWith = [] (std::function<void (juce::DynamicObject&)> change)
    {
        auto f = feed (5, { message ("m1") });
        change (*f.getDynamicObject());
        return toJson (f);
    };

    struct Case { const char* name; juce::MemoryBlock package; juce::String error; };
    const Case cases[] = {
        { "magic line alone", textBytes ("VNEWS1\n"), notAPackage },
        { "empty", {}, notAPackage },
        { "magic changed", withByte (good, 2, 'm'), notAPackage },
        { "magic line feed changed", withByte (good, 6, ' '), notAPackage },
        { "key id of 33", Signer (juce::String::repeatedString ("k", 33)).sign (goodPayload()), notAPackage },
        { "key id with space", Signer ("test key").sign (goodPayload()), notAPackage },
        { "no key id", Signer ("").sign (goodPayload()), notAPackage },
        { "key id changed", withByte (good, 10, 'u'), "signed with an unknown key 'tesu-key'" },
        { "key id changed to a bad byte", withByte (good, 10, '!'), notAPackage },
        { "key id changed to a high byte", withByte (good, 10, 0xC3), notAPackage },
        { "signature cut short", juce::MemoryBlock (good.getData(), 7 + 8 + 1 + 63), notAPackage },
        { "payload changed", withByte (good, payloadStart + 3, 'X'), changed },
        { "signature changed", withByte (good, 7 + 8 + 1 + 5, 0x00), changed },
        { "signed by another key", stranger.sign (goodPayload()), changed },
        { "empty payload", signer.sign (juce::MemoryBlock()), "the news inside cannot be read: the news is not an object" },
        { "payload over 1 MiB with an unknown key",
          Signer ("nobody").sign (juce::MemoryBlock (News::Package::maxPayloadBytes + 1, true)), "the package is larger than 1 MiB" },
        { "lead byte without continuation", signer.sign (bytesOf ({ '{', 0xC2, 0xC0, '}' })), notUtf8 },
        { "surrogate", signer.sign (bytesOf ({ '{', 0xED, 0xA0, 0x80, '}' })), notUtf8 },
        { "overlong", signer.sign (bytesOf ({ '{', 0xC0, 0x80, '}' })), notUtf8 },
        { "above U+10FFFF", signer.sign (bytesOf ({ '{', 0xF4, 0x90, 0x80, 0x80, '}' })), notUtf8 },
        { "cut sequence", signer.sign (bytesOf ({ '{', '}', 0xF0, 0x9F })), notUtf8 },
        { "not JSON", signer.sign (juce::String ("{\"a\": ")), "the news inside cannot be read: not JSON: " },
        { "reading error", signer.sign (juce::String ("{\"format\": 1}")), "the news inside cannot be read: missing 'app'" },
        { "two rules broken", signer.sign (feedWith ([] (juce::DynamicObject& o) { o.setProperty ("serial", 0); o.setProperty ("ttl", 10); })),
          "the news breaks the rules: serial must be 1 or more; ttl 10 s (1 hour to 7 days)" },
        { "another app", signer.sign (feedWith ([] (juce::DynamicObject& o) { o.setProperty ("app", "other-app"); })),
          "the news breaks the rules: the package is for 'other-app'" },
        { "app in capitals", signer.sign (feedWith ([] (juce::DynamicObject& o) { o.setProperty ("app", "Tavorin"); })),
          "the news breaks the rules: the package is for 'Tavorin'" },
    };

    const auto context = contextFor (signer);
    for (auto& c : cases)
    {
        juce::String error;
        EXPECT_FALSE (News::Logic::accept (c.package, context, 0, error).has_value()) << c.name;
        if (c.error.endsWith (": "))
        {
            EXPECT_TRUE (error.startsWith (c.error)) << c.name << ": " << error;
        }
        else
        {
            EXPECT_EQ (error, c.error) << c.name;
        }
    }
}

TEST (NewsPackage, ChecksTheTrustedKeyAndTheSerial)
{
    const Signer signer ("test-key");
    auto context = contextFor (signer);
    juce::String error;

    EXPECT_TRUE (News::Logic::accept (signer.sign (goodPayload (7)), context, 7, error).has_value()) << error;
    EXPECT_FALSE (News::Logic::accept (signer.sign (goodPayload (6)), context, 7, error).has_value());
    EXPECT_EQ (error, "the news breaks the rules: serial 6 is older than 7, already seen");

    context.trustedKeys["test-key"].setSize (31);
    EXPECT_FALSE (News::Logic::accept (signer.sign (goodPayload()), context, 0, error).has_value());
    EXPECT_EQ (error, "the signature does not match");
}

TEST (NewsPackage, PayloadEndsAtTheFirstNul)
{
    const Signer signer ("test-key");
    auto payload = concat (textBytes (goodPayload()), bytesOf ({ 0, 0xFF, 0xFE }));
    juce::String error;
    EXPECT_TRUE (News::Logic::accept (signer.sign (payload), contextFor (signer), 0, error).has_value()) << error;
}

TEST (NewsPackage, ValidKeyIds)
{
    struct Case { const char* id; bool valid; };
    const Case cases[] = {
        { "a", true }, { "Key-1.main_2", true }, { "", false }, { "with space", false }, { "k\xc3\xa9y", false },
        { "abcdefghijklmnopqrstuvwxyz012345", true }, { "abcdefghijklmnopqrstuvwxyz0123456", false }, { "a/b", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (News::Package::validKeyID (utf8 (c.id)), c.valid) << c.id;
}

//==============================================================================
namespace
{
    std::vector<juce::String> idsOf (const std::vector<News::Message>& messages)
    {
        std::vector<juce::String> ids;
        for (auto& m : messages)
            ids.push_back (m.id);
        return ids;
    }

    News::Message shown (const juce::String& id, std::function<void (News::Message&)> change = {})
    {
        News::Message m;
        m.id = id;
        m.title = id;
        if (change)
            change (m);
        return m;
    }
}

TEST (NewsSelection, ShowsWhatSuitsThisComputerNow)
{
    using M = News::Message;
    News::Feed f;
    f.messages = {
        shown ("always"),
        shown ("started", [] (M& m) { m.from = 1000; }),
        shown ("not-yet", [] (M& m) { m.from = 2001; }),
        shown ("ending-now", [] (M& m) { m.until = 2000; }),
        shown ("ended", [] (M& m) { m.until = 1999; }),
        shown ("below-1.3.7", [] (M& m) { m.belowVersion = juce::String ("1.3.7"); }),
        shown ("below-1.3.10", [] (M& m) { m.belowVersion = juce::String ("1.3.10"); }),
        shown ("from-1.3.7", [] (M& m) { m.minVersion = juce::String ("1.3.7"); }),
        shown ("from-1.4", [] (M& m) { m.minVersion = juce::String ("1.4"); }),
        shown ("os-12", [] (M& m) { m.minOs = juce::String ("12"); }),
        shown ("os-13", [] (M& m) { m.minOs = juce::String ("13"); }),
        shown ("no-one", [] (M& m) { m.lang.clear(); }),
        shown ("pt", [] (M& m) { m.lang = { "pt" }; }),
        shown ("pt-PT", [] (M& m) { m.lang = { "de", "PT-pt" }; }),
        shown ("fr", [] (M& m) { m.lang = { "fr" }; }),
        shown ("update", [] (M& m) { m.kind = News::Kind::Update; }),
    };

    const juce::StringArray languages { "pt-BR" };
    EXPECT_EQ (idsOf (News::Logic::visible (f, "1.3.7", "12.4", languages, 2000)),
               (std::vector<juce::String> { "always", "started", "ending-now", "below-1.3.10", "from-1.3.7", "os-12", "pt", "pt-PT" }));

    EXPECT_TRUE (News::Logic::visible (std::nullopt, "1.3.7", "12", languages, 2000).empty());
}

TEST (NewsSelection, UpdateMessagesNeedANewerVersionThatRunsHere)
{
    News::Feed f;
    f.messages = { shown ("update", [] (News::Message& m) { m.kind = News::Kind::Update; }) };
    f.latest = News::Latest { "1.3.7", {}, "https://tavorin.studio/d", juce::String ("12") };
    const juce::StringArray languages { "en" };

    EXPECT_TRUE (News::Logic::visible (f, "1.3.7", "12", languages, 0).empty());
    EXPECT_EQ (News::Logic::visible (f, "1.3.6", "12", languages, 0).size(), 1u);
    EXPECT_TRUE (News::Logic::visible (f, "1.3.6", "11.9", languages, 0).empty());

    f.latest->minOs.reset();
    EXPECT_EQ (News::Logic::visible (f, "1.3.6", "0", languages, 0).size(), 1u);
}
