#include "Support/FakeMidiPorts.h"
#include "Support/MessageLoop.h"
#include "Support/TempFolder.h"

#include "Fetch/BuiltinProfiles.h"
#include "Fetch/Fetcher.h"
#include "Fetch/ProfileSynth.h"
#include "Fetch/SysExLink.h"
#include "LibraryFiles/Clock.h"
#include "Services/AppMode.h"
#include "Services/Report.h"
#include "Services/Shell.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tavorin::Testing;

namespace
{
    juce::StringArray list (std::initializer_list<juce::String> items)
    {
        juce::StringArray array;
        for (auto& item : items)
            array.add (item);
        return array;
    }
}

TEST (MidiPorts, AProviderReplacesThePlatformsListsAndOpenerUntilItGoes)
{
    {
        FakeMidiPorts ports ({ "Synth In", "Other" }, { "Synth Out" });
        EXPECT_EQ (Fetch::MidiPorts::namesOf (Fetch::MidiPorts::inputs()), list ({ "Synth In", "Other" }));
        EXPECT_EQ (Fetch::MidiPorts::namesOf (Fetch::MidiPorts::outputs()), juce::StringArray ("Synth Out"));

        juce::String error;
        auto transport = Fetch::MidiPorts::open ("Synth In", "Synth Out", error);
        EXPECT_NE (transport, nullptr);
        EXPECT_TRUE (error.isEmpty());

        EXPECT_EQ (Fetch::MidiPorts::open ("Synth In", "Gone", error), nullptr);
        EXPECT_EQ (error, "The MIDI output \"Gone\" isn't available. Check that the synth or interface is connected.");
        EXPECT_EQ (ports.opened().size(), 2u);
    }
    // The platform's again: this machine has no port of those names.
    juce::String error;
    EXPECT_EQ (Fetch::MidiPorts::open ("Synth In", "Synth Out", error), nullptr);
    EXPECT_TRUE (error.startsWith ("The MIDI output \"Synth Out\""));
}

TEST (Clock, AHandDrivenClockEndsAWaitOnlyWhenAdvancedPastItsDeadline)
{
    Tavorin::Clock::ScopedManual manual (5000.0);
    EXPECT_TRUE (Tavorin::Clock::isManual());
    EXPECT_EQ (Tavorin::Clock::nowMs(), 5000.0);

    std::mutex lock;
    std::condition_variable condition;
    std::atomic<bool> ended { false };
    bool outcome = true;
    std::thread waiter ([&] {
        std::unique_lock<std::mutex> hold (lock);
        outcome = Tavorin::Clock::waitUntil (hold, condition, 5000.0 + 30000.0, [] { return false; });
        ended = true;
    });

    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_FALSE (ended.load()); // 50 ms of real time are nothing to this clock
    Tavorin::Clock::advanceMs (29999.0);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_FALSE (ended.load());
    Tavorin::Clock::advanceMs (1.0);
    waiter.join();
    EXPECT_TRUE (ended.load());
    EXPECT_FALSE (outcome);
}

TEST (Clock, AWaitEndsAtOnceWhenItsConditionHolds)
{
    std::mutex lock;
    std::condition_variable condition;
    bool ready = false;
    std::thread setter ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        std::lock_guard<std::mutex> hold (lock);
        ready = true;
        condition.notify_all();
    });
    std::unique_lock<std::mutex> hold (lock);
    EXPECT_TRUE (Tavorin::Clock::waitUntil (hold, condition, Tavorin::Clock::nowMs() + 60000.0, [&] { return ready; }));
    hold.unlock();
    setter.join();
    EXPECT_FALSE (Tavorin::Clock::isManual());
}

