#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kvn
{

/** Everything the user has decided about one track. A plain value record,
    cheap to copy (its two texts are shared, reference-counted strings) and
    compared field by field. One lives inside each TrackState; copies travel to
    the window's rows, the undo and redo snapshots and the document archive.
    Read and written under the engine's main lock. */
struct TrackSettings
{
    /** Hand trim of the whole track, samples (fractional). */
    float manualTrim = 0.0f;
    /** Track lamp off: no processing for the track; its group membership stays. */
    bool bypass = false;
    /** Group setting: -1 automatic, -2 alone (never grouped), 0 or more a hand group
        (tracks with the same number form one group). */
    std::int32_t group = -1;
    /** The user made this track the reference of its group. */
    bool handReference = false;
    /** 1 as is, -1 inverted, 0 automatic. */
    std::int32_t polarityChoice = 0;
    /** Invert one channel only: 0 none, 1 left only, 2 right only (with polarityChoice 0). */
    std::int32_t invertChannel = 0;
    /** Align left against right inside a stereo file. */
    bool alignLR = true;
    /** Spectral-correction lamp off: the track's phase correction is bypassed. */
    bool spectrumOff = false;
    /** The track is removed from the window and its objects from the aligned playback. */
    bool hidden = false;
    /** Reference channel of the left/right alignment: 0 automatic, 1 L, 2 R. */
    std::int32_t lrReferenceChannel = 0;
    /** Upper limit code of the spectral phase correction: 0 none, 1..100 coarse,
        101 automatic, 1000..10999 fine (see spectralLimitHz). */
    std::int32_t spectralLimit = automaticLimitCode;
    /** Dynamic (time-varying) shift for the track. */
    bool dynamicShift = false;
    /** Limit code of the left/right spectral correction inside a stereo file. */
    std::int32_t lrSpectralLimit = automaticLimitCode;
    /** The user confirmed that the file is Mid/Side. */
    bool msConfirmed = false;
    /** The user stated that the file is not Mid/Side. */
    bool msRejected = false;
    /** Lower edge of the spectral correction, Hz (0..8000; 0 = from the bottom). */
    float lowerEdgeHz = 0.0f;
    /** Lower edge of the left/right spectral correction, Hz (0..8000). */
    float lrLowerEdgeHz = 0.0f;
    /** The user's colour for the track (32-bit ARGB); 0 = automatic. */
    std::uint32_t colour = 0;
    /** The user's name for the track's group; empty = the default name. */
    juce::String groupName;
    /** The track shows a stored result other than its ARA result. */
    bool altResultShown = false;
    /** A second stored-result flag: the track shows its "ARA with attacks" result.
        Switching result sets clears it; a recalculation switches a track with
        either flag set back to its ARA result. */
    bool attackResultShown = false;
    /** The stored result set the track shows: 0 ARA, 1 live, 2 ARA with attacks. */
    std::int32_t resultSlot = 0;
    /** Band of the track's pair measurement: 0 automatic, 1 low (bass), 2 mid and high. */
    std::int32_t alignmentBand = 0;
    /** Name of the track this one is linked to by hand; empty = no hand link. */
    juce::String linkPartner;

    /** The automatic spectral limit code. */
    static constexpr std::int32_t automaticLimitCode = 101;

    bool operator== (const TrackSettings&) const = default;
};

/** Limits a spectral limit code to the codes a stored record may hold:
    c <= 0 gives 0; 1..101 stay; 102..999 give 100; 1000..10998 stay; 10999
    and above give 10999. Any thread. */
std::int32_t clampSpectralLimitCode (std::int32_t code) noexcept;

/** The clamps every record stored by a settings change goes through: limit
    codes as clampSpectralLimitCode, lower edges into 0..8000 Hz (NaN gives 0),
    alignment band into 0..2, alignLR on and dynamicShift off, and colour and
    group name taken from the stored record. Any thread. */
TrackSettings normaliseTrackSettings (const TrackSettings& incoming, const TrackSettings& stored);

} // namespace kvn
