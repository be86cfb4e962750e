#pragma once

#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

namespace kvn
{

// Pieces of the long status texts. Most carry both languages themselves and
// build the text of the interface language directly; linkStrengthWord,
// lrReferenceSuffix and lrReferenceLine go through the interface table.
// Names are inserted unchanged. Message thread (cachedHostName: any thread).

/** "The direct link to the reference is weak — the track is aligned via NAME." */
juce::String weakLinkSentence (const juce::String& name);
/** "aligned via NAME", no full stop. */
juce::String viaTrackPhrase (const juce::String& name);
/** The sentence of a track that takes the shift of its stereo partner NAME. */
juce::String stereoPairSentence (const juce::String& name);

/** The only alignment the track gets is inside its own stereo file. */
bool lrAlignedAlone (const TrackState& track) noexcept;
/** " · опора L/R" after the L/R label when the reference channel was chosen by hand. */
juce::String lrReferenceSuffix (const TrackState& track);
/** The line naming the in-file reference channel (begins with a line break); empty unless aligned L/R. */
juce::String lrReferenceLine (const TrackState& track);

/** The warning about a match that is not confirmed. */
juce::String similarityText (double similarity, double sharpness, bool shiftTaken);

/** The frequency of a spectral limit code, Hz (0 = no limit); 101 takes autoHz within 1500..20000. */
double spectralLimitToHz (int code, double autoHz) noexcept;
/** The fine limit code (1000..10999) nearest to a frequency. */
int hzToSpectralLimit (double hz) noexcept;

/** |value| with one decimal and the interface's decimal mark, with U+2212 in front of a negative value. */
juce::String signedDecimalText (double value);
/** "one shift for the whole file N samples" for the track's shift. */
juce::String fileShiftText (double shiftSamples);
/** How strong a phase difference was, from the agreement before correction in per cent. */
juce::String linkStrengthWord (double agreementPercent);

/** The present host's display name (hostDisplayName of os::hostIdentity):
    the host program is worked out on the first call for that host and kept
    while it stays the host; the generic word for a host without a name is
    in the interface language of each call. Any thread. */
juce::String cachedHostName();
/** The text with every "Samplitude" replaced by cachedHostName. */
juce::String withHostName (const juce::String& text);

/** The words for a band result; called for band modes of 0 or more. */
juce::String bandExplanationText (int band, double lowHz, double highHz, const juce::String& name, bool manual);

} // namespace kvn
