#include "Overbridge.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <sys/socket.h>

namespace Fetch::Overbridge
{
namespace
{
    constexpr uint32_t helloType = 1;
    constexpr uint32_t helloValue = 5;
    constexpr uint32_t listRequestType = 4;
    constexpr uint32_t listType = 5;
    constexpr uint32_t portRequestType = 7;
    constexpr uint32_t portReplyType = 8;
    constexpr size_t keyBytes = 12;
    constexpr size_t portReplyBytes = 16;
    constexpr size_t confirmationBytes = 30;
    constexpr int readChunkBytes = 4096;
    constexpr int32_t lowestPort = 3;
    constexpr int32_t highestPort = 65535;

    std::mutex& settingsLock()
    {
        static std::mutex m;
        return m;
    }

    Service& settingsValue()
    {
        static Service s;
        return s;
    }

    // Held by a load from its first connection until its outcome is known.
    std::mutex& order()
    {
        static std::mutex m;
        return m;
    }

    uint32_t readLE32 (const Bytes& bytes, size_t at)
    {
        return (uint32_t) bytes[at] | ((uint32_t) bytes[at + 1] << 8) | ((uint32_t) bytes[at + 2] << 16)
               | ((uint32_t) bytes[at + 3] << 24);
    }

    void putBE16 (Bytes& bytes, uint32_t value)
    {
        bytes.push_back ((uint8_t) (value >> 8));
        bytes.push_back ((uint8_t) value);
    }

    bool stopped (const std::atomic<bool>* stop) { return stop != nullptr && stop->load(); }

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // Sends every byte without raising SIGPIPE on a connection the peer closed.
    bool sendAll (juce::StreamingSocket& socket, const Bytes& bytes, const Service& settings)
    {
        const auto deadline = nowMs() + settings.connectTimeoutMs;
        size_t sent = 0;
        while (sent < bytes.size())
        {
            const auto n = ::send (socket.getRawSocketHandle(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0)
            {
                sent += (size_t) n;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) && nowMs() < deadline)
            {
                socket.waitUntilReady (false, settings.pollMs);
                continue;
            }
            return false;
        }
        return true;
    }

    enum class WaitEnd { found, deadline, closed };

    // Reads frames of one magic into the connection's buffer until onFrame
    // accepts one, the deadline passes, or the connection ends.
    WaitEnd readFrames (juce::StreamingSocket& socket, Bytes& buffer, const Magic& magic, double deadlineMs,
                        const Service& settings, const std::atomic<bool>* stop,
                        const std::function<bool (const Bytes&)>& onFrame)
    {
        uint8_t chunk[readChunkBytes];
        for (;;)
        {
            bool found = false;
            for (auto& body : takeFrames (buffer, magic))
                found = onFrame (body) || found;
            if (found)
                return WaitEnd::found;

            if (stopped (stop))
                return WaitEnd::closed;
            const auto left = deadlineMs - nowMs();
            if (left <= 0)
                return WaitEnd::deadline;

            const int waitMs = juce::jlimit (1, juce::jmax (1, settings.pollMs), (int) std::ceil (left));
            const int ready = socket.waitUntilReady (true, waitMs);
            if (ready < 0)
                return WaitEnd::closed;
            if (ready == 0)
                continue;

            const int n = socket.read (chunk, readChunkBytes, false);
            if (n <= 0)
                return WaitEnd::closed;
            buffer.insert (buffer.end(), chunk, chunk + n);
        }
    }

    bool connectTo (juce::StreamingSocket& socket, const Service& settings, int32_t port)
    {
        return port > 0 && port <= highestPort && socket.connect (settings.host, port, settings.connectTimeoutMs);
    }

