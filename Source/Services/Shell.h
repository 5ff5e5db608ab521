// What the system asks of the desktop: opening a document or a link, showing a
// file in its folder and composing a mail. Every request starts a program with
// an argument list, never through a shell; tests put a recorder in its place.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Shell
{
    // Takes the program (found on PATH unless absolute) and its arguments; true
    // when it was started.
    using Runner = std::function<bool (const juce::StringArray& arguments)>;

    bool run (const juce::StringArray& arguments);

    bool openDocument (const juce::File& file);   // xdg-open on the file
    bool revealFile (const juce::File& file);     // xdg-open on its folder
    bool openLink (const juce::String& url);      // xdg-open on the link

    // A "mailto:" link to the recipient with the subject and body escaped.
    juce::String mailtoLink (const juce::String& recipient, const juce::String& subject, const juce::String& body);

    // Replaces the runner (an empty one brings the platform's back).
    void setRunner (Runner runner);

    class ScopedRunner
    {
    public:
        explicit ScopedRunner (Runner runner) { setRunner (std::move (runner)); }
        ~ScopedRunner() { setRunner ({}); }
        ScopedRunner (const ScopedRunner&) = delete;
        ScopedRunner& operator= (const ScopedRunner&) = delete;
    };
}
