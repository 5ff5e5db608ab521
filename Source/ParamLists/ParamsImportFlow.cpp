#include "ParamLists/ParamsImportFlow.h"

#include "ParamLists/SectionFilterPanel.h"
#include "Store/DataStore.h"
#include "UI/Theme.h"
#include "UI/Widgets.h"

namespace ParamsImport
{
namespace
{
    Testing::MenuShower menuShower;

    using ParentPointer = juce::Component::SafePointer<juce::Component>;

    void show (const Message& m) { showMessage (m.warning, m.title, m.text); }

    // Closes the section dialog when the component it was opened from goes: a
    // dialog whose window has closed could store nothing.
    class DialogCloser : private juce::ComponentListener
    {
    public:
        DialogCloser (juce::Component& opener, juce::Component::SafePointer<juce::DialogWindow> dialogToClose)
            : watched (&opener), dialog (dialogToClose)
        {
            opener.addComponentListener (this);
        }

        ~DialogCloser() override
        {
            if (watched != nullptr)
                watched->removeComponentListener (this);
        }

    private:
        void componentBeingDeleted (juce::Component& component) override
        {
            component.removeComponentListener (this);
            if (dialog != nullptr)
                dialog->exitModalState (0);
        }

        juce::Component::SafePointer<juce::Component> watched;
        juce::Component::SafePointer<juce::DialogWindow> dialog;

        JUCE_DECLARE_NON_COPYABLE (DialogCloser)
    };

    void showMenu (juce::Component& target, juce::PopupMenu menu, std::function<void (int)> handler)
    {
        if (menuShower)
            menuShower (menu, std::move (handler));
        else
            menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target), std::move (handler));
    }
}

Testing::MenuShower Testing::setMenuShower (MenuShower shower)
{
    std::swap (menuShower, shower);
    return shower;
}

//==============================================================================
void importCsv (juce::Component& parent, DataStore& store, const juce::String& synthId, const juce::File& csv,
                const juce::String& note, ImportDone onDone)
{
    auto list = std::make_shared<Parameters::SynthConfig>();
    auto warnings = std::make_shared<Parameters::ImportWarnings>();
    juce::String error;
    if (! readForImport (csv, store, synthId, *list, *warnings, error))
    {
        showMessage (true, "Couldn't import parameters CSV", error);
        return;
    }

    auto panel = std::make_unique<SectionFilterPanel> (csv.getFileName(), list->params, list->sectionGroups);
    panel->setSize (Theme::px (560.0f * Theme::CurrentScale), Theme::px (620.0f * Theme::CurrentScale));
    auto* content = panel.get();
    const int width = panel->getWidth(), height = panel->getHeight();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Select sections to import";
    options.dialogBackgroundColour = Theme::Background;
    options.content.setOwned (panel.release());
    options.componentToCentreAround = &parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    juce::Component::SafePointer<juce::DialogWindow> dialog (options.launchAsync());
    // The window was sized around its own title bar before the native one replaced it.
    dialog->setContentComponentSize (width, height);
    // Centred again at the size it has now.
    dialog->centreAroundComponent (&parent, dialog->getWidth(), dialog->getHeight());

    ParentPointer parentPointer (&parent);
    auto* storePointer = &store;
    // Owned by the panel's callbacks, so it goes with the dialog.
    auto closer = std::make_shared<DialogCloser> (parent, dialog);
    auto imported = std::make_shared<bool> (false);

    content->onImport = [content, parentPointer, storePointer, synthId, list, warnings, note, onDone, dialog, closer,
                         imported] {
        // One import per dialog: a second press before it closes stores nothing.
        if (*imported)
            return;
        *imported = true;
        content->importButton.setEnabled (false);
        const auto selected = content->selected;
        auto groups = keptGroups (content->groups, selected);

        // Posted: the dialog and this panel are deleted when it closes.
        juce::MessageManager::callAsync ([parentPointer, storePointer, synthId, list, warnings, note, onDone, dialog,
                                          selected, groups = std::move (groups)]() mutable {
            if (parentPointer != nullptr)
            {
                auto chosen = *list;
                keepSelection (chosen, selected, std::move (groups));
                juce::String settingsNote;
                if (storeList (*storePointer, synthId, chosen, &settingsNote))
                {
                    if (onDone)
                        onDone (synthId);
                    showMessage (false, "Parameters imported",
                                 importSummary ((int) chosen.params.size(), (int) selected.size(), *warnings, note,
                                                settingsNote));
                }
            }
            if (dialog != nullptr)
                dialog->exitModalState (1);
        });
    };

    content->onCancel = [dialog, closer] {
        juce::MessageManager::callAsync ([dialog] {
            if (dialog != nullptr)
                dialog->exitModalState (0);
        });
    };
}

