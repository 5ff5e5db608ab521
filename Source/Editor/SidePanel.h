// The left column of the Presets page: the Categories and Favorites cards, each a
// list of filter rows with a dot or glyph, a name and a count, and a pencil button
// that opens the matching manager. Several rows can be on at once; the main layout
// owns the filter and fills the panel on every refresh.
#pragma once

#include "LibraryFiles/FavoriteList.h"
#include "UI/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

class SidePanel : public juce::Component
{
public:
    static inline const juce::String likedKey { "__liked__" };
    static inline const juce::String hideDislikedKey { "__hide_disliked__" };

    struct Item
    {
        juce::String key;   // a category or list id, or one of the special keys
        juce::String name;
        int count = -1;     // -1: no count shown
        int icon = 0;       // 0 colour dot, 1 check mark, 2 cross
        juce::Colour colour;
    };

    class Section : public juce::Component, public juce::ListBoxModel
    {
    public:
        Section (juce::String title, const juce::String& manageText, juce::String emptyText);

        std::function<void (juce::String)> onToggle;
        std::function<void()> onManage;

        juce::String title;
        juce::String emptyText;
        std::vector<Item> items;
        std::vector<juce::String> selected;
        int hoverRow = -1;
        Widgets::IconButton manageButton;
        juce::ListBox list { "side-section", nullptr };

        void setItems (std::vector<Item> newItems, std::vector<juce::String> newSelected);
        bool isOn (const juce::String& key) const;

        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

    private:
        void setHover (int row);

        JUCE_DECLARE_NON_COPYABLE (Section)
    };

    SidePanel();

    std::function<void (juce::String)> onCategoriesChanged;
    std::function<void (juce::String)> onFavoritesChanged;
    std::function<void()> onManageCategories;
    std::function<void()> onManageFavorites;
    std::function<void()> onLikedChanged;
    std::function<void()> onHideDislikedChanged;

    Section categoriesSection { "Categories", "Manage categories", "No categories" };
    Section favoritesSection { "Favorites", "Manage favorite lists", {} };

    std::vector<juce::String> selectedCategoryKeys;
    std::vector<juce::String> selectedFavoriteKeys;
    bool liked = false;
    bool hideDisliked = false;
    int likedCount = 0;
    int dislikedCount = 0;
    std::vector<FavoriteList> favoriteLists;
    std::map<juce::String, int> favoriteCounts;

    // Builds the Favorites rows and their selection from the members above.
    void rebuildFavoritesSection();

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanel)
};
