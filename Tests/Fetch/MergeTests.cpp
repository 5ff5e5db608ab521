#include "Fetch/Merge.h"

#include <gtest/gtest.h>

using namespace Fetch;

namespace
{
    Synthesizer librarySynth (int nrBase = 1)
    {
        Synthesizer synth ("Lib", "Acme");
        synth.id = "s1";
        synth.nrBase = nrBase;
        auto& main = synth.configurations.front();
        main.banks.push_back ({ "bA", "A", 0, 0 });
        main.banks.push_back ({ "bA2", "A (2)", 0, 1 });
        auto addPreset = [&] (const juce::String& id, const juce::String& bankId, int nr, const juce::String& name,
                              std::vector<juce::String> categoryIds = {})
        {
            Preset preset;
            preset.id = id;
            preset.bankId = bankId;
            preset.nr = nr;
            preset.name = name;
            preset.categoryIds = std::move (categoryIds);
            main.presets.push_back (preset);
        };
        addPreset ("p0", "bA", 0, "Warm  Pad");
        addPreset ("p1", "bA", 1, "Bass", { "cBass" });
        addPreset ("p1dup", "bA", 1, "Second at the same place");
        return synth;
    }

    const std::vector<Category> categories { { "cBass", "Bass", "" }, { "cLead", "Lead", "" } };

    SlotResult slot (int msb, int lsb, int program, const juce::String& bankName, int status, const juce::String& name = {},
                     const juce::String& category = {}, int programBase = 0)
    {
        SlotResult result;
        result.msb = msb;
        result.lsb = lsb;
        result.program = program;
        result.programBase = programBase;
        result.bankName = bankName;
        result.status = status;
        result.name = name;
        result.category = category;
        return result;
    }

    FetchResult resultOf (std::vector<SlotResult> slots)
    {
        FetchResult result;
        result.slots = std::move (slots);
        return result;
    }
}

