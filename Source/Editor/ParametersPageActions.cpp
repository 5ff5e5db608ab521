#include "Editor/ParametersPageActions.h"

ParametersPageActions::ParametersPageActions (TavorinAudioProcessor& processor, MainLayout& layout, DataStore& store)
    : versions (processor, layout), soundRead (processor, layout, store), learn (processor, layout, store)
{
}

void ParametersPageActions::install()
{
    versions.install();
    soundRead.install();
    learn.install();
}

void ParametersPageActions::pushToUi()
{
    versions.pushToUi();
}
