// What painting code pays per call: a cached font, a glyph, a styled button, the card.
#include "UI/ConfirmOverlay.h"
#include "UI/TavorinLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
    void BM_ThemeFontCached (benchmark::State& state)
    {
        Theme::font (Theme::FontSize, Theme::Weight::Medium);
        for (auto _ : state)
            benchmark::DoNotOptimize (Theme::font (Theme::FontSize, Theme::Weight::Medium));
    }
    BENCHMARK (BM_ThemeFontCached);

    void BM_IconDrawGear20 (benchmark::State& state)
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        for (auto _ : state)
            Icons::draw (g, Icons::Glyph::Gear, { 2, 2, 20, 20 }, Theme::Text);
    }
    BENCHMARK (BM_IconDrawGear20);

    void BM_PaintPrimaryButtonWithGlyph (benchmark::State& state)
    {
        TavorinLookAndFeel lf;
        juce::TextButton b ("Upload");
        b.setLookAndFeel (&lf);
        Widgets::setStyle (b, Widgets::ButtonStyle::Primary);
        Widgets::setIcon (b, Icons::Glyph::Upload);
        b.setSize (140, 36);
        juce::Image image (juce::Image::ARGB, 140, 36, true);
        juce::Graphics g (image);
        for (auto _ : state)
            b.paintEntireComponent (g, false);
        b.setLookAndFeel (nullptr);
    }
    BENCHMARK (BM_PaintPrimaryButtonWithGlyph);

    void BM_PaintConfirmCard (benchmark::State& state)
    {
        TavorinLookAndFeel lf;
        juce::Component host;
        host.setLookAndFeel (&lf);
        host.setSize (800, 600);
        Widgets::showConfirm (host, Widgets::confirmOptions ("Delete preset?", "The preset and its versions go for good.", "Delete"), nullptr);
        juce::Image image (juce::Image::ARGB, 800, 600, true);
        juce::Graphics g (image);
        for (auto _ : state)
            host.paintEntireComponent (g, false);
        if (auto* card = Widgets::frontConfirmOverlay (host))
            card->finish (Widgets::ConfirmResult::Cancel);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        host.setLookAndFeel (nullptr);
    }
    BENCHMARK (BM_PaintConfirmCard);
}
