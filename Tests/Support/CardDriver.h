// Answers the in-window question cards of the UI kit as a user would: the
// plain and three-way cards and the text prompt, found in front on a host.
#pragma once

#include "UI/ConfirmOverlay.h"

namespace Tavorin::Testing::CardDriver
{
    // The title of the card in front, or empty when none is open.
    inline juce::String frontTitle (juce::Component& host)
    {
        auto* card = Widgets::frontConfirmOverlay (host);
        return card != nullptr ? card->options.title : juce::String();
    }

    inline juce::String frontMessage (juce::Component& host)
    {
        auto* card = Widgets::frontConfirmOverlay (host);
        return card != nullptr ? card->options.message : juce::String();
    }

    // Answers the card in front; false when no card is open. A prompt takes the text first.
    inline bool answer (juce::Component& host, Widgets::ConfirmResult result, const juce::String& promptText = {})
    {
        auto* card = Widgets::frontConfirmOverlay (host);
        if (card == nullptr)
            return false;
        if (card->options.prompt)
            card->promptField.setText (promptText, false);
        card->finish (result);
        return true;
    }
}
