// The list of section names at the left of the Parameters page: captioned
// "Sections", scrolled when the names do not fit, one entry chosen by mouse or
// keys and every change reported through onSelect.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class SubTabBar : public juce::Component
{
public:
    class Rows;

    SubTabBar();
    ~SubTabBar() override;

    std::function<void (int index, const juce::String& name)> onSelect;

    std::vector<juce::String> sections;
    int activeIndex = 0;   // -1 only while the list is empty
    juce::Viewport viewport;
    std::unique_ptr<Rows> rows;

    // Replaces the names; active when in range, else 0 (-1 for no names). Reports nothing.
    void setSections (const std::vector<juce::String>& names, int active);
    // Chooses an entry and reports it; out of range or unchanged does nothing.
    void setActiveIndex (int index, juce::NotificationType notification = juce::sendNotificationSync);

    // Row height and the caption band above the viewport.
    static int rowHeight();
    static int captionBandHeight();

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void resized() override;

private:
    void sizeRows();
    void scrollActiveIntoView();

    JUCE_DECLARE_NON_COPYABLE (SubTabBar)
};

class SubTabBar::Rows : public juce::Component
{
public:
    explicit Rows (SubTabBar& ownerBar) : owner (&ownerBar) {}

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    SubTabBar* owner;
    int hoverIndex = -1;
};
