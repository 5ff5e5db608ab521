#include "Fetch/BankNumbers.h"

#include <gtest/gtest.h>

using Fetch::BankNumbers;

namespace
{
    // Bank A: manual 0/0, alternative 0/1. Bank B: manual 0/1, alternative 0/2.
    Fetch::DeviceProfile twoBankProfile()
    {
        Fetch::DeviceProfile profile;
        profile.id = "test-alt";
        Fetch::ProfileBank a, b;
        a.name = "A";
        a.hasAlt = true;
        a.altLsb = 1;
        b.name = "B";
        b.lsb = 1;
        b.hasAlt = true;
        b.altLsb = 2;
        profile.banks = { a, b };
        return profile;
    }

    Synthesizer synthWithBanks (std::vector<std::pair<int, int>> numbers, juce::String stored = {})
    {
        Synthesizer synth ("Test", "Maker");
        for (const auto& [msb, lsb] : numbers)
            synth.configurations[0].banks.push_back ({ "id" + juce::String (lsb), "Bank", msb, lsb });
        synth.fetch.bankNumbers = stored;
        return synth;
    }

    std::vector<std::pair<int, int>> numbersOf (const Synthesizer& synth)
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& bank : synth.banks())
            out.push_back ({ bank.msb, bank.lsb });
        return out;
    }
}

TEST (BankNumbers, DetectsTheNumberingFromTheLibrary)
{
    struct Case
    {
        std::vector<std::pair<int, int>> banks;
        juce::String stored;
        BankNumbers expected;
    };
    const Case cases[] = {
        { { { 0, 1 }, { 0, 2 } }, "", BankNumbers::alt },        // 0/1 matches both, 0/2 only alt
        { { { 0, 0 }, { 0, 2 } }, "", BankNumbers::manual },     // a tie
        { {}, "", BankNumbers::manual },
        { { { 5, 5 } }, "", BankNumbers::manual },               // matches nothing
        { { { 0, 0 } }, "alt", BankNumbers::alt },               // the stored choice wins
        { { { 0, 2 } }, "manual", BankNumbers::manual },
        { { { 0, 2 } }, "Alt", BankNumbers::alt },               // other texts count as not stored: detected
    };
    const auto profile = twoBankProfile();
    for (const auto& c : cases)
        EXPECT_EQ (Fetch::bankNumbersFor (synthWithBanks (c.banks, c.stored), profile), c.expected);
}

TEST (BankNumbers, ConvertsBanksBothWays)
{
    const auto profile = twoBankProfile();
    auto synth = synthWithBanks ({ { 0, 0 }, { 0, 1 }, { 9, 9 } });
    Fetch::renumberBanks (synth, profile, BankNumbers::alt);
    EXPECT_EQ (numbersOf (synth), (std::vector<std::pair<int, int>> { { 0, 1 }, { 0, 2 }, { 9, 9 } }));
    Fetch::renumberBanks (synth, profile, BankNumbers::manual);
    EXPECT_EQ (numbersOf (synth), (std::vector<std::pair<int, int>> { { 0, 0 }, { 0, 1 }, { 9, 9 } }));
}

TEST (BankNumbers, TheEditStoresTheChoiceAndConvertsOnlyWhenItChanges)
{
    const auto profile = twoBankProfile();
    auto synth = synthWithBanks ({ { 0, 0 }, { 0, 1 } });
    Fetch::chooseBankNumbers (synth, profile, BankNumbers::manual);
    EXPECT_EQ (synth.fetch.bankNumbers, "manual");
    EXPECT_EQ (synth.fetch.profileId, "test-alt");
    EXPECT_EQ (numbersOf (synth), (std::vector<std::pair<int, int>> { { 0, 0 }, { 0, 1 } }));

    synth.fetch.profileId = "kept";
    Fetch::chooseBankNumbers (synth, profile, BankNumbers::alt);
    EXPECT_EQ (synth.fetch.bankNumbers, "alt");
    EXPECT_EQ (synth.fetch.profileId, "kept");
    EXPECT_EQ (numbersOf (synth), (std::vector<std::pair<int, int>> { { 0, 1 }, { 0, 2 } }));
}

TEST (BankNumbers, AProfileWithoutAlternativesIsAlwaysManual)
{
    auto profile = twoBankProfile();
    for (auto& bank : profile.banks)
        bank.hasAlt = false;
    auto synth = synthWithBanks ({ { 0, 2 }, { 0, 1 } });
    EXPECT_EQ (Fetch::bankNumbersFor (synth, profile), BankNumbers::manual);
    Fetch::renumberBanks (synth, profile, BankNumbers::alt);
    EXPECT_EQ (numbersOf (synth), (std::vector<std::pair<int, int>> { { 0, 2 }, { 0, 1 } }));
    EXPECT_FALSE (Fetch::numbersDiffer (profile.banks[0]));
}
