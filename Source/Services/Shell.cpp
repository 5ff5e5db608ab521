#include "Services/Shell.h"

#include <mutex>
#include <unistd.h>

namespace Shell
{
    namespace
    {
        std::mutex& runnerLock()
        {
            static std::mutex lock;
            return lock;
        }

        Runner& installed()
        {
            static Runner runner;
            return runner;
        }

        juce::File findOnPath (const juce::String& name)
        {
            if (juce::File::isAbsolutePath (name))
                return juce::File (name);
            // A name with a slash would be a relative path: never looked up.
            if (name.isEmpty() || name.containsChar ('/'))
                return {};
            const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            for (auto& dir : juce::StringArray::fromTokens (path, ":", ""))
            {
                if (! juce::File::isAbsolutePath (dir))
                    continue;
                auto candidate = juce::File (dir).getChildFile (name);
                if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                    return candidate;
            }
            return {};
        }

        bool startProgram (const juce::StringArray& arguments)
        {
            // Started programs stay referenced until they have ended, so none is left a zombie.
            static std::mutex launchedLock;
            static std::vector<std::unique_ptr<juce::ChildProcess>> launched;

            if (arguments.isEmpty())
                return false;
            const auto program = findOnPath (arguments[0]);
            if (program == juce::File())
                return false;

            auto withPath = arguments;
            withPath.set (0, program.getFullPathName());

            std::lock_guard<std::mutex> hold (launchedLock);
            launched.erase (std::remove_if (launched.begin(), launched.end(), [] (auto& p) { return ! p->isRunning(); }),
                            launched.end());
            auto process = std::make_unique<juce::ChildProcess>();
            if (! process->start (withPath, 0))
                return false;
            launched.push_back (std::move (process));
            return true;
        }
    }

    bool run (const juce::StringArray& arguments)
    {
        Runner runner;
        {
            std::lock_guard<std::mutex> hold (runnerLock());
            runner = installed();
        }
        return runner ? runner (arguments) : startProgram (arguments);
    }

    bool openDocument (const juce::File& file) { return run ({ "xdg-open", file.getFullPathName() }); }

    bool revealFile (const juce::File& file)
    {
        const auto folder = file.isDirectory() ? file : file.getParentDirectory();
        return run ({ "xdg-open", folder.getFullPathName() });
    }

    bool openLink (const juce::String& url) { return run ({ "xdg-open", url }); }

    juce::String mailtoLink (const juce::String& recipient, const juce::String& subject, const juce::String& body)
    {
        const auto escape = [] (const juce::String& text) { return juce::URL::addEscapeChars (text, true, false); };
        // The recipient is the build's own address; only the texts are escaped.
        return "mailto:" + recipient + "?subject=" + escape (subject) + "&body=" + escape (body);
    }

    void setRunner (Runner runner)
    {
        std::lock_guard<std::mutex> hold (runnerLock());
        installed() = std::move (runner);
    }
}
