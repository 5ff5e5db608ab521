#include "Synthesizer.h"

const PresetConfiguration* Synthesizer::activeConfiguration() const
{
    if (activeConfigurationId.isEmpty())
        return nullptr;

    for (auto& configuration : configurations)
        if (configuration.id == activeConfigurationId)
            return &configuration;

    return nullptr;
}

PresetConfiguration* Synthesizer::activeConfiguration()
{
    return const_cast<PresetConfiguration*> (std::as_const (*this).activeConfiguration());
}

const std::vector<Bank>& Synthesizer::banks() const
{
    static const std::vector<Bank> none;
    auto* configuration = activeConfiguration();
    return configuration != nullptr ? configuration->banks : none;
}

const std::vector<Preset>& Synthesizer::presets() const
{
    static const std::vector<Preset> none;
    auto* configuration = activeConfiguration();
    return configuration != nullptr ? configuration->presets : none;
}