TEST (Shell, RequestsAreArgumentListsThatATestCanRecord)
{
    std::vector<juce::StringArray> calls;
    Shell::ScopedRunner recorder ([&] (const juce::StringArray& args) { calls.push_back (args); return true; });

    const juce::File report ("/tmp/Tavorin report x 2026-01-01 10-00-00.txt");
    EXPECT_TRUE (Shell::openDocument (report));
    EXPECT_TRUE (Shell::revealFile (report));
    EXPECT_TRUE (Shell::openLink ("https://tavorin.studio/help; rm -rf ~"));
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0], list ({ "xdg-open", report.getFullPathName() }));
    EXPECT_EQ (calls[1], list ({ "xdg-open", "/tmp" }));
    // A link stays one argument: nothing is read by a shell.
    EXPECT_EQ (calls[2].size(), 2);

    TempFolder folder;
    auto attachment = folder / "report.txt";
    attachment.replaceWithText ("report");
    EXPECT_TRUE (composeMailWithAttachment ("support@tavorin.studio", "Tavorin: JV-1080 (1.3.7)", "Hello,\n", attachment));
    ASSERT_EQ (calls.size(), 4u);
    EXPECT_EQ (calls[3][0], "xdg-email");
    EXPECT_TRUE (calls[3].contains (attachment.getFullPathName()));
    EXPECT_EQ (calls[3][calls[3].size() - 1], "support@tavorin.studio");
}

TEST (Shell, MailtoLinksEscapeEveryPart)
{
    EXPECT_EQ (Shell::mailtoLink ("support@tavorin.studio", "Tavorin: A & B", "line 1\nline 2"),
               "mailto:support@tavorin.studio?subject=Tavorin%3A%20A%20%26%20B&body=line%201%0Aline%202");
}

TEST (Shell, AProgramThatIsNotOnThePathIsNotStarted)
{
    EXPECT_FALSE (Shell::run ({ "tavorin-no-such-program-here", "x" }));
    EXPECT_FALSE (Shell::run ({ "./relative/opener", "x" }));
    EXPECT_FALSE (Shell::run ({}));
}

TEST (AppMode, TestsSetWhetherTheProgramIsTheStandaloneApp)
{
    const bool framework = AppMode::isStandalone();
    EXPECT_FALSE (framework); // the test program creates no application
    {
        AppMode::ScopedStandalone standalone (true);
        EXPECT_TRUE (AppMode::isStandalone());
    }
    EXPECT_EQ (AppMode::isStandalone(), framework);
}

TEST (MidiPorts, TheSimulatedSynthOfAProfileIsOnePairOfPortsThatAnswersAsTheProfile)
{
    const auto* profile = Fetch::BuiltinProfiles::find ("dsi-mopho");
    ASSERT_NE (profile, nullptr);
    EXPECT_TRUE (Fetch::MidiPorts::simulatedPortName ("no-such-profile").isEmpty());
    const auto name = Fetch::MidiPorts::simulatedPortName (profile->id);
    EXPECT_EQ (name, "Tavorin simulated " + profile->name);

    Fetch::MidiPorts::ScopedProvider ports (Fetch::MidiPorts::simulatedProvider (profile->id));
    EXPECT_TRUE (Fetch::MidiPorts::namesOf (Fetch::MidiPorts::inputs()).contains (name));
    EXPECT_TRUE (Fetch::MidiPorts::namesOf (Fetch::MidiPorts::outputs()).contains (name));

    juce::String error;
    EXPECT_EQ (Fetch::MidiPorts::open (name, "Elsewhere", error), nullptr);
    EXPECT_FALSE (error.isEmpty());

    auto transport = Fetch::MidiPorts::open (name, name, error);
    ASSERT_NE (transport, nullptr);
    auto fetchProfile = *profile;
    fetchProfile.gapMs = 0;
    Fetch::SysExLink link (*transport);
    Fetch::FetchOptions options;
    options.onlySlots = { 0, 1 };
    Fetch::Fetcher fetcher ({}, fetchProfile, link, options);
    const auto result = fetcher.run();
    ASSERT_EQ (result.slots.size(), 2u) << result.error;
    EXPECT_EQ (result.slots[0].status, Fetch::SlotStatus::ok);
    Fetch::ProfileSynth model (*profile);
    EXPECT_EQ (result.slots[1].name, model.nameOf (1));
}
