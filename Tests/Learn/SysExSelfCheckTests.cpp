// The list check's pure parts: the text helpers, the record files, whether the
// check is offered, the choice of rows, recognising SysEx and controllers, and
// the test write's plan and messages.
#include "Learn/LearnFixtures.h"
#include "Learn/SysExSelfCheck.h"
#include "Services/Service.h"
#include "Support/RolandMemory.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace SelfCheck = Parameters::SelfCheck;
using Bytes = std::vector<uint8_t>;
using Parameters::SysExEncoding;
using namespace Tavorin::Testing;

namespace
{
    Bytes counting (size_t n)
    {
        Bytes b;
        for (size_t i = 0; i < n; ++i)
            b.push_back ((uint8_t) i);
        return b;
    }

    juce::String pairsOf (size_t n)
    {
        juce::StringArray pairs;
        for (size_t i = 0; i < n; ++i)
            pairs.add (juce::String::toHexString ((int) i).paddedLeft ('0', 2).toUpperCase());
        return pairs.joinIntoString (" ");
    }

    // A list with one CC row, its prefs folder and record files.
    struct SysExSelfCheckRecords : ::testing::Test
    {
        TempFolder temp;
        ScopedEnvironment prefs { "TAVORIN_PREFS_DIR", (temp / "prefs/deeper").getFullPathName().toStdString() };
        Parameters::SynthConfig list = listOf ({ ccParam ("Filter", "Cutoff", 74) });

        juce::File settled() const { return temp / "prefs/deeper/sysex-checks.txt"; }
        juce::File dismissed() const { return temp / "prefs/deeper/sysex-checks-not-now.txt"; }

        void write (const juce::File& file, const juce::String& text) const
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText (text, false, false, nullptr);
        }
    };
}

