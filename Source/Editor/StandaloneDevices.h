// Points the process-wide "Open devices" hook at the standalone application's
// audio and MIDI settings; inside a host it stays empty.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Tavorin::StandaloneDevices
{
    // Sets Tavorin::gShowStandaloneAudioSettings when the processor runs in
    // the standalone application. Message thread.
    void installFor (const juce::AudioProcessor& processor);
}
