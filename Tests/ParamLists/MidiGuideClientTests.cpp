// The MIDI Guide client against a local server that serves an index and lists
// made from the real MIDI Guide files, and the failures a real server can give.
#include "ParamLists/MidiGuide.h"

#include "ParamLists/GuideDatabase.h"
#include "ParamLists/ParamsCsvImporter.h"
#include "Plugin/SysExDeviceJson.h"
#include "Support/LocalHttpServer.h"
#include "Support/MessageLoop.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <system_error>

#include <atomic>
#include <map>
#include <thread>

using namespace Tavorin::Testing;

namespace
{
    // Maker folder, file stem and the slugs the index gives them.
    const std::vector<ServedList> served = {
        { "KORG", "MS2000", "korg", "ms2000", 42 },
        { "KORG", "R3", "korg", "r3", 42 },
        { "Kawai", "K5000S & K5000R", "kawai", "K5000S & K5000R", 42 }, // blanks and "&" go escaped
        { "Sequential", "Prophet-5 10", "sequential", "prophet-5-10", 42 },
        { "Black Corporation", "Deckard's Dream", "black-corporation", "deckards (dream)", 42 },
    };
    const GuideDatabase guide { served };

    juce::File fileOf (const ServedList& s) { return midiGuideFile (s.folder, s.stem); }

    juce::String indexJson()
    {
        const auto makers = guide.makers();
        // Left out: no controllers, and no slug.
        auto* devices = makers.getProperty ("korg", {})["devices"].getDynamicObject();
        auto* silent = new juce::DynamicObject();
        silent->setProperty ("has_ccs", false);
        devices->setProperty ("volca-beats", juce::var (silent));
        auto* slugless = new juce::DynamicObject();
        slugless->setProperty ("has_ccs", true);
        slugless->setProperty ("slug", "");
        devices->setProperty ("nameless", juce::var (slugless));
        return GuideDatabase::indexJsonOf (makers);
    }

    // The real database's answers: the index and each served list as CSV.
    LocalHttpServer::Response database (const LocalHttpServer::Request& request)
    {
        if (request.path == "/v4/devices/")
            return LocalHttpServer::Response::withStatus (200, indexJson());
        return guide.listAnswer (request);
    }

    std::atomic<juce::uint32> fakeNow { 1000 };
    juce::uint32 fakeClock() { return fakeNow.load(); }

    struct IndexAnswer
    {
        int calls = 0;
        bool onMessageThread = false;
        std::optional<std::vector<MidiGuide::Device>> devices;

        MidiGuide::IndexDone callback()
        {
            return [this] (const std::vector<MidiGuide::Device>* index) {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
                if (index != nullptr)
                    devices = *index;
                else
                    devices.reset();
            };
        }
    };

    IndexAnswer askIndex()
    {
        IndexAnswer answer;
        MidiGuide::fetchIndex (answer.callback());
        EXPECT_EQ (answer.calls, 0); // never from inside the call
        EXPECT_TRUE (runMessageLoopUntil ([&] { return answer.calls > 0; }));
        return answer;
    }

    struct Download
    {
        int calls = 0;
        juce::File csv;
        juce::String error;
    };

    Download download (const MidiGuide::Device& device)
    {
        Download d;
        MidiGuide::downloadCsv (device, [&d] (const juce::File& csv, const juce::String& error) {
            ++d.calls;
            d.csv = csv;
            d.error = error;
        });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return d.calls > 0; }));
        return d;
    }

    MidiGuide::Device indexDevice (const char* makerSlug, const char* slug, const char* maker = "Korg", const char* name = "M1")
    {
        MidiGuide::Device d;
        d.manufacturer = maker;
        d.name = name;
        d.manufacturerSlug = makerSlug;
        d.slug = slug;
        return d;
    }

    juce::String withCrLf (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
    }

    class MidiGuideClient : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            TAVORIN_SKIP_WITHOUT_SHARED_DATA ("midi-guide");
            ASSERT_TRUE (midiGuideFolder().isDirectory());
            MidiGuide::Testing::forgetIndex();
            MidiGuide::Testing::setClock (&fakeClock);
            fakeNow = 1000;
            MidiGuide::setConnectTimeoutMs (1000);
        }

        void TearDown() override
        {
            MidiGuide::Testing::useThreadMaker (nullptr);
            MidiGuide::Testing::forgetIndex();
            MidiGuide::Testing::setClock (nullptr);
            MidiGuide::setConnectTimeoutMs (MidiGuide::defaultConnectTimeoutMs);
            MidiGuide::setApiBaseAddress (MidiGuide::defaultApiBaseAddress);
        }

        void use (const LocalHttpServer& server) { ASSERT_TRUE (MidiGuide::setApiBaseAddress (server.baseUrl())); }

        TempFolder temp;
        ScopedEnvironment tmpdir { "TMPDIR", temp.get().getFullPathName().toStdString() };
    };
}