TEST (SysExSelfCheckHex, WritesPairsAndShortensLongMessages)
{
    struct Case { Bytes bytes; juce::String text; };
    const Case cases[] = {
        { {}, "" },
        { { 0x0a }, "0A" },
        { { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 }, "F0 7E 7F 06 01 F7" },
        { counting (64), pairsOf (64) },
        { counting (65), pairsOf (48) + "... (65 bytes)" },
        { counting (300), pairsOf (48) + "... (300 bytes)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SelfCheck::hex (c.bytes), c.text) << c.bytes.size() << " bytes";
}

TEST (SysExSelfCheckSlug, JoinsAsciiWordsWithDashes)
{
    struct Case { const char* maker; const char* model; const char* slug; };
    const Case cases[] = {
        { "Roland", "JV-1080", "roland-jv-1080" },
        { "Korg", "microKORG S", "korg-microkorg-s" },
        { "Sequential", "Prophet-6 ", "sequential-prophet-6" },
        { "Moog", "+++", "moog" },
        { "  --Elektron", "Digitone  II!", "elektron-digitone-ii" },
        { "Access", "Virus A & Virus B", "access-virus-a-virus-b" },
        { "", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SelfCheck::listSlug (listOf ({}, c.maker, c.model)), c.slug) << c.maker << " " << c.model;

    // A letter beyond ASCII is a separator.
    EXPECT_EQ (SelfCheck::listSlug (listOf ({}, "Waldorf", juce::CharPointer_UTF8 ("Bl\xc3\xb6" "feld"))), "waldorf-bl-feld");
}

TEST (SysExSelfCheckKey, PinsTheFingerprintHash)
{
    // "|||0|c74:-1:-1:0:127" hashed with h = h * 101 + c.
    EXPECT_EQ (SelfCheck::listKey (listOf ({ ccParam ("Filter", "Cutoff", 74) })), "acme-x1:344862c2cd634e08");
    EXPECT_EQ (SelfCheck::listKey (listOf ({}, "Acme", "X1")), "acme-x1:7b0ea44");
}

TEST (SysExSelfCheckKey, ChangesWithWhatTheCheckUsesOnly)
{
    auto base = listOf ({ ccParam ("Filter", "Cutoff", 74), sysexParam ("Env", "Attack", { 0x00, 0x10 }, SysExEncoding::byte, 0, 99, 0, 99) });
    base.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");
    const auto key = SelfCheck::listKey (base);

    struct Case { const char* what; std::function<void (Parameters::SynthConfig&)> edit; bool sameKey; };
    const Case cases[] = {
        { "row renamed", [] (auto& l) { l.params[0].name = "Brightness"; }, true },
        { "section renamed", [] (auto& l) { l.params[1].section = "Amp"; }, true },
        { "description", [] (auto& l) { l.params[0].description = "The filter"; }, true },
        { "default", [] (auto& l) { l.params[0].defaultValue = 3; }, true },
        { "CC row added", [] (auto& l) { l.params.push_back (ccParam ("", "Volume", 7)); }, false },
        { "CC range", [] (auto& l) { l.params[0].maxValue = 100; }, false },
        { "CC number", [] (auto& l) { l.params[0].ccMsb = 71; }, false },
        { "SysEx raw range", [] (auto& l) { l.params[1].sysexRawMax = 100; }, false },
        { "SysEx address", [] (auto& l) { l.params[1].sysexAddress = { 0x00, 0x11 }; }, false },
        { "SysEx encoding", [] (auto& l) { l.params[1].sysexEncoding = SysExEncoding::nibble2; }, false },
        { "template", [] (auto& l) { l.sysexDevice.messageTemplate = "F0 43 2n {addr} {data} F7"; }, false },
        { "single-parameter flag", [] (auto& l) { l.sysexDevice.ipr = true; }, false },
        { "maker renamed", [] (auto& l) { l.manufacturer = "Acme Two"; }, false },
        { "NRPN number without its LSB", [] (auto& l) { l.params.push_back (nrpnParam ("", "Half", 5, -1)); }, false },
    };
    for (const auto& c : cases)
    {
        auto changed = base;
        c.edit (changed);
        EXPECT_EQ (SelfCheck::listKey (changed) == key, c.sameKey) << c.what;
    }
}

TEST_F (SysExSelfCheckRecords, APassedListIsSettledAndItsLineHoldsKeyAndTime)
{
    EXPECT_FALSE (SelfCheck::isSettled (list));
    EXPECT_TRUE (SelfCheck::canCheck (list));
    ASSERT_TRUE (SelfCheck::recordSettled (list));

    EXPECT_TRUE (SelfCheck::isSettled (list));
    EXPECT_FALSE (SelfCheck::canCheck (list));
    const auto text = settled().loadFileAsString();
    EXPECT_TRUE (text.startsWith (SelfCheck::listKey (list) + " "));
    EXPECT_TRUE (text.endsWith ("Z\r\n"));
    EXPECT_EQ (text.length(), SelfCheck::listKey (list).length() + 1 + 20 + 2);

    // Another list is not settled by it; changing the list unsettles it.
    auto other = list;
    other.params[0].ccMsb = 71;
    EXPECT_FALSE (SelfCheck::isSettled (other));
}

TEST_F (SysExSelfCheckRecords, RecordLinesAreReadAtAnyLineEnd)
{
    const auto key = SelfCheck::listKey (list);
    struct Case { juce::String settledText, dismissedText; bool settled, dismissedToo; };
    const Case cases[] = {
        { key + "\r\n", key + "\r\n", true, true },
        { "other:1 2026-01-01T00:00:00Z\n" + key, "other:1\r" + key + "\r", true, true },
        { key + " 2026-01-01T00:00:00Z\rmore", key + " \r\n", true, false },
        { key + "x 2026", " " + key, false, false },
        { "", "", false, false },
    };
    for (const auto& c : cases)
    {
        write (settled(), c.settledText);
        write (dismissed(), c.dismissedText);
        EXPECT_EQ (SelfCheck::isSettled (list), c.settled) << c.settledText;
        EXPECT_EQ (SelfCheck::isDismissed (list), c.dismissedToo) << c.dismissedText;
    }
}

TEST_F (SysExSelfCheckRecords, DismissingAppendsTheKeyAlone)
{
    EXPECT_FALSE (SelfCheck::isDismissed (list));
    ASSERT_TRUE (SelfCheck::recordDismissed (list));
    ASSERT_TRUE (SelfCheck::recordDismissed (listOf ({ ccParam ("", "Volume", 7) })));
    EXPECT_TRUE (SelfCheck::isDismissed (list));
    EXPECT_TRUE (SelfCheck::canCheck (list)); // the page decides what a dismissal hides
    EXPECT_EQ (dismissed().loadFileAsString(), SelfCheck::listKey (list) + "\r\n"
                                                   + SelfCheck::listKey (listOf ({ ccParam ("", "Volume", 7) })) + "\r\n");
}

TEST_F (SysExSelfCheckRecords, AFolderThatCannotBeWrittenDropsTheLine)
{
    write (temp / "prefs/deeper", "a file where the folder should be");
    EXPECT_FALSE (SelfCheck::recordSettled (list));
    EXPECT_FALSE (SelfCheck::recordDismissed (list));
    EXPECT_FALSE (SelfCheck::isSettled (list));
}

TEST (SysExSelfCheckOffer, CanCheckEachKindOfList)
{
    TempFolder temp;
    ScopedEnvironment prefs ("TAVORIN_PREFS_DIR", temp.get().getFullPathName().toStdString());

    auto sysexOnly = listOf ({ sysexParam ("", "Attack", { 0x10 }, SysExEncoding::byte) });
    auto verified = listOf ({ ccParam ("", "Cutoff", 74) });
    verified.sysexDevice.verified = "on a real synth";
    auto templated = sysexOnly;
    templated.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");
    auto fixedRange = sysexOnly;
    fixedRange.sysexDevice = templated.sysexDevice;
    fixedRange.params[0].sysexRawMax = 0;

    struct Case { const char* what; Parameters::SynthConfig list; bool offered; };
    const Case cases[] = {
        { "no rows", listOf ({}), false },
        { "CC rows", listOf ({ ccParam ("", "Cutoff", 74) }), true },
        { "NRPN rows", listOf ({ nrpnParam ("", "Cutoff", 1, 2) }), true },
        { "a CC row of one value", listOf ({ ccParam ("", "Hold", 64, 5, 5) }), false },
        { "an NRPN number without its LSB", listOf ({ nrpnParam ("", "Half", 5, -1) }), false },
        { "SysEx rows without a maker id", sysexOnly, false },
        { "SysEx rows in a template list", templated, true },
        { "SysEx rows of one raw value", fixedRange, false },
        { "a verified list", verified, false },
        { "the embedded D-50 list", embeddedList ("Roland D-50"), true },
        { "the embedded DX7 list", embeddedList ("Yamaha DX7"), true },
        { "the embedded Juno-106 list", embeddedList ("Roland Juno-106"), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SelfCheck::canCheck (c.list), c.offered) << c.what;
}

TEST (SysExSelfCheckOffer, ShippedListsAreTheEmbeddedPairs)
{
    EXPECT_TRUE (SelfCheck::isShipped (listOf ({}, "Roland", "D-50")));
    EXPECT_TRUE (SelfCheck::isShipped (listOf ({}, " roland", "D 50")));   // same slug
    EXPECT_FALSE (SelfCheck::isShipped (listOf ({}, "Acme", "X1")));
    // A list without a companion is not in the table.
    EXPECT_FALSE (SelfCheck::isShipped (listOf ({}, "Behringer", "Wave")));
    EXPECT_EQ (&SelfCheck::shippedLists(), &SelfCheck::shippedLists());
    for (const auto& [slug, verified] : SelfCheck::shippedLists())
        EXPECT_TRUE (slug.isNotEmpty()) << (verified ? "verified" : "");
}

TEST (SysExSelfCheckOffer, OnlyRolandDt1ListsCanBeRead)
{
    auto withTemplate = embeddedList ("Roland D-50");
    withTemplate.sysexDevice.messageTemplate = "F0 41 dev {addr} {data} F7";
    auto noSysExRows = listOf ({ ccParam ("", "Cutoff", 74) });
    noSysExRows.sysexDevice = rolandDevice ({ 0x14 });

    EXPECT_TRUE (SelfCheck::canReadSound (embeddedList ("Roland D-50")));
    EXPECT_FALSE (SelfCheck::canReadSound (embeddedList ("Yamaha DX7")));
    EXPECT_FALSE (SelfCheck::canReadSound (embeddedList ("Roland Juno-106")));
    EXPECT_FALSE (SelfCheck::canReadSound (withTemplate));
    EXPECT_FALSE (SelfCheck::canReadSound (noSysExRows));
}

TEST (SysExSelfCheckProbes, PrefersBipolarTuningThenKnownNames)
{
    const auto list = listOf ({ ccParam ("Filter", "Filter Cutoff", 74), ccParam ("Osc", "Osc Detune", 20, -64, 63),
                                ccParam ("Filter", "Reso", 71) });
    EXPECT_EQ (SelfCheck::chooseProbes (list, 2), (std::vector<int> { 1, 0 }));
    EXPECT_EQ (SelfCheck::chooseProbes (list, 5), (std::vector<int> { 1, 0, 2 }));
    EXPECT_EQ (SelfCheck::chooseProbes (list, 0), std::vector<int>());
}

TEST (SysExSelfCheckProbes, WalksThePassesInOrder)
{
    auto sysex = [] (const char* name, SysExEncoding e) { return sysexParam ("", name, { 0x10 }, e, 0, 99, 0, 99); };
    auto list = listOf ({
        ccParam ("", "Cutoff", 74),                         // 0: cutoff, not bipolar
        ccParam ("", "Spread", 10),                         // 1
        nrpnParam ("", "Pan", 1, 2, -64, 63),               // 2: first bipolar of any name
        sysex ("Env Amount", SysExEncoding::byte),          // 3
        sysex ("Decay", SysExEncoding::byte),               // 4: same kind as 3
        sysex ("Wave", SysExEncoding::nibble2),             // 5
        ccParam ("", "Cutoff Two", 75, -10, 10),            // 6: the bipolar cutoff
        ccParam ("", "Amp Level", 7),                       // 7
        ccParam ("", "Unused", -1),                         // 8: not checkable
    });
    list.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");

    // Pass 1 finds the bipolar cutoff, pass 2 the pan, pass 3 the first cutoff and
    // the level, pass 4 one row per kind not yet seen (byte, nibble2), pass 5 the rest.
    EXPECT_EQ (SelfCheck::chooseProbes (list, 20), (std::vector<int> { 6, 2, 0, 7, 3, 5, 1, 4 }));
    EXPECT_EQ (SelfCheck::chooseProbes (list, 3), (std::vector<int> { 6, 2, 0 }));
}

TEST (SysExSelfCheckProbes, KindsSeparateCcNrpnAndEachEncoding)
{
    auto list = listOf ({ ccParam ("", "A", 1), ccParam ("", "B", 2), nrpnParam ("", "C", 0, 3),
                          sysexParam ("", "D", { 0x01 }, SysExEncoding::byte),
                          sysexParam ("", "E", { 0x02 }, SysExEncoding::byte),
                          sysexParam ("", "F", { 0x03 }, SysExEncoding::nibble2, 0, 255) });
    list.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");
    EXPECT_EQ (SelfCheck::chooseProbes (list, 4), (std::vector<int> { 0, 2, 3, 5 }));
    EXPECT_EQ (SelfCheck::chooseProbes (list, 6), (std::vector<int> { 0, 2, 3, 5, 1, 4 }));

    // Without a SysEx format the SysEx rows are not candidates at all.
    list.sysexDevice = {};
    EXPECT_EQ (SelfCheck::chooseProbes (list, 6), (std::vector<int> { 0, 2, 1 }));
}

TEST (SysExSelfCheckDecoder, TurnsControlChangesIntoControllers)
{
    using C = SelfCheck::Controller;
    struct Case { const char* what; std::vector<Bytes> messages; std::vector<C> last; };
    const Case cases[] = {
        { "a CC", { { 0xb2, 74, 10 } }, { { 0, 3, 74, 0, 10, false } } },
        { "a lone CC 6 is a CC", { { 0xb0, 6, 64 } }, { { 0, 1, 6, 0, 64, false } } },
        { "CC 38 without Data Entry MSB", { { 0xb0, 99, 1 }, { 0xb0, 98, 2 }, { 0xb0, 38, 5 } }, { { 0, 1, 38, 0, 5, false } } },
        { "a coarse NRPN", { { 0xb0, 99, 1 }, { 0xb0, 98, 2 }, { 0xb0, 6, 5 } }, { { 1, 1, 1, 2, 5, false } } },
        { "a fine NRPN", { { 0xb0, 99, 1 }, { 0xb0, 98, 2 }, { 0xb0, 6, 5 }, { 0xb0, 38, 7 } }, { { 1, 1, 1, 2, 5 * 128 + 7, true } } },
        { "selection kept per channel", { { 0xb0, 99, 1 }, { 0xb0, 98, 2 }, { 0xb1, 6, 5 } }, { { 0, 2, 6, 0, 5, false } } },
        { "a new selection forgets the MSB", { { 0xb0, 99, 1 }, { 0xb0, 98, 2 }, { 0xb0, 6, 5 }, { 0xb0, 98, 3 }, { 0xb0, 38, 7 } }, { { 0, 1, 38, 0, 7, false } } },
        { "CC 99 alone gives nothing", { { 0xb0, 99, 1 } }, {} },
        { "a note gives nothing", { { 0x90, 60, 100 } }, {} },
        { "a short message gives nothing", { { 0xb0, 7 } }, {} },
    };
    for (const auto& c : cases)
    {
        SelfCheck::ControllerDecoder decoder;
        std::vector<C> last;
        for (const auto& m : c.messages)
            last = decoder.feed (m);
        ASSERT_EQ (last.size(), c.last.size()) << c.what;
        for (size_t i = 0; i < last.size(); ++i)
        {
            EXPECT_EQ (last[i].kind, c.last[i].kind) << c.what;
            EXPECT_EQ (last[i].channel, c.last[i].channel) << c.what;
            EXPECT_EQ (last[i].number, c.last[i].number) << c.what;
            EXPECT_EQ (last[i].lsb, c.last[i].lsb) << c.what;
            EXPECT_EQ (last[i].value, c.last[i].value) << c.what;
            EXPECT_EQ (last[i].fine, c.last[i].fine) << c.what;
        }
    }
}

TEST (SysExSelfCheckMatch, TemplateFormMatchesTheWholeMessageOnly)
{
    auto list = listOf ({ sysexParam ("", "Rate", { 0x00, 0x69 }, SysExEncoding::byte, 0, 99, 0, 99),
                          sysexParam ("", "Other", { 0x00, 0x6a }, SysExEncoding::byte, 0, 99, 0, 99) });
    list.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");

    for (int channel = 0; channel < 16; ++channel)
    {
        const auto matches = SelfCheck::matchIncoming (list, { 0xf0, 0x43, (uint8_t) (0x10 | channel), 0x00, 0x69, 40, 0xf7 });
        ASSERT_EQ (matches.size(), 1u) << channel;
        EXPECT_EQ (matches[0].row, 0);
        EXPECT_EQ (matches[0].value, 40);
        EXPECT_TRUE (matches[0].inRange);
    }
    EXPECT_FALSE (SelfCheck::matchIncoming (list, { 0xf0, 0x43, 0x10, 0x00, 0x6a, 120, 0xf7 })[0].inRange);
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x43, 0x10, 0x00, 0x69, 40, 0x00, 0xf7 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x43, 0x20, 0x00, 0x69, 40, 0xf7 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x44, 0x10, 0x00, 0x69, 40, 0xf7 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x43, 0x10, 0x00, 0x69, 40 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0xf7 }).empty());
}

TEST (SysExSelfCheckMatch, TemplateFormCarriesTheTopBitInTheAddress)
{
    auto list = listOf ({ sysexParam ("", "Wide", { 0x01, 0x20 }, SysExEncoding::msb_in_addr, 0, 255, 0, 255) });
    list.sysexDevice = templateDevice ("F0 42 3n dev {addr} {data} F7", { 0x42 });

    const auto low = SelfCheck::matchIncoming (list, { 0xf0, 0x42, 0x30, 0x7f, 0x01, 0x20, 0x05, 0xf7 });
    const auto high = SelfCheck::matchIncoming (list, { 0xf0, 0x42, 0x30, 0x7f, 0x01, 0x21, 0x05, 0xf7 });
    ASSERT_EQ (low.size(), 1u);
    ASSERT_EQ (high.size(), 1u);
    EXPECT_EQ (low[0].value, 5);
    EXPECT_EQ (high[0].value, 133);
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x42, 0x30, 0x7f, 0x01, 0x22, 0x05, 0xf7 }).empty());
}

