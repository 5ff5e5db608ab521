// The news package (form, key, signature, payload) and the feed JSON inside.
#include "FuzzSupport.h"

#include "Services/News.h"

#include <sodium.h>

#include <cstring>

namespace
{
    // The key the seeds are signed with: a seed of 32 bytes 7, as the tests' signer.
    News::Logic::Context context()
    {
        News::Logic::Context c;
        c.appId = "tavorin";
        [[maybe_unused]] static const int ready = sodium_init();
        unsigned char seed[crypto_sign_SEEDBYTES], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        std::memset (seed, 7, sizeof (seed));
        crypto_sign_seed_keypair (pk, sk, seed);
        c.trustedKeys["fuzz"] = juce::MemoryBlock (pk, sizeof (pk));
        return c;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Tavorin::Fuzz::quiet();
    static const auto trusting = context();

    juce::String error;
    News::parse (Tavorin::Fuzz::text (data, size), error);
    News::Logic::accept (juce::MemoryBlock (data, size), trusting, 0, error);
    return 0;
}