TEST_F (MidiGuideClient, FetchesTheIndexOnceAndKeepsIt)
{
    LocalHttpServer server (database);
    use (server);

    const auto first = askIndex();
    EXPECT_TRUE (first.onMessageThread);
    ASSERT_TRUE (first.devices.has_value());
    ASSERT_EQ (first.devices->size(), std::size (served));
    for (size_t i = 0; i < std::size (served); ++i)
    {
        const auto& d = (*first.devices)[i];
        EXPECT_EQ (d.manufacturer, served[i].folder);
        EXPECT_EQ (d.name, served[i].stem);
        EXPECT_EQ (d.manufacturerSlug, served[i].makerSlug);
        EXPECT_EQ (d.slug, served[i].slug);
        EXPECT_EQ (d.parameterCount, 42);
        EXPECT_TRUE (d.csvText.isEmpty());
    }

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].target, "/v4/devices/");
    EXPECT_EQ (requests[0].header ("Accept"), "*/*");

    // Served from memory from now on, also long after.
    fakeNow = 1000 + 10 * MidiGuide::indexRetryAfterMs;
    const auto second = askIndex();
    ASSERT_TRUE (second.devices.has_value());
    EXPECT_EQ (second.devices->size(), first.devices->size());
    EXPECT_EQ (server.requestCount(), 1);

    // Ranked like any candidates.
    const auto matches = MidiGuide::findMatches (*second.devices, "K5000S", "Kawai");
    ASSERT_FALSE (matches.empty());
    EXPECT_EQ (matches[0].device.slug, "K5000S & K5000R");
    EXPECT_TRUE (matches[0].exact);
}

TEST_F (MidiGuideClient, AFailedIndexIsNotAskedForAgainWithinAMinute)
{
    std::atomic<int> status { 500 };
    LocalHttpServer server ([&] (const LocalHttpServer::Request& request) {
        return status == 200 ? database (request) : LocalHttpServer::Response::withStatus (status, "busy");
    });
    use (server);

    EXPECT_FALSE (askIndex().devices.has_value());
    EXPECT_EQ (server.requestCount(), 1);

    status = 200;
    fakeNow = 1000 + MidiGuide::indexRetryAfterMs - 1;
    EXPECT_FALSE (askIndex().devices.has_value());
    EXPECT_EQ (server.requestCount(), 1);

    fakeNow = 1000 + MidiGuide::indexRetryAfterMs;
    const auto later = askIndex();
    ASSERT_TRUE (later.devices.has_value());
    EXPECT_EQ (later.devices->size(), std::size (served));
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (MidiGuideClient, AskingAgainAtOnceTriesAgain)
{
    std::atomic<int> status { 500 };
    LocalHttpServer server ([&] (const LocalHttpServer::Request& request) {
        return status == 200 ? database (request) : LocalHttpServer::Response::withStatus (status, "busy");
    });
    use (server);
    EXPECT_FALSE (askIndex().devices.has_value());

    // The user's "Try again" within the minute asks the server.
    status = 200;
    IndexAnswer again;
    MidiGuide::fetchIndex (again.callback(), true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return again.calls > 0; }));
    ASSERT_TRUE (again.devices.has_value());
    EXPECT_EQ (again.devices->size(), std::size (served));
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (MidiGuideClient, AThreadThatCannotBeMadeEndsTheRequestWithAFailure)
{
    LocalHttpServer server (database);
    use (server);
    MidiGuide::Testing::useThreadMaker ([] (std::function<void()>) -> std::thread {
        throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));
    });

    EXPECT_FALSE (askIndex().devices.has_value());
    const auto got = download (indexDevice ("korg", "m1"));
    EXPECT_EQ (got.csv, juce::File());
    EXPECT_EQ (got.error, "Tavorin couldn't start the download: the system has no thread to spare.");
    EXPECT_EQ (server.requestCount(), 0);

    // A thread start that failed holds nothing back once threads can be made.
    MidiGuide::Testing::useThreadMaker (nullptr);
    EXPECT_TRUE (askIndex().devices.has_value());
}