    juce::String noServiceOutcome() { return "Overbridge Engine isn't running, or no Elektron is in Overbridge mode"; }
}

Service service()
{
    std::lock_guard<std::mutex> hold (settingsLock());
    return settingsValue();
}

void setService (Service settings)
{
    std::lock_guard<std::mutex> hold (settingsLock());
    settingsValue() = std::move (settings);
}

void putLE32 (Bytes& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back ((uint8_t) (value >> shift));
}

void putBE32 (Bytes& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back ((uint8_t) (value >> shift));
}

Bytes directoryFrame (uint32_t type, const Bytes& payload)
{
    Bytes frame (kDirMagic.begin(), kDirMagic.end());
    putLE32 (frame, (uint32_t) (4 + payload.size()));
    putLE32 (frame, type);
    frame.insert (frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes messageFrame (const Bytes& body)
{
    Bytes frame (kMsgMagic.begin(), kMsgMagic.end());
    putLE32 (frame, (uint32_t) body.size());
    frame.insert (frame.end(), body.begin(), body.end());
    return frame;
}

Bytes loadMessageBody (uint32_t soundId, int32_t track, uint8_t loadType)
{
    Bytes payload;
    putBE32 (payload, soundId);
    putBE32 (payload, (uint32_t) track);
    uint32_t sum = 0;
    for (auto b : payload)
        sum += b;

    Bytes body { 0xE1, 0x02 };
    putBE32 (body, 1);
    putBE32 (body, 0xFFFFFFFFu);
    putBE32 (body, 0);
    body.push_back ('C');
    body.push_back (loadType);
    body.push_back (0);
    body.push_back (0);
    putBE32 (body, (uint32_t) payload.size());
    putBE16 (body, (uint32_t) payload.size());
    putBE16 (body, sum & 0xFFFF);
    body.push_back (0);
    body.push_back (0);
    body.insert (body.end(), payload.begin(), payload.end());
    return body;
}

std::vector<Bytes> takeFrames (Bytes& buffer, const Magic& magic)
{
    std::vector<Bytes> bodies;
    size_t at = 0;
    while (buffer.size() - at >= 8)
    {
        const auto length = readLE32 (buffer, at + 4);
        if (! std::equal (magic.begin(), magic.end(), buffer.begin() + (std::ptrdiff_t) at) || length > maxFrameBodyBytes)
        {
            buffer.clear();
            return bodies;
        }
        if (buffer.size() - at - 8 < length)
            break;
        const auto start = buffer.begin() + (std::ptrdiff_t) (at + 8);
        bodies.emplace_back (start, start + (std::ptrdiff_t) length);
        at += 8 + length;
    }
    buffer.erase (buffer.begin(), buffer.begin() + (std::ptrdiff_t) at);
    return bodies;
}

bool parseDeviceList (const Bytes& body, std::vector<Device>& devices)
{
    devices.clear();
    if (body.size() < 8 || readLE32 (body, 0) != listType)
        return false;

    const auto count = readLE32 (body, 4);
    size_t at = 8;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (body.size() - at < keyBytes + 8)
            return false;
        Device device;
        device.key.assign (body.begin() + (std::ptrdiff_t) at, body.begin() + (std::ptrdiff_t) (at + keyBytes));
        device.id = (int32_t) readLE32 (body, at + keyBytes);
        const auto nameBytes = readLE32 (body, at + keyBytes + 4);
        at += keyBytes + 8;
        if (nameBytes > (uint32_t) maxNameBytes || body.size() - at < nameBytes + 2)
            return false;
        if (nameBytes > 0 && body[at] != 0)
            device.name = juce::String::fromUTF8 (reinterpret_cast<const char*> (body.data() + at), (int) nameBytes);
        at += nameBytes + 2;
        devices.push_back (std::move (device));
    }
    return true;
}

std::optional<int32_t> portReply (const Bytes& body)
{
    if (body.size() < 4 || readLE32 (body, 0) != portReplyType)
        return std::nullopt;
    if (body.size() < portReplyBytes)
        return 0;

    const auto usable = [] (uint32_t p) { return p >= (uint32_t) lowestPort && p <= (uint32_t) highestPort; };
    const auto a = readLE32 (body, 4);
    const auto b = readLE32 (body, 8);
    if (usable (a))
        return (int32_t) a;
    if (usable (b))
        return (int32_t) b - 2;
    return 0;
}

bool isConfirmation (const Bytes& body, int32_t track)
{
    return body.size() >= confirmationBytes && body[14] == 0x30 && body[15] == 0x04
           && (int32_t) (((uint32_t) body[28] << 8) | body[29]) == track;
}

std::vector<Device> listDevices (const Service& settings, const std::atomic<bool>* stop)
{
    juce::StreamingSocket socket;
    if (! connectTo (socket, settings, settings.directoryPort))
        return {};

    Bytes hello;
    putLE32 (hello, helloValue);
    if (! sendAll (socket, directoryFrame (helloType, hello), settings)
        || ! sendAll (socket, directoryFrame (listRequestType, {}), settings))
        return {};

    Bytes buffer;
    std::vector<Device> devices;
    readFrames (socket, buffer, kDirMagic, nowMs() + settings.listTimeoutMs, settings, stop,
                [&devices] (const Bytes& body)
                {
                    std::vector<Device> parsed;
                    if (! devices.empty() || ! parseDeviceList (body, parsed))
                        return false;
                    devices = std::move (parsed);
                    return true;
                });

    for (auto& device : devices)
    {
        if (stopped (stop) || ! sendAll (socket, directoryFrame (portRequestType, device.key), settings))
            break;
        const auto end = readFrames (socket, buffer, kDirMagic, nowMs() + settings.portTimeoutMs, settings, stop,
                                     [&device] (const Bytes& body)
                                     {
                                         const auto port = portReply (body);
                                         if (port)
                                             device.port = *port;
                                         return port.has_value();
                                     });
        // A closed connection ends this instrument's wait; the next one asks again.
        juce::ignoreUnused (end);
    }

    std::vector<Device> withPorts;
    for (auto& device : devices)
        if (device.port > 0)
            withPorts.push_back (std::move (device));
    return withPorts;
}

juce::String load (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style,
                   const Service& settings, const std::atomic<bool>* stop)
{
    std::lock_guard<std::mutex> hold (order());

    const auto devices = listDevices (settings, stop);
    if (devices.empty())
        return noServiceOutcome();

    const Device* chosen = nullptr;
    for (auto& candidate : devices)
        if (candidate.name.equalsIgnoreCase (device))
            chosen = &candidate;
    if (chosen == nullptr)
        return device + " isn't connected in Overbridge";

    juce::StreamingSocket socket;
    if (stopped (stop) || ! connectTo (socket, settings, chosen->port))
        return "couldn't reach " + device + " in Overbridge";

    if (! sendAll (socket, messageFrame (loadMessageBody (soundId, track, style.loadType)), settings))
        return "couldn't send to " + device;

    if (! style.confirms)
    {
        juce::Thread::sleep (settings.unconfirmedSettleMs);
        return {};
    }

    Bytes buffer;
    const auto end = readFrames (socket, buffer, kMsgMagic, nowMs() + settings.confirmTimeoutMs, settings, stop,
                                 [track] (const Bytes& body) { return isConfirmation (body, track); });
    if (end == WaitEnd::found)
        return {};
    return device + " didn't confirm the load (is Elektron's app or plug-in for it open?)";
}

juce::String replacedOutcome (const juce::String& device)
{
    return "a newer load to " + device + " replaced this one before it started";
}

LoadQueue::LoadQueue()
{
    // The process's queue goes with the statics; what its worker uses must
    // be made first so that it is destroyed after the queue.
    order();
    settingsLock();
    settingsValue();
}

LoadQueue::~LoadQueue()
{
    {
        std::lock_guard<std::mutex> hold (lock);
        stopping = true;
        waiting.reset();
    }
    if (worker.joinable())
        worker.join();
}

void LoadQueue::submit (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style, Done done)
{
    std::optional<Request> replaced;
    {
        std::lock_guard<std::mutex> hold (lock);
        if (stopping)
            return;

        replaced = std::move (waiting);
        waiting = Request { device, soundId, track, style, std::move (done) };

        if (! running)
        {
            // The previous worker cleared running as its last step under the
            // lock, so this join returns at once.
            if (worker.joinable())
                worker.join();
            running = true;
            worker = std::thread ([this] { run(); });
        }
    }

    if (replaced && replaced->done)
        juce::MessageManager::callAsync ([d = std::move (replaced->done), text = replacedOutcome (replaced->device)] { d (text); });
}

bool LoadQueue::idle() const
{
    std::lock_guard<std::mutex> hold (lock);
    return ! running && ! waiting;
}

void LoadQueue::run()
{
    for (;;)
    {
        Request request;
        {
            std::lock_guard<std::mutex> hold (lock);
            if (stopping || ! waiting)
            {
                running = false;
                return;
            }
            request = std::move (*waiting);
            waiting.reset();
        }

        auto outcome = load (request.device, request.soundId, request.track, request.style, service(), &stopping);

        // The order lock is released by now; a stopped queue's owner is going away.
        if (request.done && ! stopping)
            juce::MessageManager::callAsync ([d = std::move (request.done), outcome] { d (outcome); });
    }
}

LoadQueue& LoadQueue::shared()
{
    static LoadQueue queue;
    return queue;
}

void loadSoundAsync (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style, Done done)
{
    LoadQueue::shared().submit (device, soundId, track, style, std::move (done));
}
}
