#include "Fetch/BankNumbers.h"

namespace Fetch
{
    namespace
    {
        constexpr const char* manualWord = "manual";
        constexpr const char* altWord = "alt";

        bool someBankHas (const DeviceProfile& profile, BankSelect numbers, BankNumbers numbering)
        {
            for (const auto& bank : profile.banks)
                if (numbersOf (bank, numbering) == numbers)
                    return true;
            return false;
        }
    }

    BankNumbers otherNumbering (BankNumbers numbering)
    {
        return numbering == BankNumbers::manual ? BankNumbers::alt : BankNumbers::manual;
    }

    BankSelect numbersOf (const ProfileBank& bank, BankNumbers numbering)
    {
        if (numbering == BankNumbers::alt && bank.hasAlt)
            return { bank.altMsb, bank.altLsb };
        return { bank.msb, bank.lsb };
    }

    bool numbersDiffer (const ProfileBank& bank)
    {
        return numbersOf (bank, BankNumbers::manual) != numbersOf (bank, BankNumbers::alt);
    }

    bool anyBankHasAlt (const DeviceProfile& profile)
    {
        for (const auto& bank : profile.banks)
            if (bank.hasAlt)
                return true;
        return false;
    }

    bool translateNumbers (const DeviceProfile& profile, BankSelect numbers, BankNumbers from, BankNumbers to,
                           BankSelect& out)
    {
        for (const auto& bank : profile.banks)
        {
            if (numbersOf (bank, from) == numbers)
            {
                out = numbersOf (bank, to);
                return true;
            }
        }
        return false;
    }

    BankNumbers bankNumbersFor (const Synthesizer& synth, const DeviceProfile& profile)
    {
        const auto& stored = synth.fetch.bankNumbers;
        if (stored == manualWord)
            return BankNumbers::manual;
        if (stored == altWord)
            return BankNumbers::alt;

        if (! anyBankHasAlt (profile))
            return BankNumbers::manual;

        int manualOnly = 0, altOnly = 0;
        for (const auto& bank : synth.banks())
        {
            const BankSelect numbers { bank.msb, bank.lsb };
            const auto matchesManual = someBankHas (profile, numbers, BankNumbers::manual);
            const auto matchesAlt = someBankHas (profile, numbers, BankNumbers::alt);
            if (matchesManual && ! matchesAlt)
                ++manualOnly;
            else if (matchesAlt && ! matchesManual)
                ++altOnly;
        }
        return altOnly > manualOnly ? BankNumbers::alt : BankNumbers::manual;
    }

    void renumberBanks (Synthesizer& synth, const DeviceProfile& profile, BankNumbers target)
    {
        const auto from = otherNumbering (target);
        for (auto& configuration : synth.configurations)
        {
            for (auto& bank : configuration.banks)
            {
                BankSelect converted;
                if (translateNumbers (profile, { bank.msb, bank.lsb }, from, target, converted))
                {
                    bank.msb = converted.msb;
                    bank.lsb = converted.lsb;
                }
            }
        }
    }

    void chooseBankNumbers (Synthesizer& synth, const DeviceProfile& profile, BankNumbers target)
    {
        if (bankNumbersFor (synth, profile) != target)
            renumberBanks (synth, profile, target);
        synth.fetch.bankNumbers = toWord (target);
        if (synth.fetch.profileId.isEmpty())
            synth.fetch.profileId = profile.id;
    }

    juce::String toWord (BankNumbers numbering)
    {
        return numbering == BankNumbers::alt ? altWord : manualWord;
    }
}
