#pragma once

#include "engine/core/AraForward.h"

#include <cstddef>

namespace kvn::test
{

// The records only compare ARA pointers, so tests use distinct addresses of
// their own storage as stand-ins for the host's objects.
template <typename T>
T* fakeAraObject (int index)
{
    static char anchors[64];
    return reinterpret_cast<T*> (&anchors[(std::size_t) index]);
}

inline ara::ARARegionSequence* fakeTrack (int index)
{
    return fakeAraObject<ara::ARARegionSequence> (index);
}

inline ara::ARAPlaybackRegion* fakeRegion (int index)
{
    return fakeAraObject<ara::ARAPlaybackRegion> (index + 16);
}

inline ara::ARAAudioSource* fakeAudioSource (int index)
{
    return fakeAraObject<ara::ARAAudioSource> (index + 48);
}

} // namespace kvn::test