//==============================================================================
void findOnMidiGuide (juce::Component& parent, DataStore& store, const juce::String& synthId, ImportDone onDone,
                      SynthChanged onSynthChanged, std::function<void()> onFinished)
{
    const auto* synth = store.findSynth (synthId);
    if (synth == nullptr)
    {
        if (onFinished)
            onFinished();
        return;
    }

    // The search's steps all carry onDone along, so whatever holds its last copy
    // is the last of the search.
    if (onFinished)
    {
        struct Finished
        {
            std::function<void()> call;
            ~Finished() { juce::MessageManager::callAsync (std::move (call)); }
        };
        auto finished = std::make_shared<Finished>();
        finished->call = std::move (onFinished);
        onDone = [onDone = std::move (onDone), finished] (const juce::String& id) {
            if (onDone)
                onDone (id);
        };
    }

    ParentPointer parentPointer (&parent);
    auto* storePointer = &store;
    const auto name = synth->name.trim();
    findLists (synth->name, synth->manufacturer,
               [parentPointer, storePointer, synthId, name, onDone, onSynthChanged] (
                   const std::vector<MidiGuide::Match>& matches, bool indexLoaded) {
                   if (parentPointer == nullptr || storePointer->findSynth (synthId) == nullptr)
                       return;
                   if (matches.empty())
                   {
                       show (nothingFoundMessage (name, indexLoaded));
                       return;
                   }
                   offer (*parentPointer, *storePointer, synthId, matches, onDone, onSynthChanged);
               },
               true);
}

void offer (juce::Component& parent, DataStore& store, const juce::String& synthId,
            std::vector<MidiGuide::Match> matches, ImportDone onDone, SynthChanged onSynthChanged)
{
    const auto* synth = store.findSynth (synthId);
    if (synth == nullptr || matches.empty())
        return;

    const auto text = offerText (synth->name.trim(), matches);
    Widgets::ConfirmOptions options;
    options.title = text.title;
    options.message = text.message;
    options.confirmText = text.confirmText;
    options.cancelText = text.cancelText;
    options.primary = true;
    options.alternateText = text.alternateText;

    ParentPointer parentPointer (&parent);
    auto* storePointer = &store;
    Widgets::showConfirm3 (parent, options,
                           [parentPointer, storePointer, synthId, matches, onDone, onSynthChanged] (
                               Widgets::ConfirmResult result) {
                               if (parentPointer == nullptr)
                                   return;
                               if (result == Widgets::ConfirmResult::Confirm)
                               {
                                   install (*parentPointer, *storePointer, synthId, matches.front().device, onDone,
                                            onSynthChanged);
                               }
                               else if (result == Widgets::ConfirmResult::Alternate)
                               {
                                   showMenu (*parentPointer, otherMatchesMenu (matches),
                                             [parentPointer, storePointer, synthId, matches, onDone,
                                              onSynthChanged] (int chosen) {
                                                 chooseOtherMatch (parentPointer, *storePointer, synthId, matches,
                                                                   chosen, onDone, onSynthChanged);
                                             });
                               }
                           });
}

juce::PopupMenu otherMatchesMenu (const std::vector<MidiGuide::Match>& matches)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Parameter lists");
    for (size_t i = 0; i < matches.size(); ++i)
        menu.addItem ((int) i + 1, otherMatchText (matches[i].device), true, false);
    return menu;
}

void chooseOtherMatch (ParentPointer parent, DataStore& store, const juce::String& synthId,
                       const std::vector<MidiGuide::Match>& matches, int chosenId, ImportDone onDone,
                       SynthChanged onSynthChanged)
{
    if (parent == nullptr || chosenId < 1 || chosenId > (int) matches.size())
        return;
    install (*parent, store, synthId, matches[(size_t) chosenId - 1].device, std::move (onDone),
             std::move (onSynthChanged));
}

void install (juce::Component& parent, DataStore& store, const juce::String& synthId, MidiGuide::Device device,
              ImportDone onDone, SynthChanged onSynthChanged)
{
    ParentPointer parentPointer (&parent);
    auto* storePointer = &store;
    MidiGuide::downloadCsv (device, [parentPointer, storePointer, synthId, device, onDone, onSynthChanged] (
                                        const juce::File& csv, const juce::String& error) {
        if (parentPointer == nullptr)
        {
            MidiGuide::deleteDownload (csv);
            return;
        }
        if (error.isNotEmpty() || csv == juce::File())
        {
            show (downloadFailedMessage (device, error));
            return;
        }

        if (const auto* synth = storePointer->findSynth (synthId))
            if (synth->manufacturer.trim().isEmpty())
            {
                storePointer->updateSynthesizer (synthId, synth->name, device.manufacturer);
                if (onSynthChanged)
                    onSynthChanged();
            }

        importCsv (*parentPointer, *storePointer, synthId, csv, sourceNote (device), onDone);
        MidiGuide::deleteDownload (csv);
    });
}
}
