/*
 * Applies a band or a link partner chosen by hand in a track's settings, replacing the automatic
 * shift. perTrackOrder puts a partner before the tracks that depend on it, because applyHandLink
 * adds the lag between track and partner to the partner's own delay and accepts only a tree delay
 * or one decided in the same call. The lag comes from the stored pair cell. If it is missing, too
 * weak or the partner is not ready, the automatic result stays and the state or the log tells why.
 * On success giveObjectsTheTrackValue passes the new value to the track's objects.
 */
#include "engine/regroup/RegroupFrame.h"

#include "engine/core/EngineThreadFlags.h"
#include "shell/Log.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace kvn
{
namespace
{
/** The text of a band edge: no fixed decimals, up to six significant digits. */
juce::String edgeText (double hz)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", hz);
    return text;
}
} // namespace

// Reads inPhase, shift and polarity, so the state must be final before the call. An in-phase track
// gives its objects no delay at all. The counter is added to, not set, so a caller that replaces
// earlier values has to clear it first.
void giveObjectsTheTrackValue (TrackPass& pass)
{
    auto& state = *pass.state;
    for (auto* o : pass.trackObjects)
    {
        if (o->excludedFromFilePool)
        {
            o->hasObjectDelay = false;
            continue;
        }
        o->refConfident = false;
        o->valueFromFile = false;
        o->hasObjectDelay = !state.inPhase;
        o->objectDelay = state.inPhase ? 0.0 : state.shift;
        o->objectPolarity = state.inPhase ? 1 : state.polarity;
        ++state.trackValueObjects;
    }
}

// Finds the partner by the source of its loaded objects, within the same group. Returns -1 without
// a link or a match. If several tracks hold that source, the one with the highest index wins, as
// the search does not stop at the first.
int handLinkPartnerOf (const RegroupFrame& f, int t)
{
    const auto* state = f.stateOf (t);
    if (state == nullptr || state->settings.linkPartner.isEmpty() || t < 0 || t >= (int) f.alignment.size())
        return -1;
    int partner = -1;
    for (int i = 0; i < f.trackCount; ++i)
    {
        if (i == t || f.alignment[(size_t) i].group != f.alignment[(size_t) t].group)
            continue;
        for (const auto* o : f.index.loadedObjectsOf (f.trackList[(size_t) i]))
            if (o->sourceId == state->settings.linkPartner)
                partner = i;
    }
    return partner;
}

// Goes depth first, so a track's link partner and its drum's close microphone come out before it
// where no cycle prevents that. Each track appears exactly once.
std::vector<int> perTrackOrder (const RegroupFrame& f)
{
    const int n = f.trackCount;
    std::vector<int> order;
    std::vector<int> mark ((size_t) n, 0); // 0 not placed, 1 being placed, 2 placed
    std::function<void (int)> place = [&] (int t)
    {
        if (mark[(size_t) t] != 0)
            return;
        // Set before the recursion so that a cycle ends. If tracks 0 and 1 link to each other, 0
        // is entered first, 1 finds it already being placed and is finished, and the order is 1,
        // 0.
        mark[(size_t) t] = 1;
        const int partner = handLinkPartnerOf (f, t);
        if (partner >= 0 && mark[(size_t) partner] == 0)
            place (partner);
        // A second microphone of a drum follows where its drum's close
        // microphone ends up.
        if ((size_t) t < f.treeOnSameDrum.size() && f.treeOnSameDrum[(size_t) t])
            if (const int drum = f.treeParent[(size_t) t]; drum >= 0 && mark[(size_t) drum] == 0)
                place (drum);
        mark[(size_t) t] = 2;
        order.push_back (t);
    };
    for (int t = 0; t < n; ++t)
        place (t);
    return order;
}

