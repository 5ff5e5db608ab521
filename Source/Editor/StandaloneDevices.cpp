#include "StandaloneDevices.h"

#include "Plugin/StandaloneAudioSettings.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace Tavorin::StandaloneDevices
{
    void installFor (const juce::AudioProcessor& processor)
    {
        if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone || gShowStandaloneAudioSettings)
            return;

        gShowStandaloneAudioSettings = []
        {
            if (auto* holder = juce::StandalonePluginHolder::getInstance())
                holder->showAudioSettingsDialog();
        };
    }
}
