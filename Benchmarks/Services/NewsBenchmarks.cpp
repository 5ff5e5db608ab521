// The cost of accepting news: the whole acceptance of a signed package (the
// centre pays it for the stored package at start and at every timer tick), and
// the per-text checks the rules run on every message.
#include "LibraryFiles/JsonWriter.h"
#include "Services/News.h"

#include <benchmark/benchmark.h>
#include <juce_cryptography/juce_cryptography.h>
#include <sodium.h>

#include <cstring>

namespace
{
    struct Keys
    {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES] {};
        unsigned char sk[crypto_sign_SECRETKEYBYTES] {};

        Keys()
        {
            [[maybe_unused]] static const int ready = sodium_init();
            unsigned char seed[crypto_sign_SEEDBYTES];
            std::memset (seed, 7, sizeof (seed));
            crypto_sign_seed_keypair (pk, sk, seed);
        }
    };

    // A picture the checks accept: a PNG header padded to the size.
    juce::var picture (size_t bytes)
    {
        juce::MemoryBlock file (bytes, true);
        auto* b = static_cast<uint8_t*> (file.getData());
        const uint8_t header[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 64, 0, 0, 0, 64 };
        std::memcpy (b, header, sizeof (header));

        auto* o = new juce::DynamicObject();
        o->setProperty ("type", "png");
        o->setProperty ("data", juce::Base64::toBase64 (file.getData(), file.getSize()));
        o->setProperty ("sha256", juce::SHA256 (file).toHexString());
        o->setProperty ("w", 64);
        o->setProperty ("h", 64);
        return juce::var (o);
    }

    juce::MemoryBlock package (const Keys& keys, int messages, size_t pictureBytes)
    {
        juce::Array<juce::var> list;
        for (int i = 0; i < messages; ++i)
        {
            auto* button = new juce::DynamicObject();
            button->setProperty ("label", "Read more");
            button->setProperty ("url", "https://tavorin.studio/news/" + juce::String (i));
            auto* show = new juce::DynamicObject();
            show->setProperty ("lang", juce::Array<juce::var> { "*" });

            auto* m = new juce::DynamicObject();
            m->setProperty ("id", "message-" + juce::String (i));
            m->setProperty ("kind", "notice");
            m->setProperty ("launch", "quiet");
            m->setProperty ("title", "A new sound pack for the synth of the month " + juce::String (i));
            m->setProperty ("text", juce::String::repeatedString (juce::String::fromUTF8 ("Caf\xc3\xa9 patches, "), 25));
            m->setProperty ("buttons", juce::Array<juce::var> { juce::var (button) });
            m->setProperty ("show", juce::var (show));
            if (pictureBytes > 0)
                m->setProperty ("image", picture (pictureBytes));
            list.add (juce::var (m));
        }

        auto* f = new juce::DynamicObject();
        f->setProperty ("format", 1);
        f->setProperty ("app", "tavorin");
        f->setProperty ("serial", 5);
        f->setProperty ("generated", "2025-01-01T00:00:00Z");
        f->setProperty ("ttl", 86400);
        f->setProperty ("messages", list);
        const auto json = Tavorin::JsonWriter::toString (juce::var (f));

        juce::MemoryBlock header ("VNEWS1\nbench\n", 13);
        juce::MemoryBlock message (header);
        message.append (json.toRawUTF8(), json.getNumBytesAsUTF8());
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message.getData()), message.getSize(), keys.sk);

        juce::MemoryBlock out (header);
        out.append (signature, sizeof (signature));
        out.append (json.toRawUTF8(), json.getNumBytesAsUTF8());
        return out;
    }

    void acceptPackage (benchmark::State& state)
    {
        const Keys keys;
        News::Logic::Context context;
        context.appId = "tavorin";
        context.trustedKeys["bench"] = juce::MemoryBlock (keys.pk, sizeof (keys.pk));
        context.rules.allowedHosts = { "tavorin.studio" };

        const auto bytes = package (keys, 20, (size_t) state.range (0));
        for (auto _ : state)
        {
            juce::String error;
            auto feed = News::Logic::accept (bytes, context, 0, error);
            if (! feed)
                state.SkipWithError (error.toRawUTF8());
            benchmark::DoNotOptimize (feed);
        }
        state.SetBytesProcessed (state.iterations() * (int64_t) bytes.getSize());
        state.counters["package_bytes"] = (double) bytes.getSize();
    }
    // 20 messages of text only, and 20 with a picture each near the 1 MiB limit.
    BENCHMARK (acceptPackage)->Arg (0)->Arg (36000)->Unit (benchmark::kMillisecond);

    void perceivedLength (benchmark::State& state)
    {
        const auto text = juce::String::repeatedString (juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x87\xa9\xf0\x9f\x87\xaa e\xcc\x81 "), 40);
        for (auto _ : state)
            benchmark::DoNotOptimize (News::Text::length (text));
    }
    BENCHMARK (perceivedLength);

    void linkCheck (benchmark::State& state)
    {
        News::Rules rules;
        rules.allowedHosts = { "tavorin.studio", "www.tavorin.studio", "shop.tavorin.studio", "support.tavorin.studio" };
        const juce::String link ("https://support.tavorin.studio:443/news/2025/a-new-sound-pack?from=app#top");
        for (auto _ : state)
            benchmark::DoNotOptimize (News::Links::problem (link, rules));
    }
    BENCHMARK (linkCheck);
}