TEST (SysExSelfCheckMatch, SingleParameterFormIgnoresTheChannelNibble)
{
    const auto list = embeddedList ("Roland Juno-106");
    ASSERT_EQ (list.sysexDevice.iprChannelIndex, 1);
    const auto& row = list.params[0];
    ASSERT_EQ (row.sysexAddress.size(), 1u);

    for (uint8_t channel : { 0x00, 0x05, 0x0f })
    {
        const auto matches = SelfCheck::matchIncoming (list, { 0xf0, 0x41, 0x32, channel, row.sysexAddress[0], 0x22, 0xf7 });
        ASSERT_FALSE (matches.empty());
        EXPECT_EQ (matches[0].row, 0);
        EXPECT_EQ (matches[0].value, 0x22);
    }
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x41, 0x32, 0x10, row.sysexAddress[0], 0x22, 0xf7 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x41, 0x33, 0x00, row.sysexAddress[0], 0x22, 0xf7 }).empty());
    EXPECT_TRUE (SelfCheck::matchIncoming (list, { 0xf0, 0x41, 0x32, 0x00, row.sysexAddress[0], 0x22, 0x00, 0xf7 }).empty());
}

TEST (SysExSelfCheckMatch, RolandBlocksGiveOneMatchPerCoveredRow)
{
    auto list = listOf ({ sysexParam ("", "A", { 0x00, 0x00, 0x0d }, SysExEncoding::byte, 0, 100),
                          sysexParam ("", "B", { 0x00, 0x00, 0x0e }, SysExEncoding::byte, 0, 30),
                          sysexParam ("", "Wide", { 0x00, 0x00, 0x0f }, SysExEncoding::nibble2, 0, 255),
                          sysexParam ("", "Far", { 0x00, 0x01, 0x00 }, SysExEncoding::byte, 0, 100),
                          sysexParam ("", "Long", { 0x10, 0x00, 0x00, 0x02 }, SysExEncoding::byte, 0, 100) });
    list.sysexDevice = rolandDevice ({ 0x14 });

    // Data at 00 00 0D: 50, 40, 0x0F (the first byte of Wide only).
    const auto block = RolandMemory::dt1 ({ 0x14 }, 0x00, { 0x00, 0x00, 0x0d }, { 50, 40, 0x0f });
    const auto matches = SelfCheck::matchIncoming (list, block);
    ASSERT_EQ (matches.size(), 2u);
    EXPECT_EQ (matches[0].row, 0);
    EXPECT_EQ (matches[0].value, 50);
    EXPECT_TRUE (matches[0].inRange);
    EXPECT_EQ (matches[1].row, 1);
    EXPECT_EQ (matches[1].value, 40);
    EXPECT_FALSE (matches[1].inRange);

    // Across a seven-bit carry, a 4-byte address, and a bad checksum.
    const auto carried = SelfCheck::matchIncoming (list, RolandMemory::dt1 ({ 0x14 }, 0x10, { 0x00, 0x00, 0x7f }, { 1, 99 }));
    ASSERT_EQ (carried.size(), 1u);
    EXPECT_EQ (carried[0].row, 3);
    EXPECT_EQ (carried[0].value, 99);
    const auto longer = SelfCheck::matchIncoming (list, RolandMemory::dt1 ({ 0x14 }, 0x10, { 0x10, 0x00, 0x00, 0x00 }, { 1, 2, 3 }));
    ASSERT_EQ (longer.size(), 1u);
    EXPECT_EQ (longer[0].row, 4);
    EXPECT_EQ (longer[0].value, 3);
    auto damaged = block;
    damaged[damaged.size() - 2] ^= 0x01;
    EXPECT_TRUE (SelfCheck::matchIncoming (list, damaged).empty());
}

