#include "StandaloneAudioSettings.h"

namespace Tavorin
{
    std::function<void()> gShowStandaloneAudioSettings;
}
