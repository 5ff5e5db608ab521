// A small MIDI Guide served from 127.0.0.1: the index and the real list files
// of the shared dataset, under the names the index gives them.
#pragma once

#include "LibraryFiles/JsonWriter.h"
#include "Support/LocalHttpServer.h"
#include "Support/SharedData.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Tavorin::Testing
{
    inline juce::File midiGuideFolder() { return sharedData ("midi-guide"); }

    // The extension is appended rather than swapped in, so a stem with a dot in it stays whole:
    // "Unit 1.5" becomes "Unit 1.5.csv".
    inline juce::File midiGuideFile (const juce::String& maker, const juce::String& stem)
    {
        return midiGuideFolder().getChildFile (maker).getChildFile (stem + ".csv");
    }

    // One served list: the real file, the names the index gives it.
    struct ServedList
    {
        const char* folder;
        const char* stem;
        const char* makerSlug;
        const char* slug;
        // Goes into the index as given and is not checked against the rows of the CSV.
        int parameterCount;
    };

    // The index and the lists of a small MIDI Guide.
    class GuideDatabase
    {
    public:
        explicit GuideDatabase (std::vector<ServedList> lists) : served (std::move (lists)) {}

        // The "manufacturers" object of the index, for tests that add devices of their own.
        juce::var makers() const
        {
            auto* makers = new juce::DynamicObject();
            for (const auto& s : served)
            {
                // Lists with the same makerSlug share one maker object. Two entries under "acme"
                // give one maker with two devices, and its name comes from the folder of the
                // first.
                auto maker = makers->getProperty (s.makerSlug);
                if (maker.getDynamicObject() == nullptr)
                {
                    auto* object = new juce::DynamicObject();
                    object->setProperty ("name", s.folder);
                    object->setProperty ("slug", s.makerSlug);
                    object->setProperty ("devices", juce::var (new juce::DynamicObject()));
                    maker = juce::var (object);
                    makers->setProperty (s.makerSlug, maker);
                }
                auto* device = new juce::DynamicObject();
                device->setProperty ("name", s.stem);
                device->setProperty ("slug", s.slug);
                device->setProperty ("has_ccs", true);
                device->setProperty ("parameter_count", s.parameterCount);
                // A juce::var holds its object by reference, so adding to this copy also changes
                // the tree under makers. A repeated slug within one maker replaces the earlier
                // device.
                maker["devices"].getDynamicObject()->setProperty (s.slug, juce::var (device));
            }
            return juce::var (makers);
        }

        static juce::String indexJsonOf (const juce::var& makers)
        {
            auto* root = new juce::DynamicObject();
            root->setProperty ("manufacturers", makers);
            return JsonWriter::toString (juce::var (root));
        }

        juce::String indexJson() const { return indexJsonOf (makers()); }

        // The index is rebuilt for each successful index request, so a change to served or to the
        // flags shows in the next answer.
        LocalHttpServer::Response answer (const LocalHttpServer::Request& request) const
        {
            if (request.path == "/v4/devices/")
                return indexFails ? LocalHttpServer::Response::withStatus (500, "down")
                                  : LocalHttpServer::Response::withStatus (200, indexJson());
            return listAnswer (request);
        }

        // One list's CSV, or the server's 404 page.
        LocalHttpServer::Response listAnswer (const LocalHttpServer::Request& request) const
        {
            // Slugs are compared in decoded form: "/v4/devices/acme/box%201/" matches the slug
            // "box 1". The whole path must match, including the closing slash.
            const auto path = juce::URL::removeEscapeChars (request.path);
            for (const auto& s : served)
                if (path == juce::String ("/v4/devices/") + s.makerSlug + "/" + s.slug + "/")
                {
                    // Gives the same reply as an unknown path, so a client cannot tell the two
                    // apart.
                    if (listsFail)
                        return LocalHttpServer::Response::withStatus (404, "<html>not here</html>");
                    LocalHttpServer::Response r;
                    midiGuideFile (s.folder, s.stem).loadFileAsData (r.body);
                    return r;
                }
            return LocalHttpServer::Response::withStatus (404, "<html>not here</html>");
        }

        std::vector<ServedList> served;
        // Affects only the index request; lists are still served, which lets a test fail one
        // without the other.
        bool indexFails = false;
        bool listsFail = false;
    };
}
