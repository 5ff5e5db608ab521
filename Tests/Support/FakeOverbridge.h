// A local stand-in for the Overbridge service: the directory and instrument
// listeners on ephemeral ports of 127.0.0.1, the frames they exchange, and the
// short waits of tests.
#pragma once

#include "Fetch/Overbridge.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace Tavorin::Testing::FakeOverbridge
{
using namespace Fetch::Overbridge;

inline constexpr int serverPollMs = 10;

inline Bytes concat (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}

inline Bytes le32 (uint32_t v)
{
    Bytes b;
    putLE32 (b, v);
    return b;
}

inline Bytes keyFor (int n) { return Bytes (12, (uint8_t) (0x10 + n)); }

// One instrument list body with its entries as the directory sends them.
inline Bytes listBody (const std::vector<std::pair<juce::String, Bytes>>& entries)
{
    Bytes body = concat ({ le32 (5), le32 ((uint32_t) entries.size()) });
    int id = 100;
    for (auto& [name, key] : entries)
    {
        const auto* utf8 = name.toRawUTF8();
        const auto length = (uint32_t) name.getNumBytesAsUTF8();
        body = concat ({ body, key, le32 ((uint32_t) id++), le32 (length), Bytes (utf8, utf8 + length), Bytes { 0xAA, 0xBB } });
    }
    return body;
}

inline void sendRaw (juce::StreamingSocket& socket, const Bytes& bytes)
{
    if (! bytes.empty())
        ::send (socket.getRawSocketHandle(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// A listener on an ephemeral port of 127.0.0.1 that serves one connection at a
// time on its own thread until stopped. The handler gets every chunk received
// and the buffer so far; it may answer on the socket.
class FakeListener
{
public:
    using Handler = std::function<void (juce::StreamingSocket&, Bytes& received)>;

    explicit FakeListener (Handler h) : handler (std::move (h))
    {
        listener.createListener (0, "127.0.0.1");
        port = listener.getBoundPort();
        thread = std::thread ([this] { serve(); });
    }

    ~FakeListener()
    {
        stop = true;
        thread.join();
    }

    int port = 0;

    std::vector<Bytes> connections() const
    {
        std::lock_guard<std::mutex> hold (lock);
        return received;
    }

private:
    void serve()
    {
        while (! stop)
        {
            if (listener.waitUntilReady (true, serverPollMs) <= 0)
                continue;
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            {
                std::lock_guard<std::mutex> hold (lock);
                received.emplace_back();
            }
            Bytes buffer;
            uint8_t chunk[4096];
            while (! stop)
            {
                const int ready = client->waitUntilReady (true, serverPollMs);
                if (ready < 0)
                    break;
                if (ready == 0)
                    continue;
                const int n = client->read (chunk, sizeof (chunk), false);
                if (n <= 0)
                    break;
                buffer.insert (buffer.end(), chunk, chunk + n);
                {
                    std::lock_guard<std::mutex> hold (lock);
                    received.back().insert (received.back().end(), chunk, chunk + n);
                }
                handler (*client, buffer);
            }
        }
    }

    Handler handler;
    juce::StreamingSocket listener;
    std::atomic<bool> stop { false };
    mutable std::mutex lock;
    std::vector<Bytes> received;
    std::thread thread;
};

// An instrument port: answers each load with a confirmation (for the track it
// names, another track, or not at all), optionally after a delay.
struct FakeInstrument
{
    enum class Answer { confirm, confirmOtherTrack, silent };

    explicit FakeInstrument (Answer a = Answer::confirm, int delayMs = 0)
        : answer (a), confirmDelayMs (delayMs),
          listener ([this] (juce::StreamingSocket& socket, Bytes& buffer) { onData (socket, buffer); })
    {
    }

    void onData (juce::StreamingSocket& socket, Bytes& buffer)
    {
        for (auto& body : takeFrames (buffer, kMsgMagic))
        {
            if (body.size() != 36 || answer == Answer::silent)
                continue;
            loads.fetch_add (1);
            juce::Thread::sleep (confirmDelayMs);
            const int track = (body[34] << 8 | body[35]) + (answer == Answer::confirmOtherTrack ? 1 : 0);
            Bytes reply (30, 0);
            reply[14] = 0x30;
            reply[15] = 0x04;
            reply[28] = (uint8_t) (track >> 8);
            reply[29] = (uint8_t) track;
            sendRaw (socket, messageFrame (reply));
        }
    }

    Answer answer;
    int confirmDelayMs;
    std::atomic<int> loads { 0 };
    FakeListener listener;
};

// The directory: answers the list request with a list body and each port
// request with a type-8 reply of the values given for that key.
struct FakeDirectory
{
    struct Entry
    {
        juce::String name;
        Bytes key;
        uint32_t a = 0;
        uint32_t b = 0;
    };

    enum class Mode { answer, silent, listThenOtherFrame };

    explicit FakeDirectory (std::vector<Entry> e, Mode m = Mode::answer)
        : entries (std::move (e)), mode (m),
          listener ([this] (juce::StreamingSocket& socket, Bytes& buffer) { onData (socket, buffer); })
    {
    }

    void onData (juce::StreamingSocket& socket, Bytes& buffer)
    {
        for (auto& body : takeFrames (buffer, kDirMagic))
        {
            if (mode == Mode::silent || body.size() < 4)
                continue;
            const auto type = body[0];
            if (type == 4)
            {
                std::vector<std::pair<juce::String, Bytes>> list;
                for (auto& e : entries)
                    list.push_back ({ e.name, e.key });
                const auto body5 = listBody (list);
                auto frame = directoryFrame (5, Bytes (body5.begin() + 4, body5.end()));
                if (mode == Mode::listThenOtherFrame)
                    frame = concat ({ frame, directoryFrame (9, { 1, 2, 3 }) });
                sendRaw (socket, frame);
            }
            else if (type == 7)
            {
                const Bytes key (body.begin() + 4, body.end());
                for (auto& e : entries)
                    if (e.key == key)
                        sendRaw (socket, directoryFrame (8, concat ({ le32 (e.a), le32 (e.b), le32 (0) })));
            }
        }
    }

    std::vector<Entry> entries;
    Mode mode;
    FakeListener listener;
};

// Short waits so the tests of time-outs stay quick; the service's port is the fake's.
inline Fetch::Overbridge::Service testService (int directoryPort)
{
    Fetch::Overbridge::Service s;
    s.directoryPort = directoryPort;
    s.connectTimeoutMs = 500;
    s.listTimeoutMs = 400;
    s.portTimeoutMs = 300;
    s.confirmTimeoutMs = 400;
    s.pollMs = 20;
    s.unconfirmedSettleMs = 50;
    return s;
}

// A port on which nobody listens.
inline int closedPort()
{
    juce::StreamingSocket s;
    s.createListener (0, "127.0.0.1");
    const int port = s.getBoundPort();
    s.close();
    return port;
}

inline const juce::String noService = "Overbridge Engine isn't running, or no Elektron is in Overbridge mode";

struct ScopedService
{
    explicit ScopedService (Fetch::Overbridge::Service s) : previous (service()) { setService (std::move (s)); }
    ~ScopedService() { setService (previous); }
    Fetch::Overbridge::Service previous;
};
}