TEST_F (MidiGuideClient, UnusableIndexAnswersCountAsFailures)
{
    struct Case
    {
        const char* what;
        LocalHttpServer::Response answer;
    };
    juce::String huge ("{\"manufacturers\": {}, \"padding\": \"");
    huge << juce::String::repeatedString ("x", (int) MidiGuide::maxAnswerBytes) << "\"}";

    const Case cases[] = {
        { "404", LocalHttpServer::Response::withStatus (404, "{}") },
        { "an HTML page", LocalHttpServer::Response::withStatus (200, "<!doctype html><html></html>") },
        { "no manufacturers", LocalHttpServer::Response::withStatus (200, "{\"devices\": {}}") },
        { "manufacturers of another kind", LocalHttpServer::Response::withStatus (200, "{\"manufacturers\": [1, 2]}") },
        { "no device kept", LocalHttpServer::Response::withStatus (200, "{\"manufacturers\": {\"a\": {\"devices\": {\"b\": {}}}}}") },
        { "larger than the cap", LocalHttpServer::Response::withStatus (200, huge) },
        { "no answer", LocalHttpServer::Response::hang() },
    };

    for (const auto& c : cases)
    {
        MidiGuide::Testing::forgetIndex();
        LocalHttpServer server ([&] (const LocalHttpServer::Request&) { return c.answer; });
        use (server);

        EXPECT_FALSE (askIndex().devices.has_value()) << c.what;
        EXPECT_FALSE (askIndex().devices.has_value()) << c.what;
        EXPECT_EQ (server.requestCount(), 1) << c.what;
    }
}

TEST_F (MidiGuideClient, DownloadsAListIntoAFileOfItsOwn)
{
    LocalHttpServer server (database);
    use (server);
    const auto index = askIndex();
    ASSERT_TRUE (index.devices.has_value());

    for (size_t i = 0; i < std::size (served); ++i)
    {
        const auto& device = (*index.devices)[i];
        const auto got = download (device);
        ASSERT_TRUE (got.error.isEmpty()) << got.error;
        EXPECT_EQ (got.csv.getFileName(), juce::File::createLegalFileName (device.displayName()) + ".csv");
        EXPECT_EQ (got.csv.getParentDirectory().getParentDirectory(), MidiGuide::downloadsFolder());
        EXPECT_EQ (MidiGuide::downloadsFolder(), temp.get().getChildFile ("Tavorin parameter lists"));
        EXPECT_FALSE (Parameters::SysExDeviceJson::companionFor (got.csv).exists());

        // The text as received, with CR LF line ends.
        const auto original = fileOf (served[i]).loadFileAsString();
        EXPECT_EQ (got.csv.loadFileAsString(), withCrLf (original)) << device.name;

        Parameters::SynthConfig fromDownload, fromOriginal;
        Parameters::ImportWarnings w1, w2;
        juce::String e1, e2;
        ASSERT_TRUE (Parameters::ParamsCsvImporter::parse (got.csv, fromDownload, w1, e1)) << e1;
        ASSERT_TRUE (Parameters::ParamsCsvImporter::parse (fileOf (served[i]), fromOriginal, w2, e2)) << e2;
        EXPECT_GT (fromDownload.rowCount, 0);
        EXPECT_EQ (fromDownload.rowCount, fromOriginal.rowCount);
        EXPECT_EQ (fromDownload.skippedRowCount, fromOriginal.skippedRowCount);
    }

    // Slugs are escaped in the path; parentheses stay.
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1 + std::size (served));
    EXPECT_EQ (requests[1].target, "/v4/devices/korg/ms2000/?format=csv");
    EXPECT_EQ (requests[3].target, "/v4/devices/kawai/K5000S%20%26%20K5000R/?format=csv");
    EXPECT_EQ (requests[5].target, "/v4/devices/black-corporation/deckards%20(dream)/?format=csv");
}

TEST_F (MidiGuideClient, TwoDownloadsOfOneNameKeepTheirOwnFiles)
{
    LocalHttpServer server (database);
    use (server);

    const auto device = indexDevice ("korg", "r3", "KORG", "R3");
    const auto a = download (device);
    const auto b = download (device);
    ASSERT_TRUE (a.error.isEmpty() && b.error.isEmpty());
    EXPECT_EQ (a.csv.getFileName(), b.csv.getFileName());
    EXPECT_NE (a.csv, b.csv);

    MidiGuide::deleteDownload (a.csv);
    EXPECT_FALSE (a.csv.exists());
    EXPECT_FALSE (a.csv.getParentDirectory().exists());
    EXPECT_TRUE (b.csv.existsAsFile());

    // A file that no download wrote is left alone.
    const auto own = temp / "mine.csv";
    ASSERT_TRUE (own.replaceWithText ("manufacturer,"));
    MidiGuide::deleteDownload (own);
    EXPECT_TRUE (own.existsAsFile());
}

