// Which of a model's two sets of bank-select numbers a synthesizer answers to
// (the manual's or the alternative pair), how the choice is stored and
// detected from the library's banks, and how banks convert between the two.
#pragma once

#include "Fetch/DeviceProfile.h"
#include "LibraryFiles/Synthesizer.h"

#include <cstdint>

namespace Fetch
{
    enum class BankNumbers : int32_t { manual = 0, alt = 1 };

    struct BankSelect
    {
        int32_t msb = 0;
        int32_t lsb = 0;
        bool operator== (const BankSelect& other) const { return msb == other.msb && lsb == other.lsb; }
        bool operator!= (const BankSelect& other) const { return ! operator== (other); }
    };

    BankNumbers otherNumbering (BankNumbers numbering);

    // The bank's pair under a numbering; a bank without alternative numbers
    // has the same pair under both.
    BankSelect numbersOf (const ProfileBank& bank, BankNumbers numbering);
    bool numbersDiffer (const ProfileBank& bank);
    bool anyBankHasAlt (const DeviceProfile& profile);

    // The first profile bank whose numbers under `from` are `numbers` gives its
    // numbers under `to`; false when no bank has them.
    bool translateNumbers (const DeviceProfile& profile, BankSelect numbers, BankNumbers from, BankNumbers to,
                           BankSelect& out);

    // The stored choice ("manual" or "alt"), otherwise the numbering that more
    // of the active configuration's banks match only under.
    BankNumbers bankNumbersFor (const Synthesizer& synth, const DeviceProfile& profile);

    // Rewrites every configuration's bank numbers from the other numbering
    // into the target one; banks that match no profile bank keep theirs.
    void renumberBanks (Synthesizer& synth, const DeviceProfile& profile, BankNumbers target);

    // The numbering edit: converts the banks when the synth's numbering is not
    // the target, stores the choice, and the profile id when none was stored.
    void chooseBankNumbers (Synthesizer& synth, const DeviceProfile& profile, BankNumbers target);

    // "manual" or "alt", the stored texts.
    juce::String toWord (BankNumbers numbering);
}
