// The searchable picker of the built-in device profiles: a card over the whole
// window with a tab per support level, a search field and the matching models.
// ModelPicker::Box is the combo box whose popup is this card.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ModelPicker
{
    struct Options
    {
        juce::String title;
        juce::String currentProfileId;  // pre-selected; empty for none
        juce::String confirmText;
        juce::String extraText;         // a third button; empty for none
    };

    enum class Result { Cancelled = 0, Chosen = 1, Extra = 2 };

    // The profile id is empty except for Chosen.
    using Completion = std::function<void (Result, const juce::String& profileId)>;

    // Opens over the window of parent and returns at once. The completion runs
    // exactly once, or never when the window's content goes while the card is open.
    void show (juce::Component& parent, Options options, Completion done);

    // Component ID of the open card, for owners and tests.
    inline constexpr const char* overlayId = "ModelPicker::Overlay";

    // Item ids are indices into Fetch::BuiltinProfiles::all() + 1; the owner fills them.
    class Box : public juce::ComboBox
    {
    public:
        Box() = default;
        void showPopup() override;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Box)
    };

    // What tests read of an open card: the card found on a host, its tab, rows and
    // search text, and the actions a user takes.
    namespace Inspect
    {
        juce::Component* openCard (juce::Component& host);
        int tab (juce::Component& card);
        void setTab (juce::Component& card, int tab);
        juce::StringArray tabLabels (juce::Component& card);
        juce::StringArray rowIds (juce::Component& card);      // profile ids in display order
        int selectedRow (juce::Component& card);
        void setSearch (juce::Component& card, const juce::String& text);
        juce::Rectangle<int> cardBounds (juce::Component& card);
        juce::TextButton* button (juce::Component& card, int which); // 0 confirm, 1 cancel, 2 extra
        juce::ListBox* list (juce::Component& card);
        juce::TextEditor* search (juce::Component& card);
    }
}
