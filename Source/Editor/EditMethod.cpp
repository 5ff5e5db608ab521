#include "Editor/EditMethod.h"

#include <vector>

namespace Parameters
{
    EditMethod editMethodFor (const juce::String& profileId)
    {
        static const std::vector<juce::String> wholePatch { "casio-cz-101", "casio-cz-5000", "ensoniq-esq-1",
                                                            "ensoniq-sq-80", "oberheim-xpander" };
        // Roland models that are edited with CC and NRPN although the maker's others take SysEx.
        static const std::vector<juce::String> ccNrpnRoland { "roland-se-02", "roland-ju-06a" };
        static const std::vector<juce::String> sysexPrefixes {
            "roland-", "kawai-", "emu-", "ensoniq-", "access-virus", "oberheim-matrix", "korg-m1", "korg-01-w",
            "korg-dw-8000", "korg-wavestation", "korg-kingkorg", "korg-m3", "korg-triton", "korg-r3",
            "yamaha-dx7", "yamaha-dx11", "yamaha-tx802", "yamaha-tx81z", "yamaha-cs1x", "yamaha-cs2x",
            "yamaha-modx", "yamaha-montage", "waldorf-q", "waldorf-micro-q", "waldorf-blofeld", "waldorf-kyra",
            "alesis-andromeda", "dsi-evolver"
        };

        const auto isOneOf = [&profileId] (const std::vector<juce::String>& ids) {
            for (const auto& id : ids)
                if (profileId == id)
                    return true;
            return false;
        };

        if (profileId.isEmpty())
            return EditMethod::NoProfile;
        if (isOneOf (wholePatch))
            return EditMethod::WholePatch;
        if (isOneOf (ccNrpnRoland))
            return EditMethod::CcNrpn;
        for (const auto& prefix : sysexPrefixes)
            if (profileId.startsWith (prefix))
                return EditMethod::SysEx;
        return EditMethod::CcNrpn;
    }
}