TEST (SysExSelfCheckWritePlan, MessagesForEachKindOfRow)
{
    auto list = listOf ({ ccParam ("", "Cutoff", 74), nrpnParam ("", "Coarse", 1, 2, 0, 127), nrpnParam ("", "Fine", 3, 4, 0, 16383),
                          ccParam ("", "None", -1), sysexParam ("", "Rate", { 0x00, 0x69 }, SysExEncoding::byte, 0, 99, 0, 99) });
    list.params.back().ccMsb = 20;
    list.midiChannel = 3;

    struct Case { int row; int value; int channel; std::vector<Bytes> messages; };
    const Case cases[] = {
        { 0, 300, 3, { { 0xb2, 74, 127 } } },
        { 0, -5, 3, { { 0xb2, 74, 0 } } },
        { 0, 10, 17, { { 0xbf, 74, 10 } } },
        { 0, 10, 0, { { 0xb0, 74, 10 } } },
        { 1, 64, 3, { { 0xb2, 99, 1 }, { 0xb2, 98, 2 }, { 0xb2, 6, 64 } } },
        { 2, 1000, 3, { { 0xb2, 99, 3 }, { 0xb2, 98, 4 }, { 0xb2, 6, 7 }, { 0xb2, 38, 104 } } },
        { 2, 20000, 3, { { 0xb2, 99, 3 }, { 0xb2, 98, 4 }, { 0xb2, 6, 127 }, { 0xb2, 38, 127 } } },
        { 3, 10, 3, {} },
        { 4, 50, 3, { { 0xb2, 20, 50 } } },   // no SysEx format: its CC
        { 9, 10, 3, {} },
    };
    for (const auto& c : cases)
    {
        list.midiChannel = c.channel;
        EXPECT_EQ (SelfCheck::messagesFor (list, c.row, c.value), c.messages) << c.row << " " << c.value;
    }

    list.midiChannel = 2;
    list.sysexDevice = templateDevice ("F0 43 1n {addr} {data} F7");
    EXPECT_EQ (SelfCheck::messagesFor (list, 4, 50), (std::vector<Bytes> { { 0xf0, 0x43, 0x11, 0x00, 0x69, 50, 0xf7 } }));
}

