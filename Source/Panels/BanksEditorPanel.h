// The sheet in which the user edits one synthesizer's banks and MIDI settings:
// an upper card with the numbering, channel, device id, throttle, program-change
// delay, bank numbering and SysEx preference, the parameter list's line and its
// clearing; a lower card with one row per bank of the active configuration,
// named and numbered in place, moved, added and deleted. Every change goes to
// the store at once.
#pragma once

#include "LibraryFiles/Bank.h"
#include "Panels/InlineEdit.h"
#include "UI/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class DataStore;

namespace Parameters
{
    struct SynthConfig;
}

class BanksEditorPanel : public juce::Component, public juce::ListBoxModel
{
public:
    // The sheet's size in the main window's card, in unscaled units.
    static constexpr int sheetWidth = 1000;
    static constexpr int sheetHeight = 752;

    struct Labelled
    {
        juce::String text; // drawn upper-case
        juce::Rectangle<int> area;
    };

    class RowComponent;

    BanksEditorPanel (DataStore& store, juce::String synthId);
    ~BanksEditorPanel() override;

    std::function<void()> onClose;
    std::function<void (const juce::String& synthId)> onParametersChanged;
    DataStore& store;
    juce::String synthId;
    std::vector<Bank> banks; // the active configuration's banks as the list shows them
    juce::TextButton closeButton { "Close" };
    juce::Rectangle<int> titleArea, settingsCard, banksCard;
    std::vector<Labelled> labels;

    Widgets::SegmentedControl numberBaseControl { { "0", "1" } };
    Widgets::SegmentedControl globalNumberingControl { { "Off", "On" } };
    juce::ComboBox channelBox;
    juce::ComboBox deviceIdBox;
    Widgets::SegmentedControl throttleControl { msLabels() };
    Widgets::SegmentedControl pcDelayControl { msLabels() };
    Widgets::SegmentedControl bankNumbersControl { { "Manual's", "Alternative" } };
    juce::ToggleButton preferSysExToggle { "Prefer SysEx over CC" };
    juce::Label csvStatusLabel;
    juce::TextButton clearButton { "Clear parameters" };
    juce::Rectangle<int> csvCaptionArea;

    juce::TextButton addBankButton { "Add bank" };
    juce::Rectangle<int> banksCaptionArea, columnHeaderArea;
    juce::ListBox bankList;

    // ---- the bank rows ----
    void refresh();
    void confirmDeleteBank (const juce::String& bankId);
    void commitBank (const juce::String& bankId, const juce::String& name, int msb, int lsb);
    void addBank();
    void moveBankUp (const juce::String& bankId);
    void moveBankDown (const juce::String& bankId);

    // The row component of a list row while it is on screen, else null.
    RowComponent* rowFor (int row) const;

    // ---- the MIDI settings ----
    void refreshSettingsControls();
    static void setMsChoice (Widgets::SegmentedControl& control, int ms);
    void clearParameters();

    // The value of a millisecond segment: the five fixed ones, or the number a
    // sixth label starts with.
    static int msValueOf (const Widgets::SegmentedControl& control, int index);
    static juce::StringArray msLabels();

    void paint (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

private:
    void chooseNumberBase (int index);
    void chooseGlobalNumbering (int index);
    void chooseBankNumbers (int index);
    // Stores a copy of the synth's list (a default one when it has none) after the change.
    void storeMidiSetting (const std::function<void (Parameters::SynthConfig&)>& change);
    void layOutSettings (juce::Rectangle<int> card);
    void layOutBanks (juce::Rectangle<int> card);
    juce::String synthName() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BanksEditorPanel)
};

class BanksEditorPanel::RowComponent : public juce::Component, public juce::TextEditor::Listener
{
public:
    RowComponent();
    ~RowComponent() override;

    std::function<void (const juce::String& bankId, const juce::String& name, int msb, int lsb)> onCommit;
    std::function<void (const juce::String& bankId)> onDelete;
    std::function<void (const juce::String& bankId)> onMoveUp;
    std::function<void (const juce::String& bankId)> onMoveDown;

    juce::String bankId;
    InlineEdit nameEdit, msbEdit, lsbEdit;
    Widgets::IconButton upButton { "Move bank up", Icons::Glyph::ChevronUp };
    Widgets::IconButton downButton { "Move bank down", Icons::Glyph::ChevronDown };
    Widgets::IconButton deleteButton { "Delete bank", Icons::Glyph::Delete };
    int msbX = 0, lsbX = 0;
    int numberWidth = 0;
    juce::String shownName;
    int shownMsb = 0, shownLsb = 0;

    // Stores the fields when they differ from what the row last showed.
    void commit();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RowComponent)
};
