#include "UI/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace Icons
{
    namespace
    {
        constexpr float gridSize = 24.0f;
        constexpr float lineWidth = 1.75f;

        const char* const heart = "M12 20.2 C12 20.2 3 14.8 3 8.9 C3 6.1 5.2 4 7.7 4 C9.5 4 11 5 12 6.6 "
                                  "C13 5 14.5 4 16.3 4 C18.8 4 21 6.1 21 8.9 C21 14.8 12 20.2 12 20.2 Z";
        const char* const chevronLeft = "M15 5.5 L8.5 12 L15 18.5";
        const char* const chevronRight = "M9 5.5 L15.5 12 L9 18.5";
        const char* const sliders = "M6 3.5 V20.5 M12 3.5 V20.5 M18 3.5 V20.5 M3.5 14 H8.5 M9.5 8 H14.5 M15.5 16 H20.5";

        const char* svgFor (Glyph glyph)
        {
            switch (glyph)
            {
                case Glyph::Edit:         return "M16.5 3.5 L20.5 7.5 L8 20 L3.5 20.5 L4 16 Z M14 6 L18 10";
                case Glyph::Delete:       return "M3.5 6.5 H20.5 M9 6.5 V4 H15 V6.5 M5.5 6.5 L6.5 20.5 H17.5 L18.5 6.5 M10 10.5 V16.5 M14 10.5 V16.5";
                case Glyph::Download:     return "M12 3.5 V15 M7 10 L12 15 L17 10 M4.5 20.5 H19.5";
                case Glyph::Upload:       return "M12 15 V3.5 M7 8.5 L12 3.5 L17 8.5 M4.5 20.5 H19.5";
                case Glyph::Add:          return "M12 5 V19 M5 12 H19";
                case Glyph::Heart:
                case Glyph::HeartFilled:  return heart;
                case Glyph::Check:        return "M4.5 12.5 L9.5 17.5 L19.5 6.5";
                case Glyph::Close:        return "M6 6 L18 18 M18 6 L6 18";
                case Glyph::Bell:         return "M6 16.5 V11 C6 7.4 8.7 4.8 12 4.8 C15.3 4.8 18 7.4 18 11 V16.5 L19.8 18.5 H4.2 Z M10 21 H14 M12 2.8 V4.8";
                case Glyph::ChevronDown:  return "M6 9 L12 15 L18 9";
                case Glyph::ChevronUp:    return "M6 15 L12 9 L18 15";
                case Glyph::ChevronLeft:
                case Glyph::Previous:     return chevronLeft;
                case Glyph::ChevronRight:
                case Glyph::Next:         return chevronRight;
                case Glyph::Folder:       return "M3 7 C3 5.9 3.9 5 5 5 H9.5 L11.5 7 H19 C20.1 7 21 7.9 21 9 V17 C21 18.1 20.1 19 19 19 H5 C3.9 19 3 18.1 3 17 Z";
                case Glyph::File:         return "M6 3 H14 L19 8 V21 H6 Z M14 3 V8 H19";
                case Glyph::List:         return "M9 6 H20 M9 12 H20 M9 18 H20 M4 6 H5.5 M4 12 H5.5 M4 18 H5.5";
                case Glyph::Sliders:
                case Glyph::Parameters:   return sliders;
                case Glyph::Archive:      return "M3 4.5 H21 V8.5 H3 Z M5 8.5 V19.5 H19 V8.5 M10 12.5 H14";
                case Glyph::Keyboard:     return "M3 6 H21 V18 H3 Z M7.5 6 V13 M12 6 V13 M16.5 6 V13 M5.25 13 H9.75 M9.75 13 H14.25 M14.25 13 H18.75";
                case Glyph::None: case Glyph::More: case Glyph::Gear: case Glyph::Refresh: case Glyph::Search:
                default:                  return nullptr;
            }
        }

        // A point at an angle measured clockwise from straight up around (12, 12).
        juce::Point<float> around (float radius, float angle)
        {
            return { 12.0f + radius * std::sin (angle), 12.0f - radius * std::cos (angle) };
        }

        juce::Path more()
        {
            juce::Path p;
            for (float x : { 3.8f, 10.3f, 16.8f })
                p.addEllipse (x, 10.3f, 3.4f, 3.4f);
            return p;
        }

        juce::Path gear()
        {
            constexpr int points = 32;
            juce::Path outline;
            for (int i = 0; i < points; ++i)
            {
                const int phase = i % 4;
                const float radius = (phase == 1 || phase == 2) ? 9.6f : 7.4f;
                const auto pt = around (radius, (float) i * juce::MathConstants<float>::twoPi / (float) points);
                if (i == 0)
                    outline.startNewSubPath (pt);
                else
                    outline.lineTo (pt);
            }
            outline.closeSubPath();

            auto p = outline.createPathWithRoundedCorners (1.2f);
            p.addEllipse (9.0f, 9.0f, 6.0f, 6.0f);
            return p;
        }

        juce::Path refresh()
        {
            constexpr float radius = 7.5f;
            constexpr float endAngle = 5.7595863f;  // 330 degrees
            juce::Path p;
            p.startNewSubPath (16.820908f, 6.254667f);
            for (float a = 0.7481317f; a < endAngle; a += 0.05f)
                p.lineTo (around (radius, a));
            p.lineTo (8.249999f, 5.50481f);

            p.startNewSubPath (19.4f, 3.6f);
            p.lineTo (19.6f, 8.4f);
            p.lineTo (14.9f, 8.2f);
            return p;
        }

        juce::Path search()
        {
            juce::Path p;
            p.addEllipse (4.0f, 4.0f, 13.0f, 13.0f);
            p.startNewSubPath (15.4f, 15.4f);
            p.lineTo (20.5f, 20.5f);
            return p;
        }
    }

    bool isFilled (Glyph glyph)
    {
        return glyph == Glyph::More || glyph == Glyph::HeartFilled;
    }

    juce::Path path (Glyph glyph)
    {
        switch (glyph)
        {
            case Glyph::More:    return more();
            case Glyph::Gear:    return gear();
            case Glyph::Refresh: return refresh();
            case Glyph::Search:  return search();
            default:             break;
        }

        if (auto* svg = svgFor (glyph))
            return juce::Drawable::parseSVGPath (svg);
        return {};
    }

    void draw (juce::Graphics& g, Glyph glyph, juce::Rectangle<float> area, juce::Colour colour, float strokeScale)
    {
        if (glyph == Glyph::None || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
            return;

        const float side = juce::jmin (area.getWidth(), area.getHeight());
        const float k = side / gridSize;

        auto p = path (glyph);
        p.applyTransform (juce::AffineTransform::scale (k).translated (area.getX() + area.getWidth() / 2.0f - side / 2.0f,
                                                                         area.getY() + area.getHeight() / 2.0f - side / 2.0f));
        g.setColour (colour);

        if (isFilled (glyph))
            g.fillPath (p);
        else
            g.strokePath (p, juce::PathStrokeType (strokeScale * lineWidth * k, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));
    }
}