TEST (SysExSelfCheckWritePlan, MovesAQuarterOfTheRange)
{
    auto list = listOf ({ ccParam ("", "Cutoff", 74), ccParam ("", "Mode", 20, 0, 3), ccParam ("", "None", -1),
                          ccParam ("", "Pan", 10, -64, 63) });

    struct Case { std::vector<int> preferred; std::optional<int> current; int row; int value; };
    const Case cases[] = {
        { { 0 }, std::nullopt, 0, 94 },
        { { 0 }, 120, 0, 89 },
        { { 0 }, 0, 0, 31 },
        { { 1 }, std::nullopt, 1, 2 },
        { { 1 }, 3, 1, 2 },
        { { 3 }, std::nullopt, 3, 30 },
        { { 2, 7, 1 }, std::nullopt, 1, 2 },        // rows without messages and outside the list are passed over
        { {}, std::nullopt, 3, 30 },               // the probes' first: the bipolar pan
    };
    for (const auto& c : cases)
    {
        const auto plan = SelfCheck::planWrite (list, c.preferred, c.current);
        EXPECT_EQ (plan.row, c.row);
        EXPECT_EQ (plan.value, c.value);
        EXPECT_EQ (plan.valueText, juce::String (c.value));
        EXPECT_EQ (plan.messages, SelfCheck::messagesFor (list, c.row, c.value));
    }

    const auto none = SelfCheck::planWrite (listOf ({ ccParam ("", "None", -1) }), { 0 });
    EXPECT_EQ (none.row, -1);
    EXPECT_EQ (none.value, 0);
    EXPECT_TRUE (none.valueText.isEmpty());
    EXPECT_TRUE (none.messages.empty());
}

