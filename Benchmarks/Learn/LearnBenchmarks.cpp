// The recording dialog asks the recorder for its items every 250 ms on the
// message thread: items() over a recorder filled to its caps, and the cost of
// filing one message on the MIDI input thread.
#include "Learn/ParamLearn.h"
#include "LibraryFiles/SynthConfig.h"

#include <benchmark/benchmark.h>

namespace
{
    using Message = std::vector<uint8_t>;

    Parameters::SynthConfig emptyList()
    {
        Parameters::SynthConfig list;
        list.manufacturer = "Acme";
        list.device = "X1";
        return list;
    }

    // One SysEx control per burst (each with its own head), every burst full
    // at 2000 messages, and 16 CC controls with their 40 kept messages.
    void fill (Parameters::Learn::Recorder& recorder, int sysexControls)
    {
        for (int c = 0; c < sysexControls; ++c)
            for (int i = 0; i < (int) Parameters::Learn::recorderSysExGroupLimit; ++i)
                recorder.add ({ 0xf0, 0x43, 0x10, (uint8_t) c, 0x00, 0x00, 0x21, (uint8_t) (i % 128), (uint8_t) (i / 128), 0xf7 });
        for (int cc = 0; cc < 16; ++cc)
            for (int v = 0; v < 128; ++v)
                recorder.add ({ 0xb0, (uint8_t) (20 + cc), (uint8_t) v });
    }

    void recorderItemsAtTheCaps (benchmark::State& state)
    {
        Parameters::Learn::Recorder recorder (emptyList());
        fill (recorder, (int) state.range (0));
        size_t items = 0;
        for (auto _ : state)
        {
            const auto found = recorder.items();
            items = found.size();
            benchmark::DoNotOptimize (found.data());
        }
        state.counters["items"] = (double) items;
        state.counters["sysexMessages"] = (double) (state.range (0) * (int) Parameters::Learn::recorderSysExGroupLimit);
    }
    BENCHMARK (recorderItemsAtTheCaps)->Arg (1)->Arg (4)->Arg (8)->Unit (benchmark::kMillisecond);

    void recorderAddOneMessage (benchmark::State& state)
    {
        Parameters::Learn::Recorder recorder (emptyList());
        fill (recorder, 8);
        const Message cc { 0xb0, 74, 10 };
        const Message sysex { 0xf0, 0x43, 0x10, 0x07, 0x00, 0x00, 0x21, 0x05, 0x01, 0xf7 };
        bool flip = false;
        for (auto _ : state)
        {
            recorder.add ((flip = ! flip) ? cc : sysex);
        }
    }
    BENCHMARK (recorderAddOneMessage);
}
