#include "engine/regroup/RegroupFrame.h"

#include "engine/grouping/NameRules.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
/** The lag a regroup reached must keep at least this share of its
    correlation once the other close tracks are taken out, and the strongest
    lag that remains must not be this much stronger: otherwise what the lag
    followed was another instrument's sound. */
constexpr double explainedShare = 0.7;

/** Where the other close tracks explain nearly all of the lag's correlation
    (all but this share), they hold the track's own instrument too (a second
    microphone of it whose pair the regroup did not see) and nothing tells
    its arrival apart from theirs: the lag stays. */
constexpr double explainedAltogether = 0.05;

/** A close microphone stands by its instrument and a far one does not: the
    reference hears the instrument at least this much later (a millisecond,
    34 cm farther away), seconds. */
constexpr double fartherAtLeastSeconds = 0.001;

/** Once the other close tracks' bleed is taken out, the link moves to the
    strongest lag the reference hears later where that stands at least this
    many times as strong as the lag reached. */
constexpr double separatedClearly = 2.0;
/** ... and that the reference hears at least this much later, seconds. */
constexpr double separatedFartherAtLeastSeconds = 0.002;

/** A link the rules leave where it is settles on the separated curve's
    peak within this much of it, seconds (three samples at 48 kHz). */
constexpr double settleWithinSeconds = 0.0000625;

/** A link that the rules of what the others explain leave alone (a second
    microphone of an instrument, an instrument heard in few frames of its
    own) moves to the conditioned curve's strongest lag where the reference
    hears that later than the lag reached and it stands this many times as
    strong as the lag reached: of every sound a close microphone hears, the
    far one hears the instrument it stands by latest against it, and the
    curve holds what the other close tracks do not explain. */
constexpr double laterClearly = 4.0;
/** ... and that the reference hears at least this much later, seconds. */
constexpr double laterAtLeastSeconds = 0.00005;

/** The track's own frames measured three ways agree on a lag where their
    strongest points lie within this much of one another, samples. */
constexpr double agreeWithinSamples = 1.0;

constexpr std::uint64_t fnvPrime = 0x100000001b3ull;

std::uint64_t mixIn (std::uint64_t h, std::uint64_t value) noexcept
{
    return (h ^ value) * fnvPrime;
}

std::uint64_t mixTrack (std::uint64_t h, const std::vector<SourceRecord*>& objects) noexcept
{
    h = mixIn (h, (std::uint64_t) objects.size());
    for (const auto* o : objects)
    {
        h = mixIn (h, o->contentKey);
        h = mixIn (h, (std::uint64_t) o->position);
        h = mixIn (h, (std::uint64_t) o->fileStart);
        h = mixIn (h, (std::uint64_t) o->fileEnd);
    }
    return h;
}

bool isDirectInput (const RegroupFrame& f, int t)
{
    return namesDirectInput (f.nameOf (t).toStdString());
}

/** A microphone of an instrument that also has a direct input in the
    session (an amplifier's): the DI and the amplifier form one source, and
    the pair, not the drums' bleed at the overheads, places it. */
bool isAmplifierOfADirectInput (const RegroupFrame& f, int t)
{
    for (int u = 0; u < f.trackCount; ++u)
        if (namesDirectInputOf (f, u, t))
            return true;
    return false;
}

/** A track that stands by one instrument: neither an overhead or room
    microphone by its name nor a direct input. */
bool isCloseTrack (const RegroupFrame& f, int t)
{
    return t >= 0 && t < f.trackCount && f.trackList[(size_t) t] != nullptr && referencePriorityFromName (f.nameOf (t).toStdString()) == 0
           && !isDirectInput (f, t);
}

/** The close tracks that may speak for the other instruments of t's
    session: every close track but t and its reference. The pass keeps one
    per instrument of them (see measureConditionedLinks). */
std::vector<int> conditionersOf (const RegroupFrame& f, int t, int r)
{
    std::vector<int> chosen;
    for (int u = 0; u < f.trackCount; ++u)
        if (u != t && u != r && isCloseTrack (f, u))
            chosen.push_back (u);
    return chosen;
}

struct ConditionedPeak
{
    double lag = 0.0;
    std::int32_t polarity = 1;
    double value = 0.0;
};

/** Where the curve's peak at point `at` (inside the curve) lies between its
    neighbours by parabolic interpolation, in points from `at`. */
double peakOffset (const std::vector<float>& curve, long at)
{
    const double y0 = std::abs ((double) curve[(size_t) at - 1]), y1 = std::abs ((double) curve[(size_t) at]),
                 y2 = std::abs ((double) curve[(size_t) at + 1]);
    const double den = y0 - 2.0 * y1 + y2;
    return den < 0.0 ? 0.5 * (y0 - y2) / den : 0.0;
}