TEST_F (MidiGuideClient, EveryFailureHasItsOwnText)
{
    auto answer = [] (int status, const juce::String& body) { return LocalHttpServer::Response::withStatus (status, body); };
    juce::MemoryBlock huge;
    huge.append ("manufacturer,device\n", 20);
    huge.setSize ((size_t) MidiGuide::maxAnswerBytes + 1, true);
    LocalHttpServer::Response tooLarge;
    tooLarge.body = huge;
    auto bytes = [] (const char* raw, size_t size) {
        LocalHttpServer::Response r;
        r.body = juce::MemoryBlock (raw, size);
        return r;
    };
    const char latin1[] = "manufacturer,device,section,parameter_name,cc_msb,nrpn_msb,usage,orientation\nKorg,M1,Main,Cr\xe8me,74,,,0-based\n";

    struct Case
    {
        const char* what;
        LocalHttpServer::Response response;
        juce::String error;
    };
    const Case cases[] = {
        { "404", answer (404, "<html>gone</html>"), "127.0.0.1 answered with error 404." },
        { "500", answer (500, "manufacturer,device\n"), "127.0.0.1 answered with error 500." },
        { "an HTML page", answer (200, "<!DOCTYPE html><html><body>Log in</body></html>"),
          "127.0.0.1 sent something that isn't a parameter list." },
        { "JSON", answer (200, "{\"detail\": \"Not found.\"}"), "127.0.0.1 sent something that isn't a parameter list." },
        { "an empty page", answer (200, ""), "127.0.0.1 sent something that isn't a parameter list." },
        { "more than 16 MiB", tooLarge, "127.0.0.1 sent something that isn't a parameter list." },
        { "only a byte-order mark", bytes ("\xef\xbb\xbf", 3), "127.0.0.1 sent something that isn't a parameter list." },
        { "a list in Latin-1", bytes (latin1, sizeof (latin1) - 1), "127.0.0.1 sent something that isn't a parameter list." },
        { "no answer in time", LocalHttpServer::Response::hang(), "Couldn't reach 127.0.0.1." },
        { "closed at once", { 200, {}, {}, {}, LocalHttpServer::Response::Action::closeAtOnce }, "Couldn't reach 127.0.0.1." },
    };

    for (const auto& c : cases)
    {
        LocalHttpServer server ([&] (const LocalHttpServer::Request&) { return c.response; });
        use (server);
        const auto got = download (indexDevice ("korg", "m1"));
        EXPECT_EQ (got.error, c.error) << c.what;
        EXPECT_EQ (got.csv, juce::File()) << c.what;
        EXPECT_EQ (MidiGuide::downloadsFolder().findChildFiles (juce::File::findFiles, true).size(), 0) << c.what;
    }

    // A port nobody listens on.
    int port = 0;
    {
        LocalHttpServer gone;
        port = gone.port();
    }
    ASSERT_TRUE (MidiGuide::setApiBaseAddress ("http://127.0.0.1:" + juce::String (port)));
    const auto closed = download (indexDevice ("korg", "m1"));
    EXPECT_EQ (closed.error, "Couldn't reach 127.0.0.1.");
    EXPECT_EQ (closed.csv, juce::File());
}

TEST_F (MidiGuideClient, WritesABuiltInListWithoutARequest)
{
    LocalHttpServer server (database);
    use (server);

    MidiGuide::Device builtIn;
    builtIn.manufacturer = "Roland";
    builtIn.name = "JD-Xi";
    builtIn.csvText = "manufacturer,device,section\nRoland,JD-Xi,Common\n";
    builtIn.deviceJson = "{\n  \"sysex\": {}\n}\n";

    const auto got = download (builtIn);
    ASSERT_TRUE (got.error.isEmpty()) << got.error;
    EXPECT_EQ (server.requestCount(), 0);
    EXPECT_EQ (got.csv.getFileName(), "Roland JD-Xi.csv");
    EXPECT_EQ (got.csv.loadFileAsString(), "manufacturer,device,section\r\nRoland,JD-Xi,Common\r\n");
    const auto companion = Parameters::SysExDeviceJson::companionFor (got.csv);
    EXPECT_EQ (companion.getFileName(), "Roland JD-Xi.device.json");
    EXPECT_EQ (companion.loadFileAsString(), "{\r\n  \"sysex\": {}\r\n}\r\n");

    MidiGuide::deleteDownload (got.csv);
    EXPECT_FALSE (companion.exists());
    EXPECT_FALSE (got.csv.getParentDirectory().exists());

    // A built-in text that is no list is refused like a download.
    builtIn.csvText = "<html>";
    EXPECT_EQ (download (builtIn).error, "127.0.0.1 sent something that isn't a parameter list.");
}