TEST (SysExSelfCheckWritePlan, SysExRowsShowTheirDisplayValue)
{
    const auto list = embeddedList ("Roland D-50");
    const auto row = rowIndex (list, "Upper Partial 1", "WG Pitch Fine");  // raw 0..100 shown as -50..50
    const auto plan = SelfCheck::planWrite (list, { row });
    EXPECT_EQ (plan.row, row);
    EXPECT_EQ (plan.value, 75);
    EXPECT_EQ (plan.valueText, "25");
    // DT1 to 00 00 01 on device 00, checksum (128 - 76) % 128.
    EXPECT_EQ (plan.messages, (std::vector<Bytes> { { 0xf0, 0x41, 0x00, 0x14, 0x12, 0x00, 0x00, 0x01, 75, 52, 0xf7 } }));

    const auto labelled = rowIndex (list, "Upper Partial 1", "WG Mod LFO Mode");  // 0..3 with labels
    const auto switchPlan = SelfCheck::planWrite (list, { labelled }, 3);
    EXPECT_EQ (switchPlan.value, 2);
    EXPECT_EQ (switchPlan.valueText, "(-)");
}

TEST (SysExSelfCheckReport, VerdictAndStepsInTheLog)
{
    const auto list = listOf ({ ccParam ("Filter", "Cutoff", 74) }, "Acme", "X1");
    auto step = [] (const char* name, int status, const char* text, juce::StringArray lines = {}) {
        SelfCheck::Step s;
        s.name = name;
        s.status = status;
        s.text = text;
        s.lines = lines;
        return s;
    };

    struct Case { std::vector<SelfCheck::Step> steps; const char* verdict; };
    const Case cases[] = {
        { {}, "none" },
        { { step ("Model", 0, "a") }, "none" },
        { { step ("Model", 0, "a"), step ("Knob: Filter Cutoff", 0, "b") }, "ok" },
        { { step ("Model", 2, "a"), step ("Read", 3, "b"), step ("Knob", 2, "c") }, "none" },
        { { step ("Model", 0, "a"), step ("Knob", 0, "b"), step ("Write", 1, "c") }, "bad" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (SelfCheck::verdictWord (c.steps), c.verdict);
        EXPECT_TRUE (SelfCheck::reportText (list, c.steps, "1.3.7", "12").contains ("\nResult: " + juce::String (c.verdict) + "\n"));
    }

    const auto text = SelfCheck::reportText (list, { step ("Model", 2, "No answer.", { "> F0 7E 7F 06 01 F7" }),
                                                     step ("Knob: Filter Cutoff", 9, "Heard it.") },
                                             "1.3.7", "12");
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_EQ (lines[0], "Tavorin list check");
    EXPECT_EQ (lines[1], "Tavorin 1.3.7, " + Service::osName() + " 12, " + Service::architecture());
    EXPECT_EQ (lines[2], "List: Acme X1 (" + SelfCheck::listKey (list) + ", not one of Tavorin's own lists)");
    EXPECT_EQ (lines[3], "MIDI channel 1, device ID 16");
    EXPECT_EQ (lines[4], "Result: none");
    EXPECT_TRUE (text.contains ("\n\nModel: none\n  No answer.\n  > F0 7E 7F 06 01 F7\n"));
    EXPECT_TRUE (text.endsWith ("\n\nKnob: Filter Cutoff: skipped\n  Heard it.\n"));
    EXPECT_FALSE (text.contains ("\r"));

    EXPECT_TRUE (SelfCheck::reportText (embeddedList ("Roland D-50"), {}, "1.3.7", "12").contains (", ships with Tavorin)\n"));
}