/** The strongest lag of one of c's curves from `earliestLag` samples on. */
ConditionedPeak strongestFrom (const ConditionedCorrelation::Curves& c, const std::vector<float>& curve, double earliestLag)
{
    ConditionedPeak best;
    for (size_t i = 0; i < curve.size(); ++i)
    {
        const double lag = (double) i / (double) c.oversample - (double) c.maxLagSamples;
        if (lag < earliestLag)
            continue;
        const double v = std::abs ((double) curve[i]);
        if (v > best.value)
        {
            best.value = v;
            best.lag = lag;
            best.polarity = curve[i] < 0.0f ? -1 : 1;
        }
    }
    const auto at = (long) std::llround ((best.lag + c.maxLagSamples) * c.oversample);
    if (at > 0 && at + 1 < (long) curve.size())
        best.lag += peakOffset (curve, at) / (double) c.oversample;
    return best;
}

/** The strongest lag of the conditioned curve the reference may hear t's
    instrument at: later than t, by at least `earliestLag` samples. */
ConditionedPeak strongestHeardLater (const ConditionedCorrelation::Curves& c, double earliestLag)
{
    return strongestFrom (c, c.conditioned, earliestLag);
}

/** The peak of the conditioned curve within `within` samples of `lag`:
    its strongest point there, where that is a local maximum of the whole
    curve (not the flank of a peak outside), interpolated; a value of 0
    where there is none. */
ConditionedPeak peakNear (const ConditionedCorrelation::Curves& c, double lag, double within)
{
    ConditionedPeak best;
    const auto& curve = c.conditioned;
    const auto first = (long) std::ceil ((lag - within + c.maxLagSamples) * c.oversample);
    const auto last = (long) std::floor ((lag + within + c.maxLagSamples) * c.oversample);
    long at = -1;
    for (long i = std::max (first, 1L); i <= last && i + 1 < (long) curve.size(); ++i)
    {
        const double v = std::abs ((double) curve[(size_t) i]);
        if (v > best.value)
        {
            best.value = v;
            at = i;
        }
    }
    if (at < 0 || at == first || at == last)
        return {};
    best.lag = (double) at / (double) c.oversample - (double) c.maxLagSamples;
    best.polarity = curve[(size_t) at] < 0.0f ? -1 : 1;
    best.lag += peakOffset (curve, at) / (double) c.oversample;
    return best;
}

} // namespace

void applyTrackLink (TrackPass& pass, double shift, std::int32_t polarity)
{
    auto& state = *pass.state;
    state.minObjectShift = state.maxObjectShift = state.shift = shift;
    state.polarity = polarity;
    state.shiftMeasured = true;
    state.inPhase = std::abs (shift) <= 0.25 && polarity > 0;
    state.crossCheckTrack = {};
    state.ownDelayObjects = 0;
    state.trackValueObjects = 0;
    state.fileValueUsed = false;
    giveObjectsTheTrackValue (pass);
}

