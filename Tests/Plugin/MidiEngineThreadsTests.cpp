// The engine shared by a simulated audio thread and the threads that feed it.
#include "Plugin/MidiEngine.h"
#include "Plugin/PluginProcessor.h"
#include "Support/MidiCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    constexpr int messagesPerProducer = 3000;
    constexpr int blockSize = 64;
}

TEST (MidiEngineThreads, EveryQueuedMessageReachesTheAudioThreadOnceAndInOrder)
{
    MidiEngine engine;
    std::atomic<int> producersDone { 0 };

    auto producer = [&] (int channel)
    {
        const uint8_t header[] = { 0xF0, 0x7D, (uint8_t) channel };

        for (int i = 0; i < messagesPerProducer; ++i)
        {
            // Alternate short and heap-held messages.
            if (i % 2 == 0)
                engine.queue (juce::MidiMessage::controllerEvent (channel, (i >> 7) & 0x7F, i & 0x7F));
            else
            {
                std::vector<uint8_t> bytes (std::begin (header), std::end (header));
                bytes.insert (bytes.end(), { (uint8_t) ((i >> 7) & 0x7F), (uint8_t) (i & 0x7F), 0, 0, 0, 0, 0xF7 });
                engine.queue (juce::MidiMessage (bytes.data(), (int) bytes.size()));
            }
        }

        ++producersDone;
    };

    std::vector<int> nextIndex (3, 0);
    bool inOrder = true;
    auto audio = [&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (;;)
        {
            const bool finished = producersDone.load() == 2;
            midi.clear();
            engine.writeBlock (midi, blockSize);

            for (const auto metadata : midi)
            {
                const auto* d = metadata.data;
                int channel, index;
                if (d[0] == 0xF0) { channel = d[2]; index = (d[3] << 7) | d[4]; }
                else              { channel = (d[0] & 0x0F) + 1; index = (d[1] << 7) | d[2]; }
                inOrder = inOrder && index == nextIndex[(size_t) channel];
                nextIndex[(size_t) channel] = index + 1;
            }

            if (finished && midi.isEmpty())
                return;
        }
    };

    std::thread audioThread (audio);
    std::thread first (producer, 1), second (producer, 2);
    first.join();
    second.join();
    audioThread.join();

    EXPECT_TRUE (inOrder);
    EXPECT_EQ (nextIndex[1], messagesPerProducer);
    EXPECT_EQ (nextIndex[2], messagesPerProducer);
}

TEST (MidiEngineThreads, RequestsAndSettingsFromTheMessageThreadWhileBlocksRun)
{
    MidiEngine engine;
    std::atomic<bool> stop { false };
    std::atomic<int> banksSeen { 0 };

    std::thread audioThread ([&]
    {
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        while (! stop.load())
        {
            midi.clear();
            engine.writeBlock (midi, blockSize);

            for (const auto metadata : midi)
                if ((metadata.data[0] & 0xF0) == 0xB0 && metadata.data[1] == 0)
                    ++banksSeen;
        }
    });

    for (int i = 0; i < 500; ++i)
    {
        engine.requestPreset (i & 0x7F, 0, i & 0x7F);
        engine.setChannel (1 + i % 16);
        engine.setProgramChangeDelayMs (i % 5);
        if (i % 7 == 0)
            engine.requestResend();
        if (i % 50 == 0)
            engine.prepare (i % 100 == 0 ? 44100.0 : 48000.0);
        std::this_thread::yield();
    }

    // The last request is taken by a later block.
    while (true)
    {
        {
            Tavorin::ScopedPiLock lock (engine.mutex);
            if (! engine.pendingPreset.valid)
                break;
        }
        std::this_thread::yield();
    }

    stop = true;
    audioThread.join();
    EXPECT_GE (banksSeen.load(), 1);
}

TEST (MidiEngineThreads, TheLockIsRecursiveAndSharedAcrossThreads)
{
    Tavorin::RecursivePiMutex mutex;
    int counter = 0;

    auto work = [&]
    {
        for (int i = 0; i < 10000; ++i)
        {
            Tavorin::ScopedPiLock outer (mutex);
            Tavorin::ScopedPiLock inner (mutex);
            ++counter;
        }
    };

    std::thread a (work), b (work);
    a.join();
    b.join();
    EXPECT_EQ (counter, 20000);
    EXPECT_TRUE (mutex.try_lock());
    EXPECT_TRUE (mutex.try_lock());
    mutex.unlock();
    mutex.unlock();
}

TEST (PluginProcessorThreads, HooksRaisedFromOtherThreadsAllArriveOnTheMessageThread)
{
    TavorinAudioProcessor processor;
    std::atomic<int> offThread { 0 };
    int dirtyCalls = 0;
    processor.onDirtyChanged = [&]
    {
        ++dirtyCalls;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offThread;
    };

    std::atomic<bool> stop { false };
    std::thread raiser ([&]
    {
        while (! stop.load())
        {
            processor.raiseHook (TavorinAudioProcessor::Hook::dirtyChanged);
            std::this_thread::yield();
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (dirtyCalls < 3 && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    stop = true;
    raiser.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_GE (dirtyCalls, 3);
    EXPECT_EQ (offThread.load(), 0);
}

TEST (PluginProcessorThreads, QueueFromHostThreadsWhileTheAudioThreadRuns)
{
    TavorinAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);
    std::atomic<bool> stop { false };
    std::atomic<int> written { 0 };

    std::thread audioThread ([&]
    {
        juce::AudioBuffer<float> audio (0, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        for (;;)
        {
            // Read before the block: an empty block after the host finished
            // means the queue is drained.
            const bool hostFinished = stop.load();
            midi.clear();
            processor.processBlock (audio, midi);
            written += midi.getNumEvents();
            if (hostFinished && midi.isEmpty())
                break;
        }
    });

    std::thread host ([&]
    {
        for (int i = 0; i < 2000; ++i)
            processor.sendToEngine (juce::MidiMessage::controllerEvent (1, 1, i & 0x7F));
    });

    host.join();
    stop = true;
    audioThread.join();
    EXPECT_EQ (written.load(), 2000);
}
