// Renders the UI kit (palette, glyphs, the framework's controls in the look-and-feel,
// the widgets, the question card and the drop well) in each of their states to one
// PNG per UI scale:  TavorinGallery <output folder> [scale ...]   (default 1 and 1.5);
// at scale 1 also the Presets page's widgets, 1024 x 640 each (editor-*.png).
// Focus rings need a display (run under xvfb-run when there is none).
#include "UI/ConfirmOverlay.h"
#include "UI/DialogParts.h"
#include "UI/DropWell.h"
#include "EditorScenes.h"
#include "UI/TavorinLookAndFeel.h"
#include "WindowAtoms.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    using Theme::px;
    using W = Theme::Weight;

    constexpr int boardWidth = 1180;
    constexpr int rowGap = 14;

    // Paints a caption over each section.
    struct Caption : juce::Component
    {
        explicit Caption (juce::String t) : text (std::move (t)) {}
        void paint (juce::Graphics& g) override
        {
            Widgets::drawSectionLabel (g, text, getLocalBounds(), juce::Justification::bottomLeft, Theme::TextDim);
        }
        juce::String text;
    };

    // Paints a callable into its bounds: swatches, glyphs, menu rows drawn straight through the look-and-feel.
    struct Painter : juce::Component
    {
        explicit Painter (std::function<void (juce::Graphics&, juce::Component&)> f) : fn (std::move (f)) {}
        void paint (juce::Graphics& g) override { fn (g, *this); }
        std::function<void (juce::Graphics&, juce::Component&)> fn;
    };

    class Board : public juce::Component
    {
    public:
        explicit Board (juce::LookAndFeel& lf)
        {
            setLookAndFeel (&lf);
            build();
        }

        ~Board() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override { g.fillAll (Theme::Ground); }

        // Components that show their focus ring in a second pass.
        std::vector<juce::Component*> focusRow;

    private:
        float s = Theme::CurrentScale;
        int y = 0;
        int x = 0;
        std::vector<std::unique_ptr<juce::Component>> owned;
        juce::File tempFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("presets.csv");

        template <typename C, typename... Args>
        C& add (int w, int h, Args&&... args)
        {
            auto c = std::make_unique<C> (std::forward<Args> (args)...);
            auto& ref = *c;
            addAndMakeVisible (ref);
            ref.setBounds (x, y, w, h);
            x += w + px (10.0f * s);
            owned.push_back (std::move (c));
            return ref;
        }

        void section (const juce::String& caption)
        {
            if (x > 0)
                newRow (0);
            x = px (16.0f * s);
            add<Caption> (px ((float) boardWidth * s), px (22.0f * s), caption);
            newRow (px (22.0f * s));
            y += px (4.0f * s);
        }

        void newRow (int height)
        {
            y += height + px ((float) rowGap * s);
            x = px (16.0f * s);
        }

        juce::TextButton& button (const juce::String& text, Widgets::ButtonStyle style, juce::Button::ButtonState state,
                                  bool enabled = true, bool selected = false, Icons::Glyph icon = Icons::Glyph::None)
        {
            auto& b = add<juce::TextButton> (0, px (Theme::ControlHeight), text);
            Widgets::setStyle (b, style);
            Widgets::setIcon (b, icon);
            if (selected)
                Widgets::setSelected (b, true);
            b.setSize (juce::jmax (Widgets::idealButtonWidth (b), px (88.0f * s)), b.getHeight());
            x += b.getWidth();
            b.setEnabled (enabled);
            b.setState (state);
            return b;
        }

        void build()
        {
            using BS = Widgets::ButtonStyle;
            const int rowH = px (Theme::ControlHeight);

            section ("Palette");
            const std::pair<const char*, juce::Colour> palette[] = {
                { "Ground", Theme::Ground }, { "MenuBar", Theme::MenuBar }, { "ViewBar", Theme::ViewBar },
                { "ViewBarHover", Theme::ViewBarHover }, { "Card", Theme::Card }, { "Item", Theme::Item },
                { "ItemHover", Theme::ItemHover }, { "SelectedTab", Theme::SelectedTab }, { "Pill", Theme::Pill },
                { "Well", Theme::Well }, { "RowDivider", Theme::RowDivider }, { "TransportDivider", Theme::TransportDivider },
                { "Text", Theme::Text }, { "TextDim", Theme::TextDim }, { "AccentGreen", Theme::AccentGreen },
                { "OnAccent", Theme::OnAccent }, { "ScrimColour", Theme::ScrimColour }, { "ShadowColour", Theme::ShadowColour },
                { "CategoryRed", Theme::CategoryRed }, { "CategoryOrange", Theme::CategoryOrange },
                { "CategoryYellow", Theme::CategoryYellow }, { "CategoryBlue", Theme::CategoryBlue },
                { "CategoryPurple", Theme::CategoryPurple }, { "CategoryPink", Theme::CategoryPink },
                { "CategoryGrey", Theme::CategoryGrey }, { "MidiGreenSoft", Theme::MidiGreenSoft }, { "DangerSoft", Theme::DangerSoft },
            };
            int n = 0;
            for (auto& [name, colour] : palette)
            {
                auto label = juce::String (name);
                auto c = colour;
                add<Painter> (px (120.0f * s), px (46.0f * s), [label, c, this] (juce::Graphics& g, juce::Component& self) {
                    auto r = self.getLocalBounds().toFloat();
                    g.setColour (Theme::Card);
                    g.fillRoundedRectangle (r, 6.0f * s);
                    g.setColour (c);
                    g.fillRoundedRectangle (r.removeFromTop (24.0f * s).reduced (2.0f * s), 5.0f * s);
                    g.setColour (Theme::TextDim);
                    g.setFont (Theme::fontMono (Theme::FontSizeMicro, W::Regular));
                    g.drawText (label, r.reduced (4.0f * s, 0.0f), juce::Justification::centredLeft, true);
                });
                if (++n % 8 == 0)
                    newRow (px (46.0f * s));
            }
            newRow (px (46.0f * s));

            section ("Fonts");
            add<Painter> (px (1140.0f * s), px (96.0f * s), [this] (juce::Graphics& g, juce::Component&) {
                const std::pair<const char*, juce::Font> fonts[] = {
                    { "Geist Regular 13.5", Theme::font (Theme::FontSize, W::Regular) },
                    { "Geist Medium 14", Theme::font (Theme::FontSizeButton, W::Medium) },
                    { "Geist SemiBold 17", Theme::font (Theme::FontSizeTitle, W::SemiBold) },
                    { "Geist Bold 22", Theme::font (Theme::FontSizeValue, W::Bold) },
                    { "Geist Mono 12.5 0123456789", Theme::fontMono (Theme::FontSizeMono, W::Regular) },
                    { "Geist Mono Medium 1111 8888", Theme::fontMono (Theme::FontSizeMono, W::Medium) },
                };
                float fx = 0.0f;
                for (int i = 0; i < 6; ++i)
                {
                    const float fy = i < 3 ? 0.0f : 48.0f * s;
                    if (i == 3)
                        fx = 0.0f;
                    g.setColour (Theme::Text);
                    g.setFont (fonts[i].second);
                    g.drawText (fonts[i].first, juce::Rectangle<float> (fx, fy, 370.0f * s, 40.0f * s), juce::Justification::centredLeft);
                    fx += 380.0f * s;
                }
            });
            newRow (px (96.0f * s));

            section ("Icons at IconSize and at 40, stroked and filled");
            for (int i = 1; i <= Icons::glyphCount; ++i)
            {
                add<Painter> (px (36.0f * s), px (58.0f * s), [i, this] (juce::Graphics& g, juce::Component& self) {
                    const float w = (float) self.getWidth();
                    Icons::draw (g, (Icons::Glyph) i, juce::Rectangle<float> (Theme::IconSize, Theme::IconSize).withCentre ({ w / 2.0f, 14.0f * s }),
                                 Theme::Text);
                    g.setColour (Theme::TextDim);
                    g.setFont (Theme::fontMono (Theme::FontSizeMicro, W::Regular));
                    g.drawText (juce::String (i), juce::Rectangle<float> (0.0f, 34.0f * s, w, 18.0f * s), juce::Justification::centred);
                });
                if (i == 14)
                    newRow (px (58.0f * s));
            }
            newRow (px (58.0f * s));
            for (int i = 1; i <= Icons::glyphCount; ++i)
            {
                add<Painter> (px (40.0f * s), px (40.0f * s), [i] (juce::Graphics& g, juce::Component& self) {
                    Icons::draw (g, (Icons::Glyph) i, self.getLocalBounds().toFloat(), Theme::AccentGreen);
                });
                if (i == 20)
                    newRow (px (40.0f * s));
            }
            newRow (px (40.0f * s));

            section ("Text buttons: normal, hover, down, selected, disabled, with glyph");
            for (auto style : { BS::Item, BS::Primary, BS::Ghost })
            {
                const juce::String name = style == BS::Item ? "Item" : style == BS::Primary ? "Primary" : "Ghost";
                button (name, style, juce::Button::buttonNormal);
                button ("Hover", style, juce::Button::buttonOver);
                button ("Down", style, juce::Button::buttonDown);
                button ("Selected", style, juce::Button::buttonNormal, true, true);
                button ("Disabled", style, juce::Button::buttonNormal, false);
                button ("Upload", style, juce::Button::buttonNormal, true, false, Icons::Glyph::Upload);
                button ({}, style, juce::Button::buttonNormal, true, false, Icons::Glyph::Gear);
                newRow (rowH);
            }

            section ("Toggle buttons, combo boxes, text fields");
            {
                auto& off = add<juce::ToggleButton> (px (150.0f * s), rowH, "Send on load");
                auto& on = add<juce::ToggleButton> (px (150.0f * s), rowH, "Ticked");
                on.setToggleState (true, juce::dontSendNotification);
                auto& hover = add<juce::ToggleButton> (px (150.0f * s), rowH, "Hovered");
                hover.setState (juce::Button::buttonOver);
                auto& dis = add<juce::ToggleButton> (px (150.0f * s), rowH, "Disabled");
                dis.setToggleState (true, juce::dontSendNotification);
                dis.setEnabled (false);
                juce::ignoreUnused (off);
                newRow (rowH);

                auto& combo = add<juce::ComboBox> (px (200.0f * s), rowH);
                combo.addItemList ({ "Juno-106", "Prophet-5", "Minilogue" }, 1);
                combo.setSelectedId (2, juce::dontSendNotification);
                auto& empty = add<juce::ComboBox> (px (200.0f * s), rowH);
                empty.setTextWhenNothingSelected ("Choose a synth");
                auto& disCombo = add<juce::ComboBox> (px (200.0f * s), rowH);
                disCombo.addItem ("Disabled", 1);
                disCombo.setSelectedId (1, juce::dontSendNotification);
                disCombo.setEnabled (false);
                newRow (rowH);

                auto& field = add<juce::TextEditor> (px (220.0f * s), rowH);
                field.setText ("Warm pad 3");
                DialogParts::styleField (field, false);
                auto& mono = add<juce::TextEditor> (px (220.0f * s), rowH);
                mono.setText ("F0 41 10 00 F7");
                DialogParts::styleField (mono, true);
                auto& readOnly = add<juce::TextEditor> (px (220.0f * s), rowH);
                readOnly.setText ("Read-only");
                readOnly.setReadOnly (true);
                DialogParts::styleField (readOnly, false);
                auto& disabled = add<juce::TextEditor> (px (220.0f * s), rowH);
                disabled.setText ("Disabled");
                disabled.setEnabled (false);
                DialogParts::styleField (disabled, false);
                newRow (rowH);
            }

            section ("Progress bars, knobs, scrollbars, tooltip");
            {
                for (double p : { 0.0, 0.01, 0.45, 1.0, -1.0 })
                {
                    auto& bar = add<Painter> (px (150.0f * s), px (18.0f * s), [p] (juce::Graphics& g, juce::Component& self) {
                        double progress = p;
                        juce::ProgressBar pb (progress);
                        pb.setLookAndFeel (&self.getLookAndFeel());
                        self.getLookAndFeel().drawProgressBar (g, pb, self.getWidth(), self.getHeight(), p,
                                                               p == 0.45 ? juce::String ("45%") : juce::String());
                    });
                    juce::ignoreUnused (bar);
                }
                newRow (px (18.0f * s));

                for (double v : { 0.0, 0.35, 0.7, 1.0 })
                {
                    auto& knob = add<juce::Slider> (px (56.0f * s), px (56.0f * s), juce::Slider::RotaryHorizontalVerticalDrag,
                                                    juce::Slider::NoTextBox);
                    knob.setRange (0.0, 1.0);
                    knob.setValue (v, juce::dontSendNotification);
                    if (v == 1.0)
                        knob.setEnabled (false);
                }
                for (bool over : { false, true })
                    for (bool down : { false, true })
                        add<Painter> (px (16.0f * s), px (56.0f * s), [over, down] (juce::Graphics& g, juce::Component& self) {
                            juce::ScrollBar bar (true);
                            self.getLookAndFeel().drawScrollbar (g, bar, 0, 0, self.getWidth(), self.getHeight(), true, 8, 30,
                                                                 over, down);
                        });
                add<Painter> (px (260.0f * s), px (30.0f * s), [] (juce::Graphics& g, juce::Component& self) {
                    self.getLookAndFeel().drawTooltip (g, "Sends bank select, then the program", self.getWidth(), self.getHeight());
                });
                newRow (px (56.0f * s));
            }

            section ("Popup menu rows");
            add<Painter> (px (300.0f * s), px (5.0f * 32.0f * s + 9.0f * s + 10.0f * s), [this] (juce::Graphics& g, juce::Component& self) {
                auto& lf = self.getLookAndFeel();
                lf.drawPopupMenuBackground (g, self.getWidth(), self.getHeight());
                const int rowHeight = px (32.0f * s);
                int ry = px (5.0f * s);
                auto row = [&] (const char* text, bool active, bool highlighted, bool ticked, bool sub, const char* shortcut) {
                    lf.drawPopupMenuItem (g, { 0, ry, self.getWidth(), rowHeight }, false, active, highlighted, ticked, sub, text,
                                          shortcut, nullptr, nullptr);
                    ry += rowHeight;
                };
                row ("Rename preset", true, false, false, false, "Ctrl+R");
                row ("Highlighted entry", true, true, false, false, "");
                row ("Ticked entry", true, false, true, false, "");
                lf.drawPopupMenuItem (g, { 0, ry, self.getWidth(), px (9.0f * s) }, true, true, false, false, false, {}, {}, nullptr, nullptr);
                ry += px (9.0f * s);
                row ("Submenu", true, false, false, true, "");
                row ("Inactive entry", false, false, false, false, "Del");
            });
            newRow (px (5.0f * 32.0f * s + 19.0f * s));

            section ("Section label, segmented controls, tab pills");
            {
                add<Widgets::SectionLabel> (px (200.0f * s), px (20.0f * s), "Presets in bank A");
                newRow (px (20.0f * s));
                auto& seg = add<Widgets::SegmentedControl> (0, px (Theme::SegmentHeight), juce::StringArray { "CC", "NRPN", "SysEx" });
                seg.setSize (seg.idealWidth(), seg.getHeight());
                x += seg.getWidth();
                seg.hover = 2;
                auto& wide = add<Widgets::SegmentedControl> (px (360.0f * s), px (Theme::SegmentHeight), juce::StringArray { "Off", "On" });
                wide.selected = 1;
                auto& monoSeg = add<Widgets::SegmentedControl> (0, px (Theme::SegmentHeight), juce::StringArray { "1", "2", "16" });
                monoSeg.mono = true;
                monoSeg.setSize (monoSeg.idealWidth(), monoSeg.getHeight());
                x += monoSeg.getWidth();
                auto& disSeg = add<Widgets::SegmentedControl> (0, px (Theme::SegmentHeight), juce::StringArray { "A", "B" });
                disSeg.setSize (disSeg.idealWidth(), disSeg.getHeight());
                x += disSeg.getWidth();
                disSeg.setEnabled (false);
                newRow (px (Theme::SegmentHeight));

                auto& tabs = add<Widgets::TabPill> (px (560.0f * s), px (Theme::ChipHeight + 14.0f * s));
                tabs.setTabs ({ { "Presets", Icons::Glyph::List }, { "Parameters", Icons::Glyph::Sliders }, { "Backups", Icons::Glyph::Archive } });
                tabs.hover = 1;
                auto& tight = add<Widgets::TabPill> (px (220.0f * s), px (Theme::ChipHeight + 14.0f * s));
                tight.setTabs ({ { "General" }, { "MIDI" }, { "Storage" } });
                tight.selected = 2;
                newRow (px (Theme::ChipHeight + 14.0f * s));
            }

            section ("Chips");
            {
                auto chip = [&] (const juce::String& text, Widgets::Chip::Style style, auto&& setup) -> Widgets::Chip& {
                    auto& c = add<Widgets::Chip> (0, px (Theme::ChipHeight), text, style);
                    setup (c);
                    c.setSize (c.getIdealWidth(), c.getHeight());
                    x += c.getWidth();
                    return c;
                };
                using CS = Widgets::Chip::Style;
                chip ("Toggle off", CS::Toggle, [] (auto&) {});
                chip ("Toggle on", CS::Toggle, [] (auto& c) { c.setToggleState (true, juce::dontSendNotification); });
                chip ("Hovered", CS::Toggle, [] (auto& c) { c.setState (juce::Button::buttonOver); });
                chip ("Selected", CS::Selected, [] (auto&) {});
                chip ("beta", CS::Badge, [] (auto&) {});
                chip ("C#3 / 61", CS::Mono, [] (auto&) {});
                chip ("Pads", CS::Toggle, [] (auto& c) { c.showDot = true; c.dotColour = Theme::CategoryPurple; });
                chip ("Liked", CS::Toggle, [] (auto& c) { c.icon = Icons::Glyph::Heart; c.selectedIcon = Icons::Glyph::HeartFilled; c.setToggleState (true, juce::dontSendNotification); });
                chip ("Bass", CS::Toggle, [] (auto& c) { c.removable = true; c.showDot = true; c.dotColour = Theme::CategoryOrange; });
                chip ("Disabled", CS::Toggle, [] (auto& c) { c.setEnabled (false); c.removable = true; });
                newRow (px (Theme::ChipHeight));
            }

            section ("Icon buttons: item, ghost, bar; hover, selected, disabled, badges");
            {
                using IS = Widgets::IconButton::Style;
                for (auto style : { IS::Item, IS::Ghost, IS::Bar })
                {
                    const int side = px (Theme::IconButtonSize);
                    add<Widgets::IconButton> (side, side, "Edit", Icons::Glyph::Edit, style);
                    add<Widgets::IconButton> (side, side, "Hover", Icons::Glyph::Delete, style).setState (juce::Button::buttonOver);
                    auto& sel = add<Widgets::IconButton> (side, side, "Selected", Icons::Glyph::Heart, style);
                    sel.selectedIcon = Icons::Glyph::HeartFilled;
                    sel.setToggleState (true, juce::dontSendNotification);
                    add<Widgets::IconButton> (side, side, "Disabled", Icons::Glyph::Gear, style).setEnabled (false);
                    const int big = px (40.0f * s);
                    add<Widgets::IconButton> (big, big, "News", Icons::Glyph::Bell, style).badge = 3;
                    add<Widgets::IconButton> (big, big, "News", Icons::Glyph::Bell, style).badge = 100;
                    x += px (20.0f * s);
                }
                newRow (px (40.0f * s));
            }

            section ("Focus rings (keyboard focus visible)");
            {
                auto& b = button ("Focused", BS::Item, juce::Button::buttonNormal);
                auto& g = button ("Ghost", BS::Ghost, juce::Button::buttonNormal);
                auto& seg = add<Widgets::SegmentedControl> (px (200.0f * s), px (Theme::SegmentHeight), juce::StringArray { "One", "Two" });
                auto& chipF = add<Widgets::Chip> (px (90.0f * s), px (Theme::ChipHeight), "Chip", Widgets::Chip::Style::Toggle);
                auto& icon = add<Widgets::IconButton> (px (Theme::IconButtonSize), px (Theme::IconButtonSize), "Edit", Icons::Glyph::Edit);
                auto& tick = add<juce::ToggleButton> (px (120.0f * s), rowH, "Tick box");
                auto& combo = add<juce::ComboBox> (px (160.0f * s), rowH);
                combo.addItem ("Combo", 1);
                combo.setSelectedId (1, juce::dontSendNotification);
                auto& knob = add<juce::Slider> (px (44.0f * s), px (44.0f * s), juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
                knob.setWantsKeyboardFocus (true);
                knob.setValue (0.5 * (knob.getMaximum() - knob.getMinimum()) + knob.getMinimum());
                focusRow = { &b, &g, &seg, &chipF, &icon, &tick, &combo, &knob };
                newRow (px (44.0f * s));
            }

            section ("Drop well: empty, holding a file, a drag over it");
            {
                tempFile.replaceWithText ("Nr,Name,Bank Name,MSB,LSB,Category,Notes\r\n1,Warm pad,A,0,0,Pads,\r\n");
                const int w = px (340.0f * s), h = px (200.0f * s);
                add<Widgets::DropWell> (w, h, "Choose a CSV preset file", "*.csv", "No file chosen");
                auto& held = add<Widgets::DropWell> (w, h, "Choose a CSV preset file", "*.csv", "No file chosen");
                held.filesDropped ({ tempFile.getFullPathName() }, 0, 0);
                auto& over = add<Widgets::DropWell> (w, h, "Choose a CSV preset file", "*.csv", "No file chosen");
                over.fileDragEnter ({ tempFile.getFullPathName() }, 0, 0);
                newRow (h);
            }

            section ("Confirmation cards: three answers, prompt");
            {
                const int w = px (560.0f * s), h = px (300.0f * s);
                // A card covers the top of its tree, so each host is opened on before it joins the board.
                auto host = [&] () -> juce::Component& {
                    auto c = std::make_unique<Painter> ([] (juce::Graphics& g, juce::Component&) { g.fillAll (Theme::Ground); });
                    c->setSize (w, h);
                    owned.push_back (std::move (c));
                    return *owned.back();
                };
                auto place = [&] (juce::Component& c) {
                    addAndMakeVisible (c);
                    c.setTopLeftPosition (x, y);
                    x += w + px (10.0f * s);
                };
                auto& host1 = host();
                auto o = Widgets::confirmOptions ("Keep your edits?", "The preset has changed since it was loaded. Keep the edited values as a new version, discard them, or go back.", "Keep");
                o.alternateText = "Discard";
                o.primary = true;
                Widgets::showConfirm3 (host1, o, nullptr);
                place (host1);

                auto& host2 = host();
                auto p = Widgets::confirmOptions ("Rename preset", "A new name for the preset.", "Rename");
                p.promptText = "Warm pad 3";
                Widgets::showPrompt (host2, p, nullptr);
                place (host2);
                newRow (h);
            }

            setSize (px ((float) boardWidth * s), y);
        }
    };

    void paintAt (juce::Graphics& g, juce::Component& c, juce::Component& root)
    {
        juce::Graphics::ScopedSaveState save (g);
        const auto pos = root.getLocalPoint (&c, juce::Point<int>());
        g.setOrigin (pos);
        g.reduceClipRegion (c.getLocalBounds());
        c.paintEntireComponent (g, false);
    }

    int renderAt (float scale, const juce::File& folder, bool withDisplay)
    {
        Theme::setScale (scale);
        TavorinLookAndFeel lf;
        Board board (lf);

        std::unique_ptr<juce::Component> window;
        if (withDisplay)
        {
            board.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            board.setVisible (true);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        }

        juce::Image image (juce::Image::ARGB, board.getWidth(), board.getHeight(), true);
        {
            juce::Graphics g (image);
            board.paintEntireComponent (g, false);

            if (withDisplay)
            {
                Widgets::focusVisibleFlag = true;
                for (auto* c : board.focusRow)
                {
                    c->grabKeyboardFocus();
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

                    Widgets::focusVisibleFlag = true;
                    paintAt (g, *c, board);
                }
            }
        }

        const auto name = "gallery-scale-" + juce::String (scale, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + ".png";
        if (! Gallery::writePng (image, folder.getChildFile (name)))
            return 1;

        if (withDisplay)
            board.removeFromDesktop();
        return scale == 1.0f ? Gallery::renderEditorScenes (folder, lf) : 0;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: TavorinGallery <output folder> [scale ...]\n";
        return 2;
    }

    const bool hasX = Tavorin::Testing::prepareWindowAtoms();
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::cerr << "TavorinGallery: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::vector<float> scales;
    for (int i = 2; i < argc; ++i)
        scales.push_back (juce::String (argv[i]).getFloatValue());
    if (scales.empty())
        scales = { 1.0f, 1.5f };

    const bool withDisplay = hasX && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (! withDisplay)
        std::cerr << "TavorinGallery: no display, focus rings are left out (run under xvfb-run to see them)\n";

    int result = 0;
    for (auto scale : scales)
        result |= renderAt (scale, folder, withDisplay);

    // Cards delete themselves on the message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return result;
}
