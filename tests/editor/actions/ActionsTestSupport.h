#pragma once

#include "LockHeldElsewhere.h"
#include "engine/core/EngineTestSupport.h"

namespace kvn::test
{

/** An engine test whose tracks are made analysed members of groups. */
class ActionsTest : public EngineTest
{
protected:
    /** Makes a track an analysed member of an effective group among `shown` tracks. */
    TrackState& groupTrack (int index, int group, bool reference = false, int shown = 2)
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& t = engine.tracks[fakeTrack (index)];
        t.analysed = true;
        t.visibleTracks = shown;
        t.alignment.group = group;
        t.alignment.inGroup = group >= 0;
        t.alignment.isReference = reference;
        return t;
    }

    TrackSettings settingsOf (int index)
    {
        const juce::ScopedLock lock (engine.mainLock);
        return engine.tracks[fakeTrack (index)].settings;
    }
};

} // namespace kvn::test
