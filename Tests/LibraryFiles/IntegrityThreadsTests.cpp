#include "LibraryFiles/Integrity.h"
#include "LibraryFiles/JsonWriter.h"
#include "LibraryFiles/SynthPackFile.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Tavorin;

namespace
{
// Large enough that its canonical text is hashed on a thread of its own.
Synthesizer packOf (const juce::String& id, int presets)
{
    Synthesizer synth ("Threads", "Maker");
    synth.id = id;
    for (int i = 0; i < presets; ++i)
    {
        Preset preset;
        preset.id = id + "-" + juce::String (i);
        preset.nr = i % 128;
        preset.name = juce::String::fromUTF8 ("Grüße ") + juce::String (i);
        preset.categoryIds = { "c" + juce::String (i % 5) };
        synth.configurations[0].presets.push_back (preset);
    }
    return synth;
}
}

// Several saves at once, each hashing on a second thread while it lays the
// text out: every file verifies and reads back whole.
TEST (IntegrityThreads, LargePacksSavedAtOnceEachVerify)
{
    Testing::TempFolder temp;
    constexpr int writers = 3, presets = 2500, rounds = 2;

    std::vector<std::thread> threads;
    std::vector<int> saved (writers, 0);
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([&, w]
        {
            const auto synth = packOf ("t" + juce::String (w), presets);
            SynthPackFile pack { temp.get() };
            for (int round = 1; round <= rounds; ++round)
                saved[(size_t) w] += pack.save (synth, nullptr, true, round, nullptr) ? 1 : 0;
        });
    for (auto& thread : threads)
        thread.join();

    for (int w = 0; w < writers; ++w)
    {
        EXPECT_EQ (saved[(size_t) w], rounds);
        Synthesizer loaded;
        Parameters::SynthConfig config;
        int revision = 0;
        ASSERT_TRUE ((SynthPackFile { temp.get() }.load ("t" + juce::String (w), loaded, config, &revision)));
        EXPECT_EQ (revision, rounds);
        EXPECT_EQ (loaded.presets().size(), (size_t) presets);
    }
}

// A payload whose largest array is laid out in runs on several threads, with a
// canonical text of several blocks hashed at once: the file holds the bytes the
// one-thread writer makes of the same value, block hashes taken one by one.
TEST (IntegrityThreads, SplitPayloadWritesTheOneThreadBytes)
{
    Testing::TempFolder temp;
    const auto line = juce::String::repeatedString ("0123456789", 30) + juce::String::fromUTF8 (" \"q\" \\ é\t");
    juce::Array<juce::var> items;
    for (int i = 0; i < 7000; ++i)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("text", line + juce::String (i));
        item->setProperty ("n", i);
        item->setProperty ("list", juce::Array<juce::var> { i, juce::String::fromUTF8 ("ü"), juce::var() });
        items.add (juce::var (item));
    }
    auto* payloadObject = new juce::DynamicObject();
    payloadObject->setProperty ("name", "big");
    payloadObject->setProperty ("items", items);
    payloadObject->setProperty ("after", juce::Array<juce::var> { 1, 2 });
    const juce::var payload (payloadObject);

    const auto target = temp / "big.json";
    ASSERT_TRUE (Integrity::atomicWriteWrapped (target, payload, 3, nullptr));

    std::string canonical;
    ASSERT_TRUE (Integrity::canonicalize (payload, canonical));
    ASSERT_GT (canonical.size(), 2u * (size_t) Integrity::blockSizeBytes);

    std::vector<Integrity::Block> blocks;
    juce::Array<juce::var> blockList;
    for (size_t offset = 0; offset < canonical.size(); offset += (size_t) Integrity::blockSizeBytes)
    {
        const auto size = std::min ((size_t) Integrity::blockSizeBytes, canonical.size() - offset);
        blocks.push_back ({ (int) blocks.size(), (int) size, Integrity::hashBytes (canonical.data() + offset, size) });
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("index", blocks.back().index);
        entry->setProperty ("size", blocks.back().size);
        entry->setProperty ("hash", blocks.back().hash);
        blockList.add (juce::var (entry));
    }

    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("envelopeVersion", Integrity::envelopeVersion);
    envelope->setProperty ("schemaVersion", Integrity::schemaVersion);
    envelope->setProperty ("revisionId", 3);
    envelope->setProperty ("writtenAt", Integrity::peekHeaderValue (target, "writtenAt"));
    envelope->setProperty ("appVersion", Integrity::appVersion);
    envelope->setProperty ("blockSize", Integrity::blockSizeBytes);
    envelope->setProperty ("blocks", blockList);
    envelope->setProperty ("merkleRoot", Integrity::computeMerkleRoot (blocks));
    envelope->setProperty ("payload", payload);

    juce::MemoryBlock written;
    ASSERT_TRUE (target.loadFileAsData (written));
    EXPECT_TRUE (written.toString().toStdString() == JsonWriter::toUtf8 (juce::var (envelope)));
    EXPECT_EQ (Integrity::readFile (target).result, Integrity::verified);
}

TEST (IntegrityThreads, BlocksOfATextOfManyBlocksEachHashTheirOwnBytes)
{
    // More blocks than the hashing threads: each thread takes every few.
    constexpr auto block = (size_t) Integrity::blockSizeBytes;
    std::string text;
    for (int i = 0; i < 11; ++i)
        text += std::string (block, (char) ('a' + i));
    text += "tail";

    const auto blocks = Integrity::computeBlocks (text);

    ASSERT_EQ (blocks.size(), 12u);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto bytes = text.substr (i * block, block);
        EXPECT_EQ (blocks[i].index, (int) i);
        EXPECT_EQ (blocks[i].size, (int) bytes.size());
        EXPECT_EQ (blocks[i].hash, Integrity::hashBytes (bytes.data(), bytes.size())) << "block " << i;
    }
}
