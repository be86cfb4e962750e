#pragma once

// A document built through the host simulation into the real controller,
// with the engine thread stopped after every edit so that the test alone
// drives the engine, and helpers that give tracks the grouping a regroup
// would give them.

#include "ara/ControllerTestSupport.h"
#include "editor/shell/ShellTestSupport.h"

#include <string>

namespace kvn::test
{

using ara::host::AraHost;

class EngineActionsTest : public ControllerTest
{
protected:
    /** A track with one region of a fresh source: seconds long at start (both seconds). */
    int addTrackWithRegion (const juce::String& name, int channels, double start, double length, int* regionOut = nullptr)
    {
        const AraHost::ScopedEdit edit (host);
        const auto track = host.addTrack (name);
        const auto region = addRegion (addSource (name + ".wav", channels, (int) std::ceil (start + length) + 1), track, start, length, 0.0,
                                       name + " take");
        if (regionOut != nullptr)
            *regionOut = region;
        return track;
    }

    /** Stops the engine thread the last walk started. */
    void holdEngine() { engine().stopEngineThread(); }

    TrackState& stateOf (int track) { return engine().tracks.at (trackOf (track)); }

    /** Puts a track into group g, as its reference or as a member. */
    void group (int track, int g, bool reference)
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& t = stateOf (track);
        t.analysed = true;
        t.alignment.group = g;
        t.alignment.inGroup = true;
        t.alignment.isReference = reference;
        t.visibleTracks = (std::int32_t) engine().tracks.size();
    }

    /** Marks every object of the document soundly read: loaded from its
        source, with a content key (1, 2, ... in map order), a thumbnail and,
        for two channels, its in-file L/R measurement. */
    void readEverything()
    {
        std::uint64_t key = 1;
        for (auto& [region, source] : engine().objects)
        {
            ObjectReadOutcome read;
            read.contentKey = key++;
            read.stereo = source.channels == 2;
            read.thumbPeaks = { 0.5f };
            const juce::ScopedLock lock (engine().mainLock);
            applySuccessfulRead (source, std::move (read));
            markAnalysisPassEnded (source);
            source.loadedSource = source.audioSource;
        }
    }

    bool logHas (const std::string& text) const { return logText().find (text) != std::string::npos; }

    /** The interface texts the actions write are Russian here. */
    ScopedUiLanguage russian{ false };
};

} // namespace kvn::test
