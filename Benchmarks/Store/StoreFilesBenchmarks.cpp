// Costs of the per-user preference files and the presence registry: every
// preference read goes to disk, and attach/detach run when a window opens or closes.
#include "Store/Alerts.h"
#include "Store/Prefs.h"
#include "Store/PresenceRegistry.h"
#include "Store/UserFolders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
    // TAVORIN_PREFS_DIR unset for the length of one benchmark, so all three locations are read.
    class WithoutPrefsOverride
    {
    public:
        WithoutPrefsOverride() : saved (std::getenv ("TAVORIN_PREFS_DIR") ? std::getenv ("TAVORIN_PREFS_DIR") : "")
        {
            ::unsetenv ("TAVORIN_PREFS_DIR");
        }
        ~WithoutPrefsOverride() { ::setenv ("TAVORIN_PREFS_DIR", saved.c_str(), 1); }

    private:
        std::string saved;
    };

    juce::File freshFolder (const char* name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (juce::String (name) + "-" + juce::Uuid().toString());
        folder.createDirectory();
        return folder;
    }
}

static void BM_PrefsLoadFromTheOverriddenFolder (benchmark::State& state)
{
    Tavorin::Prefs::save (".folder_path", "/Users/someone/Documents/Tavorin Studio");
    for (auto _ : state)
        benchmark::DoNotOptimize (Tavorin::Prefs::load (".folder_path"));
}
BENCHMARK (BM_PrefsLoadFromTheOverriddenFolder);

static void BM_PrefsLoadNewestOfThreeLocations (benchmark::State& state)
{
    WithoutPrefsOverride plain;
    for (const auto& folder : { Tavorin::UserFolders::studioFolder(), Tavorin::UserFolders::olderStudioFolder(),
                                Tavorin::UserFolders::legacyFolder() })
    {
        folder.createDirectory();
        folder.getChildFile (".last_synth_id").replaceWithText ("synth-" + folder.getFileName());
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (Tavorin::Prefs::load (".last_synth_id"));
}
BENCHMARK (BM_PrefsLoadNewestOfThreeLocations);

static void BM_PrefsSave (benchmark::State& state)
{
    for (auto _ : state)
        Tavorin::Prefs::save (".last_preset_id", "3f2a9c0d5e7b4a1f9e8d7c6b5a4f3e2d");
}
BENCHMARK (BM_PrefsSave);

static void BM_PresenceAttachThenDetach (benchmark::State& state)
{
    const auto folder = freshFolder ("tavorin-bench-presence");
    Tavorin::Alerts::ScopedSink quiet ([] (const Tavorin::Alerts::Alert&) {});
    for (auto _ : state)
        Tavorin::PresenceRegistry::attach (folder)->detach();
    folder.deleteRecursively();
}
BENCHMARK (BM_PresenceAttachThenDetach);

// The housekeeping job's question with eight windows of this process in the registry.
static void BM_PresenceOwnsHousekeepingAmongEight (benchmark::State& state)
{
    const auto folder = freshFolder ("tavorin-bench-presence");
    Tavorin::Alerts::ScopedSink quiet ([] (const Tavorin::Alerts::Alert&) {});
    std::vector<std::unique_ptr<Tavorin::PresenceRegistry>> windows;
    for (int i = 0; i < 8; ++i)
        windows.push_back (Tavorin::PresenceRegistry::attach (folder));

    for (auto _ : state)
        benchmark::DoNotOptimize (windows.back()->ownsHousekeeping());

    for (auto& window : windows)
        window->detach();
    folder.deleteRecursively();
}
BENCHMARK (BM_PresenceOwnsHousekeepingAmongEight);