TEST_F (MidiGuideClient, ReportsAFailedWrite)
{
    // Something that is not a folder stands where the downloads go.
    ASSERT_TRUE (MidiGuide::downloadsFolder().replaceWithText ("in the way"));

    MidiGuide::Device builtIn;
    builtIn.manufacturer = "Korg";
    builtIn.name = "M1";
    builtIn.csvText = "manufacturer,device\nKorg,M1\n";
    const auto got = download (builtIn);
    EXPECT_EQ (got.error, "Couldn't save the parameter list.");
    EXPECT_EQ (got.csv, juce::File());
}

TEST (MidiGuideSettings, TakesHttpsOrTheLoopbackOnly)
{
    const auto saved = MidiGuide::apiBaseAddress();
    EXPECT_EQ (juce::String (MidiGuide::defaultApiBaseAddress), "https://midi.guide");

    EXPECT_TRUE (MidiGuide::setApiBaseAddress ("https://db.example.org/"));
    EXPECT_EQ (MidiGuide::apiBaseAddress(), "https://db.example.org");
    EXPECT_EQ (MidiGuide::apiHost(), "db.example.org");

    EXPECT_FALSE (MidiGuide::setApiBaseAddress ("http://db.example.org"));
    EXPECT_FALSE (MidiGuide::setApiBaseAddress ("ftp://127.0.0.1"));
    EXPECT_FALSE (MidiGuide::setApiBaseAddress ("https://user@db.example.org"));
    EXPECT_FALSE (MidiGuide::setApiBaseAddress (""));
    EXPECT_EQ (MidiGuide::apiBaseAddress(), "https://db.example.org");

    EXPECT_TRUE (MidiGuide::setApiBaseAddress ("http://127.0.0.1:8080"));
    EXPECT_EQ (MidiGuide::apiHost(), "127.0.0.1");
    MidiGuide::setApiBaseAddress (saved);
}

// The index's store and failure time, shared by the fetch threads.
class MidiGuideClientThreads : public MidiGuideClient
{
};

TEST_F (MidiGuideClientThreads, TwoFetchesAtOnceEachStoreTheirResult)
{
    std::atomic<bool> release { false };
    std::atomic<int> waiting { 0 };
    LocalHttpServer server ([&] (const LocalHttpServer::Request& request) {
        ++waiting;
        while (! release.load())
            std::this_thread::yield();
        return database (request);
    });
    use (server);

    IndexAnswer first, second;
    MidiGuide::fetchIndex (first.callback());
    MidiGuide::fetchIndex (second.callback());
    // Both requests are in flight before either is answered.
    const bool bothAsked = runMessageLoopUntil ([&] { return waiting.load() >= 2; }, 20000);
    release = true;
    ASSERT_TRUE (bothAsked);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return first.calls > 0 && second.calls > 0; }));
    ASSERT_TRUE (first.devices.has_value() && second.devices.has_value());
    EXPECT_EQ (first.devices->size(), std::size (served));
    EXPECT_EQ (second.devices->size(), std::size (served));

    // The kept index answers the next request without asking.
    EXPECT_TRUE (askIndex().devices.has_value());
    EXPECT_EQ (server.requestCount(), 2);
}

TEST_F (MidiGuideClientThreads, EndingTheProcessCancelsARequestThatHangs)
{
    LocalHttpServer server ([] (const LocalHttpServer::Request&) { return LocalHttpServer::Response::hang(); });
    use (server);
    MidiGuide::setConnectTimeoutMs (MidiGuide::defaultConnectTimeoutMs);

    Download d;
    MidiGuide::downloadCsv (indexDevice ("korg", "m1"), [&d] (const juce::File& csv, const juce::String& error) {
        ++d.calls;
        d.csv = csv;
        d.error = error;
    });
    ASSERT_TRUE (server.waitForRequests (1, 20000));

    // Well inside the connection time-out: the open connection is cancelled.
    const auto started = juce::Time::getMillisecondCounter();
    MidiGuide::Testing::stopRequests();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) MidiGuide::defaultConnectTimeoutMs / 2);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return d.calls > 0; }));
    EXPECT_EQ (d.error, "Couldn't reach 127.0.0.1.");
    EXPECT_EQ (d.csv, juce::File());
}
