// The client of the local Overbridge service: asks its directory which Elektron
// instruments are connected and on which port each listens, then sends one
// load message to the chosen instrument's port, optionally waiting for its
// confirmation. Loads run one at a time per process on a worker thread.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Fetch::Overbridge
{
    using Bytes = std::vector<uint8_t>;
    using Magic = std::array<uint8_t, 4>;

    inline constexpr Magic kDirMagic { 0xB1, 0x68, 0xDE, 0x3A };   // directory connection
    inline constexpr Magic kMsgMagic { 0x79, 0xA3, 0x71, 0x36 };   // instrument connection
    inline constexpr uint32_t maxFrameBodyBytes = 1u << 24;
    inline constexpr int32_t maxNameBytes = 256;

    // One entry of the directory's instrument list.
    struct Device
    {
        juce::String name;
        int32_t id = 0;      // carried along, not used
        Bytes key;           // 12 bytes; names the instrument in the port request
        int32_t port = 0;    // 0 until the port request answered
    };

    struct LoadStyle
    {
        uint8_t loadType = 39;
        bool confirms = true;   // wait for the instrument to confirm the load
    };

    // Where the service listens and how long each step may take. A setting so
    // that tests can run their own service on a free port with short waits.
    struct Service
    {
        juce::String host = "127.0.0.1";
        int32_t directoryPort = 46000;
        int32_t connectTimeoutMs = 500;
        int32_t listTimeoutMs = 1500;
        int32_t portTimeoutMs = 500;      // per listed instrument
        int32_t confirmTimeoutMs = 1500;
        int32_t pollMs = 100;             // longest single wait for incoming data
        int32_t unconfirmedSettleMs = 100;
    };

    // The process-wide setting every load reads when it starts.
    Service service();
    void setService (Service settings);

    void putLE32 (Bytes& bytes, uint32_t value);
    void putBE32 (Bytes& bytes, uint32_t value);

    // kDirMagic, LE32 (4 + payload size), LE32 type, payload.
    Bytes directoryFrame (uint32_t type, const Bytes& payload);
    // kMsgMagic, LE32 body size, body.
    Bytes messageFrame (const Bytes& body);
    // The 36-byte body that loads a sound onto a track.
    Bytes loadMessageBody (uint32_t soundId, int32_t track, uint8_t loadType);

    // Takes every complete frame of that magic off the front of the buffer and
    // returns their bodies in order; a wrong magic or an oversized length drops
    // everything buffered.
    std::vector<Bytes> takeFrames (Bytes& buffer, const Magic& magic);

    // Reads an instrument list body (type 5); false when it is not one or an
    // entry does not fit, with the entries read before the fault kept.
    bool parseDeviceList (const Bytes& body, std::vector<Device>& devices);

    // The port a type-8 body gives: A when usable, else B - 2, else 0;
    // nothing when the body is not a type-8 reply of at least 4 bytes.
    std::optional<int32_t> portReply (const Bytes& body);

    // True for the instrument's confirmation of a load onto this track.
    bool isConfirmation (const Bytes& body, int32_t track);

    // The directory exchange: every listed instrument that reported a port,
    // in list order. Empty when the service cannot be reached or says nothing.
    std::vector<Device> listDevices (const Service& settings, const std::atomic<bool>* stop = nullptr);

    // One whole load on the calling thread, holding the process-wide order
    // lock for the exchange. Empty when the sound was loaded, else a sentence
    // for the log naming the device as given. A set stop flag ends it early.
    juce::String load (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style,
                       const Service& settings, const std::atomic<bool>* stop = nullptr);

    using Done = std::function<void (const juce::String& outcome)>;

    // Runs loads on a worker thread of its own, one at a time. A load that is
    // still waiting when a newer one arrives is replaced (its done hears that);
    // the destructor drops a waiting load, ends a running one early without
    // posting, and waits for the worker, so no load outlives its owner.
    class LoadQueue
    {
    public:
        LoadQueue();
        ~LoadQueue();

        LoadQueue (const LoadQueue&) = delete;
        LoadQueue& operator= (const LoadQueue&) = delete;

        // Any thread. done (may be empty) is posted to the message thread.
        void submit (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style, Done done);

        // True when no load runs or waits.
        bool idle() const;

        // The queue of the process, torn down with the process's statics (or
        // when the plug-in's library is unloaded).
        static LoadQueue& shared();

    private:
        struct Request
        {
            juce::String device;
            uint32_t soundId = 0;
            int32_t track = 0;
            LoadStyle style;
            Done done;
        };

        void run();

        mutable std::mutex lock;
        std::optional<Request> waiting;
        bool running = false;
        std::atomic<bool> stopping { false };
        std::thread worker;
    };

    // Starts the load on the process's queue and returns at once; done, when
    // set, receives the outcome on the message thread and must not refer to
    // objects that can be gone by then.
    void loadSoundAsync (const juce::String& device, uint32_t soundId, int32_t track, LoadStyle style, Done done);

    // The outcome a replaced load's done receives.
    juce::String replacedOutcome (const juce::String& device);
}
