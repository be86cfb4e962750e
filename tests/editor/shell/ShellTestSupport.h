#pragma once

#include "editor/shell/StatusStrip.h"
#include "shell/Language.h"

#include <cstdint>

namespace kvn::test
{

/** Sets the interface language for one scope and puts the previous one back. */
class ScopedUiLanguage
{
public:
    explicit ScopedUiLanguage (bool english)
        : previous (englishUi.exchange (english))
    {
    }
    ~ScopedUiLanguage() { englishUi = previous; }

private:
    bool previous;
};

/** A track key that is only compared, never followed. */
inline ara::ARARegionSequence* trackKey (std::uintptr_t n)
{
    return reinterpret_cast<ara::ARARegionSequence*> (n * 16);
}

/** A track of a snapshot: name, order index and the facts most rules read. */
inline SnapshotTrack snapshotTrack (std::uintptr_t key, const char* name, int orderIndex = 0)
{
    TrackState t;
    t.name = juce::String::fromUTF8 (name);
    t.orderIndex = orderIndex;
    return { trackKey (key), t };
}

/** Makes the track a member of a real group of the given size. */
inline SnapshotTrack& grouped (SnapshotTrack& t, int group, int size, bool reference = false)
{
    t.second.analysed = true;
    t.second.groupSize = size;
    t.second.alignment.group = group;
    t.second.alignment.inGroup = true;
    t.second.alignment.isReference = reference;
    return t;
}

} // namespace kvn::test
