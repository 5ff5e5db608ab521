#include "Fetch/MidiPortTransport.h"

#include <gtest/gtest.h>

namespace
{
    juce::MidiDeviceInfo device (const char* name, const char* identifier)
    {
        return juce::MidiDeviceInfo (name, identifier);
    }
}

TEST (MidiPortTransport, FindPortPrefersAnIdentifierOverADisplayName)
{
    const juce::Array<juce::MidiDeviceInfo> devices {
        device ("Synth A", "20:0"),
        device ("20:1", "21:0"),          // a display name that looks like another identifier
        device ("Synth B", "20:1"),
        device ("Synth A", "22:0"),
        device ("synth c", "23:0"),
    };

    struct Case { const char* text; int index; };
    const Case cases[] = {
        { "20:1", 2 },        // identifier wins over the display name of device 1
        { "Synth A", 0 },     // first display name
        { "22:0", 3 },
        { "Synth C", -1 },    // names are case-sensitive
        { "Synth", -1 },
        { "", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Fetch::MidiPortTransport::findPort (devices, c.text), c.index) << c.text;

    EXPECT_EQ (Fetch::MidiPortTransport::findPort ({}, "20:0"), -1);
}

TEST (MidiPortTransport, MissingOutputIsReportedAndTheInputIsNotTried)
{
    juce::String error;
    auto transport = Fetch::MidiPortTransport::open ("No Such In", "No Such Out", error);
    EXPECT_EQ (transport, nullptr);
    EXPECT_EQ (error, "The MIDI output \"No Such Out\" isn't available. Check that the synth or interface is connected.");
}
