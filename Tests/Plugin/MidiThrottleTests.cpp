#include "Plugin/MidiThrottle.h"

#include "../Support/MessageLoop.h"

#include <gtest/gtest.h>

using namespace Tavorin::Testing;

namespace
{
    struct Sends
    {
        std::vector<juce::String> log;

        MidiThrottle::PendingSend make (const juce::String& text)
        {
            return [this, text] { log.push_back (text); };
        }
    };
}

TEST (MidiThrottle, IntervalBelowOneSendsAtOnceAndStoresNothing)
{
    MidiThrottle throttle;
    Sends sends;

    for (const int interval : { 0, -3 })
    {
        throttle.schedule ("Amp::Level", sends.make ("now"), interval);
        EXPECT_EQ (throttle.pendingCount(), 0);
    }

    EXPECT_EQ (sends.log, (std::vector<juce::String> { "now", "now" }));
}

TEST (MidiThrottle, KeepsTheLatestSendPerParameterInIdOrder)
{
    MidiThrottle throttle;
    throttle.changeInterval (10000);   // no tick during the test
    Sends sends;

    for (int i = 1; i <= 5; ++i)
        throttle.schedule ("Filter::Cutoff", sends.make ("cutoff " + juce::String (i)), 5);
    throttle.schedule ("Amp::Level", sends.make ("level"), 5);

    EXPECT_TRUE (sends.log.empty());
    EXPECT_EQ (throttle.pendingCount(), 2);

    throttle.flush();
    EXPECT_EQ (sends.log, (std::vector<juce::String> { "level", "cutoff 5" }));
    EXPECT_EQ (throttle.pendingCount(), 0);
}

TEST (MidiThrottle, TimerSendsAtTheNextTick)
{
    MidiThrottle throttle;
    Sends sends;
    EXPECT_TRUE (throttle.isRunning());

    throttle.schedule ("Amp::Level", sends.make ("level"), MidiThrottle::initialIntervalMs);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! sends.log.empty(); }));
    EXPECT_EQ (sends.log, (std::vector<juce::String> { "level" }));
}

TEST (MidiThrottle, SendStoredDuringAFlushWaitsForTheNextTick)
{
    MidiThrottle throttle;
    throttle.changeInterval (10000);
    Sends sends;

    throttle.schedule ("A", [&] { sends.log.push_back ("a"); throttle.schedule ("B", sends.make ("b"), 5); }, 5);
    throttle.flush();
    EXPECT_EQ (sends.log, (std::vector<juce::String> { "a" }));
    EXPECT_EQ (throttle.pendingCount(), 1);
}

TEST (MidiThrottle, DroppingToZeroFlushesAndStopsTheTimer)
{
    MidiThrottle throttle;
    Sends sends;
    throttle.changeInterval (20);
    throttle.schedule ("A", sends.make ("a"), 20);

    throttle.changeInterval (0);
    EXPECT_EQ (sends.log, (std::vector<juce::String> { "a" }));
    EXPECT_FALSE (throttle.isRunning());
}

TEST (MidiThrottle, DestructionDropsPendingSendsUnsent)
{
    Sends sends;
    {
        MidiThrottle throttle;
        throttle.schedule ("A", sends.make ("a"), 5);
    }
    runMessageLoopFor (30);
    EXPECT_TRUE (sends.log.empty());
}