void applyHandLink (RegroupFrame& f, TrackPass& pass, const std::vector<bool>& linkedThisCall)
{
    const int t = pass.t;
    auto& state = *pass.state;
    const auto& settings = state.settings;
    const auto& a = f.alignment[(size_t) t];
    // Nothing is done without a band or partner setting, nor for a track that is ungrouped or is
    // itself the reference.
    if ((settings.alignmentBand == 0 && settings.linkPartner.isEmpty()) || !a.inGroup || pass.referenceIndex < 0 || pass.referenceIndex == t
        || !f.cellsComplete())
        return;

    const int reference = pass.referenceIndex;
    int p = reference;
    if (const int partner = handLinkPartnerOf (f, t); partner >= 0)
        p = partner;
    // A partner that is the reference itself is treated as no partner: the lag then already counts
    // from the reference and nothing is added.
    const bool viaPartner = p != reference;
    const juce::String partnerName = viaPartner ? f.nameOf (p) : juce::String();

    double partnerDelay = 0.0;
    std::int32_t partnerPolarity = 1;
    bool partnerReady = true;
    if (viaPartner)
    {
        // A delay from the tree takes precedence over the partner's track state.
        if (f.hasTreeDelay[(size_t) p])
        {
            partnerDelay = f.treeDelay[(size_t) p];
            partnerPolarity = f.treePolarity[(size_t) p];
        }
        else if (const auto* ps = f.stateOf (p); ps != nullptr && linkedThisCall[(size_t) p] && ps->shiftMeasured)
        {
            // Only what this call decided for the partner counts, so that a
            // regroup never depends on what the previous one left behind.
            partnerDelay = ps->shift;
            partnerPolarity = ps->polarity;
        }
        else
        {
            partnerReady = false;
        }
    }

    // A pair is stored once, under its lower index first, so the lag changes sign when the partner
    // has the higher one. With 8 tracks, partner 5 and track 2 use cell 2 * 8 + 5 = 21, and a lag
    // of 12 is read as -12. Polarity is the same in both directions.
    const int low = std::min (p, t), high = std::max (p, t);
    const auto& cell = f.cells[(size_t) low * (size_t) f.trackCount + (size_t) high];
    auto lags = pairLagCandidates (cell);
    if (p > t)
        for (auto& lag : lags)
            lag.delay = -lag.delay;

    // Points into lags, which must not change from here on.
    const LagCandidate* chosen = nullptr;
    if (settings.alignmentBand == 1 || settings.alignmentBand == 2)
    {
        // The setting and the band codes are offset by one: setting 1 looks for code 2, setting 2
        // for code 3. The first candidate with a positive sharpness is taken.
        const int wanted = settings.alignmentBand == 1 ? 2 : 3;
        for (const auto& lag : lags)
            if (lag.bandCode == wanted && lag.sharp > 0.0)
            {
                chosen = &lag;
                break;
            }
    }
    else if (!lags.empty())
    {
        // Without a chosen band the first candidate stands unless one with code 1 is more than 1.5
        // times as sharp. Against a sharpness of 6, one of 10 with similarity 0.2 wins, and the
        // next would have to exceed 15.
        chosen = &lags.front();
        for (const auto& lag : lags)
            if (lag.bandCode == 1 && lag.sharp > 1.5 * chosen->sharp && lag.sim >= 0.15)
                chosen = &lag;
    }

    state.rejectedLinkName = partnerName;
    const juce::String head = "   track '" + state.name + "' by hand: ";
    // Written as a negated condition so that a NaN similarity or sharpness is rejected too. The
    // return leaves shift and polarity untouched.
    if (chosen != nullptr && !(chosen->sim >= 0.15 && chosen->sharp >= 5.0))
    {
        state.linkRejected = true;
        state.rejectedLinkSimilarity = chosen->sim;
        logLine (head + (viaPartner ? "link to '" + partnerName + "'" : juce::String ("band")) + " has no real peak ("
                 + juce::String (chosen->delay, 2) + " smp pol " + juce::String (chosen->polarity) + ", sim "
                 + juce::String (chosen->sim, 3) + ", sharp " + juce::String (chosen->sharp, 1)
                 + ") -> not applied, the automatic result stays");
        return;
    }
    if (chosen == nullptr)
    {
        // A regroup that may not read audio (an instant one, or one past the
        // analysis that works from known pairs) queues the measurement all the
        // same: the engine thread measures the track's pairs again after the
        // regroup, and the regroup that follows applies the link.
        const bool knownPairsOnly = threadInInstantRegroup;
        state.bandPending = true;
        // The insertion succeeds only for a track not yet queued, so repeated regroups do not
        // queue it twice.
        if (f.engine.recalcQueued.insert (pass.track).second)
            f.engine.recalcQueue.push_back (pass.track);
        logLine (head + "its pair with '" + (viaPartner ? partnerName : juce::String ("the reference")) + "' has "
                 + (lags.empty() ? "no measurement yet" : "no band lags yet (older analysis)") + " -> "
                 + (knownPairsOnly ? "measured on the analysis thread" : "this pair measured again")
                 + "; the automatic result plays meanwhile");
        return;
    }
    if (!partnerReady)
    {
        logLine (head + "partner '" + partnerName + "' has no shift of its own yet -> automatic result meanwhile");
        return;
    }

    // Delays add and polarities multiply along the way from reference to partner to track: a
    // partner at 30 with polarity -1 and a link of 12 with polarity -1 give 42 and +1.
    const double v = partnerDelay + chosen->delay;
    const std::int32_t q = chosen->polarity * partnerPolarity;
    state.minObjectShift = state.maxObjectShift = state.shift = v;
    state.polarity = q;
    state.shiftMeasured = true;
    state.inPhase = std::abs (v) <= 0.25 && q > 0;
    // -1 marks that no band was chosen, although the lag used still has a band code.
    state.bandInUse = settings.alignmentBand == 0 ? -1 : chosen->bandCode;
    state.bandLowHz = chosen->lowHz;
    state.bandHighHz = chosen->highHz;
    state.crossCheckTrack = {};
    state.linkedByHand = true;
    // The previous owners of the values no longer apply; trackValueObjects must be zero before
    // giveObjectsTheTrackValue counts.
    state.ownDelayObjects = 0;
    state.trackValueObjects = 0;
    state.fileValueUsed = false;
    if (viaPartner)
    {
        state.handLinked = true;
        state.linkName = partnerName;
        state.linkTrack = f.trackList[(size_t) p];
        state.linkDelay = chosen->delay;
        state.linkPolarity = chosen->polarity;
        // The state's alignment now leads through the partner, so the old path is dropped. A band
        // chosen against the reference leaves the alignment as it is.
        state.alignment.delay = v;
        state.alignment.polarity = q;
        state.alignment.via = p;
        state.alignment.path.clear();
    }
    giveObjectsTheTrackValue (pass);

    const juce::String A = viaPartner ? "aligned to '" + partnerName + "' (" + juce::String (partnerDelay, 2) + " smp pol "
                                            + juce::String (partnerPolarity) + ") + "
                                      : juce::String ("to the reference: ");
    const juce::String B = settings.alignmentBand == 1 ? "low band " : settings.alignmentBand == 2 ? "mid+high band " : "full band ";
    const juce::String E =
        settings.alignmentBand == 0 ? juce::String() : edgeText (chosen->lowHz) + "-" + edgeText (chosen->highHz) + " Hz ";
    logLine (head + A + B + E + juce::String (chosen->delay, 2) + " smp pol " + juce::String (chosen->polarity) + " (sim "
             + juce::String (chosen->sim, 3) + ", sharp " + juce::String (chosen->sharp, 1) + ") -> " + juce::String (v, 2) + " smp pol "
             + juce::String (q));
}

} // namespace kvn