TEST (Merge, EachSlotGetsItsOutcome)
{
    struct Case
    {
        const char* what;
        SlotResult slot;
        int action;
        juce::String bankId, presetId, oldName, newName, category;
    };
    const Case cases[] = {
        { "a new program", slot (0, 0, 5, "A", SlotStatus::ok, "Brass", "Lead"), MergeAction::newPreset, "bA", "", "", "Brass", "Lead" },
        { "a new name", slot (0, 0, 1, "A", SlotStatus::ok, "bass"), MergeAction::rename, "bA", "p1", "Bass", "bass", "" },
        { "spacing only", slot (0, 0, 0, "A", SlotStatus::ok, " Warm Pad "), MergeAction::same, "bA", "p0", "Warm  Pad", "Warm  Pad", "" },
        { "spacing and a category", slot (0, 0, 0, "A", SlotStatus::ok, "Warm Pad", "Lead"), MergeAction::addCategory, "bA", "p0", "Warm  Pad", "Warm  Pad", "Lead" },
        { "a tab is no space", slot (0, 0, 0, "A", SlotStatus::ok, "Warm\tPad"), MergeAction::rename, "bA", "p0", "Warm  Pad", "Warm\tPad", "" },
        { "the category it has", slot (0, 0, 1, "A", SlotStatus::ok, "Bass", "BASS"), MergeAction::same, "bA", "p1", "Bass", "Bass", "" },
        { "a rename with a category", slot (0, 0, 1, "A", SlotStatus::ok, "Sub", "Lead"), MergeAction::rename, "bA", "p1", "Bass", "Sub", "Lead" },
        { "an empty read name", slot (0, 0, 1, "A", SlotStatus::ok, ""), MergeAction::same, "bA", "p1", "Bass", "Bass", "" },
        { "not read", slot (0, 0, 1, "A", SlotStatus::noReply, "X", "Lead"), MergeAction::notRead, "bA", "p1", "Bass", "Bass", "" },
        { "bad reply, new place", slot (0, 0, 9, "A", SlotStatus::badReply), MergeAction::notRead, "bA", "", "", "", "" },
        { "cancelled", slot (0, 0, 0, "A", SlotStatus::cancelled), MergeAction::notRead, "bA", "p0", "Warm  Pad", "Warm  Pad", "" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto plan = planMerge (librarySynth(), resultOf ({ c.slot }), categories);
        ASSERT_EQ (plan.rows.size(), 1u);
        const auto& row = plan.rows[0];
        EXPECT_EQ (row.action, c.action);
        EXPECT_EQ (row.slotIndex, 0);
        EXPECT_EQ (row.bankName, "A");
        EXPECT_EQ (row.bankId, c.bankId);
        EXPECT_EQ (row.nr, c.slot.program);
        EXPECT_EQ (row.presetId, c.presetId);
        EXPECT_EQ (row.oldName, c.oldName);
        EXPECT_EQ (row.newName, c.newName);
        EXPECT_EQ (row.category, c.category);
        EXPECT_TRUE (plan.newBanks.empty());
        EXPECT_FALSE (plan.edit);
    }
}

TEST (Merge, NewBanksArePlannedOnceWithFreeNames)
{
    const auto plan = planMerge (librarySynth(),
                                 resultOf ({ slot (1, 0, 0, "A", SlotStatus::ok, "One"), slot (1, 0, 1, "A", SlotStatus::ok, "Two"),
                                             slot (2, 0, 0, "A", SlotStatus::ok, "Three"),
                                             slot (3, 0, 0, "User", SlotStatus::noReply),
                                             slot (4, 0, 0, "B", SlotStatus::ok, "Four") }),
                                 categories);

    ASSERT_EQ (plan.newBanks.size(), 3u);
    EXPECT_EQ (plan.newBanks[0].name, "A (3)"); // A and A (2) are taken
    EXPECT_EQ (plan.newBanks[0].msb, 1);
    EXPECT_EQ (plan.newBanks[1].name, "A (4)");
    EXPECT_EQ (plan.newBanks[2].name, "B");
    EXPECT_EQ (plan.newBanks[2].msb, 4);

    ASSERT_EQ (plan.rows.size(), 5u);
    EXPECT_EQ (plan.rows[0].bankName, "A (3)");
    EXPECT_EQ (plan.rows[1].bankName, "A (3)"); // from the map, no second bank
    EXPECT_EQ (plan.rows[1].bankId, "");
    EXPECT_EQ (plan.rows[1].action, MergeAction::newPreset);
    EXPECT_EQ (plan.rows[2].bankName, "A (4)");
    // A failed slot in a bank the library lacks plans no bank.
    EXPECT_EQ (plan.rows[3].bankName, "User");
    EXPECT_EQ (plan.rows[3].bankId, "");
    EXPECT_EQ (plan.rows[3].action, MergeAction::notRead);
}

TEST (Merge, EmptyReadNamesAreNamedAfterBankAndNumber)
{
    struct Case { int nrBase; int program; int programBase; juce::String expected; int nr; };
    const Case cases[] = { { 1, 4, 0, "User 005", 4 }, { 0, 127, 0, "User 127", 127 }, { 1, 2, 1, "User 003", 3 } };
    for (auto& c : cases)
    {
        const auto plan = planMerge (librarySynth (c.nrBase),
                                     resultOf ({ slot (9, 9, c.program, "User", SlotStatus::ok, "", "", c.programBase) }),
                                     categories);
        ASSERT_EQ (plan.rows.size(), 1u);
        EXPECT_EQ (plan.rows[0].newName, c.expected);
        EXPECT_EQ (plan.rows[0].nr, c.nr);
    }
}

TEST (Merge, EmptySlotsGiveNoRowsAndIndexesKeepTheirGaps)
{
    const auto plan = planMerge (librarySynth(),
                                 resultOf ({ slot (0, 0, 0, "A", SlotStatus::empty), slot (0, 0, 1, "A", SlotStatus::ok, "Bass"),
                                             slot (0, 0, 2, "A", SlotStatus::empty), slot (0, 0, 3, "A", SlotStatus::ok, "New") }),
                                 categories);
    ASSERT_EQ (plan.rows.size(), 2u);
    EXPECT_EQ (plan.rows[0].slotIndex, 1);
    EXPECT_EQ (plan.rows[1].slotIndex, 3);
    EXPECT_TRUE (planMerge (librarySynth(), {}, categories).rows.empty());
}

TEST (Merge, WithoutAnActiveConfigurationEverythingIsNew)
{
    auto synth = librarySynth();
    synth.activeConfigurationId = "gone";
    const auto plan = planMerge (synth, resultOf ({ slot (0, 0, 1, "A", SlotStatus::ok, "Bass") }), categories);
    ASSERT_EQ (plan.rows.size(), 1u);
    EXPECT_EQ (plan.rows[0].action, MergeAction::newPreset);
    ASSERT_EQ (plan.newBanks.size(), 1u);
    EXPECT_EQ (plan.newBanks[0].name, "A"); // no bank of that name exists without the configuration
}

TEST (Merge, ProgramsOfProfileBanksThatShareNumbersArePlannedOnce)
{
    // Two profile banks with the same bank select: both reads land on one library bank.
    auto first = slot (5, 0, 0, "Factory", SlotStatus::ok, "One");
    auto second = slot (5, 0, 0, "Factory B", SlotStatus::ok, "Other");
    auto failedFirst = slot (0, 0, 7, "A", SlotStatus::noReply);
    auto readLater = slot (0, 0, 7, "A", SlotStatus::ok, "Seven");
    second.bank = 1;
    const auto plan = planMerge (librarySynth(), resultOf ({ first, failedFirst, second, readLater,
                                                             slot (5, 0, 1, "Factory B", SlotStatus::ok, "Two") }),
                                 categories);

    ASSERT_EQ (plan.rows.size(), 3u);
    EXPECT_EQ (plan.rows[0].slotIndex, 0);
    EXPECT_EQ (plan.rows[0].newName, "One");
    EXPECT_EQ (plan.rows[1].slotIndex, 3); // the position that was read in the end
    EXPECT_EQ (plan.rows[1].action, MergeAction::newPreset);
    EXPECT_EQ (plan.rows[2].slotIndex, 4);
    EXPECT_EQ (plan.rows[2].bankName, "Factory");
    EXPECT_EQ (plan.newBanks.size(), 1u);

    // The same position failing twice gives one not-read row.
    const auto failed = planMerge (librarySynth(), resultOf ({ failedFirst, failedFirst }), categories);
    EXPECT_EQ (failed.rows.size(), 1u);
}

TEST (Merge, SpacingFolding)
{
    EXPECT_EQ (spacingFolded ("  Warm   Pad "), "Warm Pad");
    EXPECT_EQ (spacingFolded ("Warm\tPad"), "Warm\tPad");
    EXPECT_EQ (spacingFolded (" \t "), "");
    EXPECT_EQ (spacingFolded ("a \t b"), "a b");
}

TEST (Merge, PlanningForATwoNumberingProfileUsesTheReadNumbering)
{
    DeviceProfile profile;
    profile.id = "two-ways";
    ProfileBank a;
    a.name = "A";
    a.msb = 0;
    a.lsb = 0;
    a.hasAlt = true;
    a.altMsb = 0;
    a.altLsb = 1;
    profile.banks.push_back (a);

    Synthesizer synth ("Lib", "Acme");
    synth.id = "s1";
    synth.configurations.front().banks.push_back ({ "bA", "A", 0, 0 }); // manual numbers
    Preset preset;
    preset.id = "p0";
    preset.bankId = "bA";
    preset.name = "Old";
    synth.configurations.front().presets.push_back (preset);

    auto result = resultOf ({ slot (0, 1, 0, "A", SlotStatus::ok, "New") }); // read with the alternative pair
    result.bankNumbers = BankNumbers::alt;
    const auto plan = planMergeFor (synth, result, categories, profile);
    ASSERT_EQ (plan.rows.size(), 1u);
    EXPECT_EQ (plan.rows[0].bankId, "bA");
    EXPECT_EQ (plan.rows[0].action, MergeAction::rename);
    EXPECT_TRUE (plan.newBanks.empty());
    EXPECT_EQ (synth.banks()[0].lsb, 0); // planning changes nothing
    ASSERT_TRUE (plan.edit);

    plan.edit (synth);
    EXPECT_EQ (synth.banks()[0].lsb, 1);
    EXPECT_EQ (synth.fetch.bankNumbers, "alt");
    EXPECT_EQ (synth.fetch.profileId, "two-ways");

    // A profile with one numbering plans plainly, with no edit.
    profile.banks[0].hasAlt = false;
    EXPECT_FALSE (planMergeFor (synth, result, categories, profile).edit);
}
