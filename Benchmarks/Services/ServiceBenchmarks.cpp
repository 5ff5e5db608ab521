// Costs of preparing a report: redacting a Get patches report with a long
// traffic log, and fitting an oversized text to the service's limit.
#include "Services/Service.h"

#include <benchmark/benchmark.h>

namespace
{
    // A report as the Get patches panel builds it: ports, 512 slot lines with
    // program names, paths in the user's words and a traffic log of hex lines.
    juce::String typicalReport (int trafficLines)
    {
        juce::String text;
        text << "Tavorin problem report\nTavorin 1.3.7, Debian GNU/Linux 12, x86_64\n"
             << "Model: Poly 8 (poly-8), spec-based\nRead: asking the synth\n"
             << "Ports: in \"Poly 8 MIDI In\", out \"Poly 8 MIDI Out\", MIDI channel 3, device id 0\n\n"
             << "What happened (written by the user):\nI saved /Users/ann/Documents/Sets/live.syx and wrote ann@example.com\n\nSlots:\n";

        for (int i = 0; i < 512; ++i)
            text << "  A " << (i + 1) << ": ok  [Brass " << i << "] Lead  142 bytes\n";

        text << "\nMIDI traffic (> to the synth, < from the synth):\n";

        for (int i = 0; i < trafficLines; ++i)
            text << "12:00:" << juce::String (i % 60).paddedLeft ('0', 2) << ".000 > F0 41 10 00 00 00 3A 11 10 00 00 00 00 00 00 40 30 F7\n";

        return text;
    }

    void redactReport (benchmark::State& state)
    {
        auto text = typicalReport ((int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (Service::redact (text, false, "ann", "Ann Smith", "/Users/ann"));

        state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
    }

    void fitOversizedText (benchmark::State& state)
    {
        auto text = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), (int) state.range (0));

        for (auto _ : state)
            benchmark::DoNotOptimize (Service::fitReportText (text));
    }
}

BENCHMARK (redactReport)->Arg (100)->Arg (2000)->Unit (benchmark::kMillisecond);
BENCHMARK (fitOversizedText)->Arg (20000)->Arg (1000000)->Unit (benchmark::kMicrosecond);
