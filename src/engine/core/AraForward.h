#pragma once

// The engine's records name ARA model objects only by pointer: they identify
// objects and are compared, never followed outside the engine's main lock.
// Forward declarations keep the records free of the ARA layer's implementation.

namespace kvn::ara
{
class ARAAudioSource;
class ARAPlaybackRegion;
class ARARegionSequence;
} // namespace kvn::ara