namespace
{
void checkLinkAgainstOtherCloseTracks (RegroupFrame& f, TrackPass& pass)
{
    const int t = pass.t;
    const int r = pass.referenceIndex;
    auto& state = *pass.state;
    const auto& a = f.alignment[(size_t) t];
    if (!a.inGroup || a.isReference || r < 0 || r == t || state.linkedByHand || !state.shiftMeasured || !isCloseTrack (f, t)
        || isCloseTrack (f, r) || isDirectInput (f, r) || isAmplifierOfADirectInput (f, t))
        return;

    const auto conditioners = conditionersOf (f, t, r);
    if (conditioners.empty())
        return;

    ConditionedRequest request;
    request.track = pass.track;
    request.reference = f.trackList[(size_t) r];
    std::uint64_t key = 0x14650fb0739d0383ull;
    key = mixTrack (key, f.index.loadedObjectsOf (request.track));
    key = mixTrack (key, f.index.loadedObjectsOf (request.reference));
    for (const int u : conditioners)
    {
        request.conditioners.push_back (f.trackList[(size_t) u]);
        key = mixTrack (key, f.index.loadedObjectsOf (request.conditioners.back()));
    }
    request.key = key < 3 ? 3 : key;

    auto& links = f.engine.conditionedLinks;
    const auto found = links.curves.find (request.key);
    const auto link = found != links.curves.end() ? found->second : nullptr;
    links.requests.push_back (std::move (request));
    if (link == nullptr || link->curves.frames <= 0 || link->curves.conditioned.empty())
        return;
    const auto* curves = &link->curves;

    // The curves hold the reference's lag against the track; the track's
    // shift is its delay against the reference, the same lag negated.
    const double reached = -state.shift;
    const double kept =
        std::abs (ConditionedCorrelation::Curves::at (curves->conditioned, reached, curves->oversample, curves->maxLagSamples));
    const double plain = std::abs (ConditionedCorrelation::Curves::at (curves->plain, reached, curves->oversample, curves->maxLagSamples));
    const double rate = pass.trackObjects.empty() ? 48000.0 : pass.trackObjects.front()->sampleRate;
    const double earliestLag = fartherAtLeastSeconds * rate;

    // With every other close track's bleed taken out of both by paths learnt
    // where the track's own instrument is silent, what stays is the
    // instrument at both microphones, which the reference hears later.
    const auto& separated = link->separated;
    // A close track that hangs on the reference through another microphone
    // hangs on one of its own instrument (the tree takes no path through
    // another instrument's), whose sound the separated curve cannot place.
    // One hung there because its own hits were found to be that
    // microphone's instrument is not kept from it: those hits say which
    // instrument it hears loudest (a hi-hat hung on the snare), not that it
    // is a microphone of that instrument, and the separated curve is what
    // takes that instrument out.
    const bool hangsOnAnother = pass.treePathUsed && (size_t) t < f.treeParent.size() && f.treeParent[(size_t) t] >= 0 && f.treeParent[(size_t) t] != r;
    const bool hungByItsOwnHits = (size_t) t < f.treeThroughOwnInstrument.size() && f.treeThroughOwnInstrument[(size_t) t];
    const bool hangsOnItsOwnInstrument = hangsOnAnother && !hungByItsOwnHits;
    const auto moveWhereItsOwnSoundStands = [&]
    {
        if (separated.conditioned.empty() || link->anotherMicrophoneOfItsInstrument || hangsOnItsOwnInstrument)
            return false;
        const auto heard = strongestHeardLater (separated, separatedFartherAtLeastSeconds * rate);
        const double there = std::abs (ConditionedCorrelation::Curves::at (separated.conditioned, reached, separated.oversample, separated.maxLagSamples));
        if (heard.value <= 0.0 || heard.value < separatedClearly * there)
            return false;
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity)
                 + " is not where its own sound stands once the other close tracks' bleed is taken out (" + juce::String (heard.value / std::max (there, 1e-12), 1)
                 + " times as strong at " + juce::String (-heard.lag, 2) + " smp) -> " + juce::String (-heard.lag, 2) + " smp pol "
                 + juce::String (heard.polarity));
        applyTrackLink (pass, -heard.lag, heard.polarity);
        return true;
    };
    // Where the track's own frames give one lag however they are measured
    // (plainly, and with the other close tracks' bleed taken out by either
    // curve), that lag is the sound the track stands by. Where the
    // reference hears it later than the lag reached, the link moves there:
    // of all a close microphone hears, the far one hears its own instrument
    // latest, so the lag reached followed another instrument's bleed that
    // the others' removal did not take out.
    const auto moveWhereItsOwnFramesAgree = [&]
    {
        if (separated.conditioned.empty() || separated.frames <= 0 || curves->plain.empty())
            return false;
        const double anywhere = -std::numeric_limits<double>::infinity();
        const auto conditioned = strongestFrom (*curves, curves->conditioned, anywhere);
        const auto plainPeak = strongestFrom (*curves, curves->plain, anywhere);
        const auto separatedPeak = strongestFrom (separated, separated.conditioned, anywhere);
        const double lowest = std::min ({ conditioned.lag, plainPeak.lag, separatedPeak.lag });
        const double highest = std::max ({ conditioned.lag, plainPeak.lag, separatedPeak.lag });
        if (conditioned.value <= 0.0 || plainPeak.value <= 0.0 || separatedPeak.value <= 0.0 || highest - lowest > agreeWithinSamples
            || conditioned.polarity != plainPeak.polarity || conditioned.polarity != separatedPeak.polarity
            || conditioned.lag <= reached + agreeWithinSamples)
            return false;
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity)
                 + " is heard by its reference earlier than the lag its own frames give with and without the other close tracks' bleed ("
                 + juce::String (-conditioned.lag, 2) + " smp) -> " + juce::String (-conditioned.lag, 2) + " smp pol "
                 + juce::String (conditioned.polarity));
        applyTrackLink (pass, -conditioned.lag, conditioned.polarity);
        return true;
    };
    if (moveWhereItsOwnFramesAgree())
        return;

    // Where another close track's level rises with the track's own, its
    // instrument sounds with the track's (a kick under a tom's fills) and
    // was left out of the paths: its sound stays in both remainders beside
    // the track's, so the separated curve speaks only where the conditioned
    // one leaves the link as it is.
    const bool separatedFirst = !link->anotherCloseTrackRisesWithIt;
    if (separatedFirst && moveWhereItsOwnSoundStands())
        return;

    const auto best = strongestHeardLater (*curves, earliestLag);

    // A link the rules leave where it is settles on the separated curve's
    // peak within a few samples of it: with every other close track's bleed
    // taken out, what stays there is the instrument alone, whose arrival the
    // others' arrivals around it no longer pull aside. Not for a second
    // microphone of an instrument (the curve cannot hold that instrument)
    // nor for an instrument heard in too few frames of its own. Only a link
    // measured against the reference directly, that no other track's is
    // measured against: a pair of microphones on one path keeps its lag.
    const bool onAPath = hangsOnAnother || std::find (f.treeParent.begin(), f.treeParent.end(), t) != f.treeParent.end();
    const auto settleWhereItsOwnSoundPeaks = [&]
    {
        if (separated.conditioned.empty() || separated.frames <= 0 || !link->explains || link->anotherMicrophoneOfItsInstrument || onAPath)
            return;
        const auto peak = peakNear (separated, reached, settleWithinSeconds * rate);
        if (peak.value <= 0.0 || peak.polarity != state.polarity || std::abs (peak.lag - reached) < 0.005)
            return;
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2)
                 + " smp settles on its own sound's peak once the other close tracks' bleed is taken out -> " + juce::String (-peak.lag, 2)
                 + " smp");
        applyTrackLink (pass, -peak.lag, state.polarity);
    };

    // A link the rules of what the others explain leave alone: the
    // strongest lag once the others are taken out, where the reference hears
    // it later than the one reached and it stands far stronger, is the
    // track's own instrument.
    const auto moveToItsLatestArrival = [&]
    {
        if (!separatedFirst && moveWhereItsOwnSoundStands())
            return;
        const auto& later = best;
        if (link->explains || later.value <= 0.0 || later.lag < reached + laterAtLeastSeconds * rate || later.value < laterClearly * kept
            || kept < explainedAltogether * plain)
        {
            settleWhereItsOwnSoundPeaks();
            return;
        }
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity)
                 + " is heard by its reference earlier than a lag that stands far stronger once the other close tracks are taken out ("
                 + juce::String (later.value / std::max (kept, 1e-12), 1) + " times as strong at " + juce::String (-later.lag, 2) + " smp) -> "
                 + juce::String (-later.lag, 2) + " smp pol " + juce::String (later.polarity));
        applyTrackLink (pass, -later.lag, later.polarity);
    };

    if (best.value <= 0.0)
    {
        moveToItsLatestArrival();
        return;
    }
    // A lag at which the reference hears the sound first, or barely later,
    // is not the track's own instrument where, once the others are taken
    // out, a lag the reference hears clearly later stands stronger: the
    // close microphone stands nearer to its instrument than any far one.
    // Where the lag stays the strongest it is the track's own sound, later
    // than the overhead by a delay in its processing.
    const bool heardFirst = reached < earliestLag && best.value > kept;
    if (!heardFirst
        && (!link->explains || !(kept < explainedShare * best.value && kept < explainedShare * plain)
            || kept < explainedAltogether * plain))
    {
        moveToItsLatestArrival();
        return;
    }

    if (heardFirst)
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity)
                 + " is heard by its reference first or within a millisecond, and a lag it hears later stands stronger -> "
                 + juce::String (-best.lag, 2) + " smp pol " + juce::String (best.polarity));
    else
        logLine ("   track '" + state.name + "' delay " + juce::String (state.shift, 2) + " smp pol " + juce::String (state.polarity)
                 + " is what the other close tracks explain (" + juce::String (kept / plain, 2) + " of its correlation kept, "
                 + juce::String (best.value / std::max (kept, 1e-12), 1) + " times that at " + juce::String (-best.lag, 2) + " smp) -> "
                 + juce::String (-best.lag, 2) + " smp pol " + juce::String (best.polarity));
    applyTrackLink (pass, -best.lag, best.polarity);
}

} // namespace

void checkAgainstOtherCloseTracks (RegroupFrame& f, TrackPass& pass)
{
    const int t = pass.t;
    // A second microphone of a drum hung on the drum's close microphone is
    // not judged by what the other close tracks explain: that microphone is
    // among them and explains the drum itself.
    if ((size_t) t < f.treeOnSameDrum.size() && f.treeOnSameDrum[(size_t) t])
        return;
    const double shift = pass.state->shift;
    const auto polarity = pass.state->polarity;
    checkLinkAgainstOtherCloseTracks (f, pass);
    if ((size_t) t < f.movedByOtherCloseTracks.size())
        f.movedByOtherCloseTracks[(size_t) t] = pass.state->shift != shift || pass.state->polarity != polarity;
}

} // namespace kvn
