#include "Services/Report.h"

#include "LibraryFiles/Durability.h"
#include "Services/Shell.h"
#include "Store/UserFolders.h"

#include <juce_events/juce_events.h>


#include <memory>
#include <regex>

namespace Fetch::Report
{
    namespace
    {
        // Slot status values as the fetcher stores them.
        enum : int { statusOk = 0, statusNoReply = 1, statusBadReply = 2, statusCancelled = 3, statusEmpty = 4 };

        int countSlots (const Run& run, std::initializer_list<int> statuses)
        {
            int n = 0;

            for (auto& slot : run.result.slots)
                for (auto s : statuses)
                    if (slot.status == s)
                        ++n;

            return n;
        }

        juce::String slotLine (const Fetch::SlotResult& slot)
        {
            juce::String line;
            line << "  " << slot.bankName << " " << (slot.program + 1) << ": " << statusWord (slot.status);

            if (slot.status == statusOk)
            {
                line << "  [" << slot.name << "]";

                if (slot.category.isNotEmpty())
                    line << " " << slot.category;
            }

            if (! slot.messages.empty())
                line << "  " << (int) slot.messages.front().size() << " bytes";

            return line;
        }

        bool isOneLine (const juce::String& text)
        {
            return ! text.containsAnyOf ("\r\n");
        }
    }

    juce::String supportWord (int support)
    {
        switch (support)
        {
            case 0:  return "verified";
            case 1:  return "spec-based";
            default: return "experimental";
        }
    }

    juce::String sourceWord (int source)
    {
        switch (source)
        {
            case fromSynth:     return "synth";
            case fromListening: return "listen";
            case fromFile:      return "file";
            default:            return {};
        }
    }

    juce::String statusWord (int status)
    {
        switch (status)
        {
            case statusOk:        return "ok";
            case statusNoReply:   return "no reply";
            case statusBadReply:  return "bad reply";
            case statusCancelled: return "cancelled";
            case statusEmpty:     return "empty";
            default:                    return {};
        }
    }

    juce::String problemReportText (const Run& run, const juce::String& userText)
    {
        juce::StringArray lines;
        const auto& result = run.result;

        lines.add ("Tavorin problem report");
        lines.add ("Tavorin " + juce::String (Service::appVersion) + ", " + Service::osName() + " " + Service::osVersion()
                   + ", " + Service::architecture());
        lines.add ("Model: " + run.modelName + " (" + run.modelId + "), " + supportWord (run.support));

        if (run.source == fromListening)
            lines.add ("Read: a dump started on the synth");
        else if (run.source == fromFile)
            lines.add ("Read: from the file " + run.fileName);
        else
            lines.add ("Read: asking the synth");

        if (run.source == fromFile)
        {
            lines.add ("File: " + juce::String (run.fileMessages) + " SysEx messages, " + juce::String (run.fileDumps)
                       + " looked like program dumps, " + juce::String (run.fileUnplaced) + " didn't fit a slot");
        }
        else
        {
            auto ports = "Ports: in \"" + run.inPort + "\", out \"" + run.outPort + "\", MIDI channel " + juce::String (run.channel);

            if (run.deviceId >= 0)
                ports << ", device id " << run.deviceId;

            lines.add (ports);
        }

        auto counts = "Result: " + juce::String (countSlots (run, { statusOk })) + " read, "
                      + juce::String (countSlots (run, { statusNoReply, statusBadReply })) + " failed, "
                      + juce::String (countSlots (run, { statusEmpty })) + " empty";

        if (result.stoppedEarly)
            counts << ", stopped early";

        lines.add (counts);

        // Both sentences reach the user after a read: the failure of the read as
        // a whole, and the note on bank numbers.
        for (auto* shown : { &result.error, &result.message })
            if (shown->isNotEmpty())
                lines.add ("Message shown: " + *shown);

        lines.add ({});
        lines.add ("What happened (written by the user):");
        auto written = userText.trim();
        lines.add (written.isNotEmpty() ? written : juce::String ("(nothing written)"));

        lines.add ({});
        lines.add ("Slots:");

        if (result.slots.empty())
            lines.add ("  (none)");

        for (size_t i = 0; i < result.slots.size() && i < (size_t) maxSlotLines; ++i)
            lines.add (slotLine (result.slots[i]));

        if (result.slots.size() > (size_t) maxSlotLines)
            lines.add ("  ...");

        lines.add ({});
        lines.add ("MIDI traffic (> to the synth, < from the synth):");
        auto traffic = result.traffic.trimCharactersAtEnd ("\r\n");
        lines.add (traffic.isNotEmpty() ? traffic : juce::String ("(none recorded)"));

        return Service::redact (lines.joinIntoString ("\n") + "\n");
    }

    juce::String withFileLineEnds (const juce::String& text)
    {
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

    //==============================================================================
    juce::File sentFile()
    {
        return Tavorin::UserFolders::studioFolder().getChildFile ("works-reports-sent.txt");
    }

    bool wasReported (const juce::String& modelId)
    {
        auto file = sentFile();

        if (modelId.isEmpty() || ! file.existsAsFile())
            return false;

        juce::StringArray lines;
        lines.addTokens (Tavorin::Durability::readWholeText (file), "\n", "");

        for (auto& line : lines)
            if (line.trimCharactersAtEnd ("\r") == modelId)
                return true;

        return false;
    }

    Service::Properties worksProperties (const Run& run)
    {
        auto programs = juce::jlimit (0, maxReportedPrograms, countSlots (run, { statusOk }));
        return { { "model", run.modelId }, { "programs", programs }, { "source", sourceWord (run.source) } };
    }

    void sendWorks (const Run& run, Service::Completion onDone)
    {
        if (run.source == fromFile)
        {
            if (onDone != nullptr)
                onDone (false, onlySynthReadsMessage);
            return;
        }

        Service::sendEvent (worksEvent, true, worksProperties (run),
                            [modelId = run.modelId, onDone = std::move (onDone)] (bool ok, const juce::String& message)
        {
            // An id with a line break would read back as other ids.
            if (ok && modelId.isNotEmpty() && isOneLine (modelId))
            {
                auto file = sentFile();
                file.getParentDirectory().createDirectory();
                juce::FileOutputStream out (file);

                // The stream appends to a file that exists.
                if (out.openedOk())
                {
                    out.writeText (modelId + "\r\n", false, false, nullptr);
                    out.flush();
                }
            }

            if (onDone != nullptr)
                onDone (ok, message);
        });
    }
}

//==============================================================================
namespace
{
    bool looksLikeAddress (const juce::String& recipient)
    {
        static const std::regex address (R"re([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})re");
        return ! recipient.startsWithChar ('-') && std::regex_match (recipient.toStdString(), address);
    }
}

bool composeMailWithAttachment (const juce::String& recipient,
                                const juce::String& subject,
                                const juce::String& body,
                                const juce::File& attachment)
{
    if (! looksLikeAddress (recipient) || ! attachment.existsAsFile())
        return false;

    // The mail program is asked through xdg-email, found on PATH.
    return Shell::run ({ "xdg-email",
                         "--utf8",
                         "--subject", subject,
                         "--body", body,
                         "--attach", attachment.getFullPathName(),
                         recipient });
}
