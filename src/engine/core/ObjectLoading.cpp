/*
 * Measures one audio object by itself: content key, thumbnail and, for two-channel audio, the lag
 * of right against left. The entry points on the engine check or open a reader and hand it to
 * loadObjectSamples, which clamps the range, picks windows and reads them in a single pass that
 * feeds the key, the thumbnail and the L/R accumulators together. The L/R result is then finished,
 * cross-checked with attacks and, for short objects, possibly replaced by a measurement of the
 * surrounding source. Window offsets count from the clamped object start, so each read adds that
 * start. Outputs are filled along the way, so a failed load can leave some of them written.
 */
#include "engine/core/ObjectLoading.h"
#include "engine/core/ModelSourceReader.h"

#include "dsp/AttackLagAccumulator.h"
#include "dsp/PairAnalysisState.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AttackCrossCheck.h"
#include "engine/core/AudioReading.h"
#include "engine/core/ObjectThumbnails.h"
#include "platform/ara/ARAModelObjects.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace kvn
{

// The result depends on sample order and on exact bit patterns, so 0.0 and -0.0 give different
// keys. A count of zero returns the key unchanged, and folding in several calls equals folding the
// joined samples once.
std::uint64_t foldContentKey (std::uint64_t key, const float* samples, std::size_t count) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, samples + i, sizeof (bits));
        // The unsigned product wraps modulo 2^64, which is well defined and part of the hash.
        key = (key ^ (std::uint64_t) bits) * 1099511628211ull;
    }
    return key;
}

// With a source of 1000 samples, start -100 and length 300 give {0, 200}, start 900 and length 300
// give {900, 100}, and start 1500 gives {1000, 0}. A negative length or source length counts as
// zero.
ClampedRange clampObjectRange (std::int64_t sourceLength, std::int64_t start, std::int64_t length) noexcept
{
    const std::int64_t srcLen = std::max<std::int64_t> (sourceLength, 0);
    const std::int64_t cs = start < 0 ? 0 : std::min (start, srcLen);
    const std::int64_t len = start < 0 ? length + start : length;
    const std::int64_t rem = srcLen - cs;
    const std::int64_t cl = len < 0 ? 0 : len > rem ? std::max<std::int64_t> (rem, 0) : len;
    return { cs, cl };
}

// Offsets are relative to the range measured, because the choice is made from position 0; callers
// add their own start. An unusable sample rate gives no windows.
SongWindows objectAnalysisWindows (std::int64_t length, double sampleRate)
{
    SongWindows windows;
    if (!isUsableSampleRate (sampleRate))
        return windows;
    for (const auto& w : chooseAnalysisWindows (0, length, sampleRate))
        windows.emplace_back (w.windowStart, w.windowLength);
    return windows;
}

// At 48 kHz, a two-second object at 480000 gets four seconds on either side: start 288000, end
// 768000, length 480000. The source bounds cut this down near its edges.
ClampedRange shortObjectContext (std::int64_t sourceLength, const ClampedRange& object, double sampleRate) noexcept
{
    const auto w4 = (std::int64_t) (4.0 * sampleRate);
    const std::int64_t ctxStart = std::max<std::int64_t> (object.start - w4, 0);
    const std::int64_t ctxEnd = std::min (object.start + object.length + w4, sourceLength);
    const std::int64_t ctxLen = ctxEnd - ctxStart;
    // The surroundings must add more than half a second, otherwise the context would measure
    // little beyond the object itself.
    if (ctxLen <= object.length + (std::int64_t) sampleRate / 2)
        return { ctxStart, 0 };
    return { ctxStart, ctxLen };
}

namespace
{
juce::String seconds2 (double samples, double sampleRate)
{
    return juce::String (samples / sampleRate, 2);
}

/** The L/R measurement of a stereo object on the source around it, for
    objects too short to carry a measurement of their own. */
void measureShortObject (juce::AudioFormatReader& reader, std::int64_t sourceLength, const ClampedRange& range, double sampleRate,
                         const ObjectLoadOutputs& out)
{
    const auto context = shortObjectContext (sourceLength, range, sampleRate);
    if (context.length <= 0)
        return;

    auto state = std::make_unique<PairAnalysisState>();
    AttackLagAccumulator attacks;
    std::vector<float> mono, left, right;
    for (const auto& [off, n] : objectAnalysisWindows (context.length, sampleRate))
    {
        // One failed or short read abandons the whole context; nothing has been written to the
        // outputs yet, so the object's own measurement stays.
        if (!readBlocks (reader, context.start + off, (int) n, &mono, &left, &right) || left.size() != (size_t) n
            || right.size() != (size_t) n)
            return;
        state->addWindow (left.data(), right.data(), (size_t) n, sampleRate);
        accumulateAttackLags (attacks, left.data(), right.data(), (size_t) n, sampleRate);
    }

    RobustResult r2;
    state->finish (r2, sampleRate);
    crossCheckWithAttacks (r2, attacks, state->allWindows, sampleRate, nullptr);
    juce::String line = "   load: short object (" + seconds2 ((double) range.length, sampleRate)
                        + " s): L/R measured on the source file around it " + seconds2 ((double) context.length, sampleRate) + " s -> ";
    line << (r2.verdict == 2 ? "delay " + juce::String (r2.lag, 3) + " sim " + juce::String (r2.similarity, 2) : "still not determined");
    logLine (line);

    // Only a determined delay (verdict 2) replaces the object's own result and spectra.
    if (r2.verdict != 2)
        return;
    *out.lrResult = r2;
    *out.objectSpec = std::make_shared<const SpecAccum> (state->allWindows);
    // The points came from the object's own windows, whose measurement has just been replaced.
    if (out.lrPoints != nullptr)
        out.lrPoints->clear();
}

// A positive lag means the right channel comes later, hence "L first". The side is named only when
// the decision is sure.
juce::String attackSideText (const AttackLagDecision& d)
{
    const char* side = d.sure == 0 ? "not clear" : d.lag > 0.0 ? "L first" : "R first";
    char text[200];
    std::snprintf (text, sizeof (text),
                   "attack side: %d attacks (%d first in L, %d first in R), coarse %.0f smp, err %.2f vs other side %.2f -> %s", d.attacks,
                   d.laterCount, d.earlierCount, d.lag, d.cost, d.oppositeCost, side);
    return text;
}
} // namespace

bool loadObjectSamples (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, std::int64_t length,
                        double sampleRate, const ObjectLoadOutputs& out, const araLive::HeardMask* mask, std::int64_t maskOffset,
                        const std::atomic<bool>& stop)
{
    const auto range = clampObjectRange (sourceLength, start, length);
    const std::int64_t cs = range.start, cl = range.length;
    if (cs != start || cl != length)
        logLine ("   load: range clamped " + juce::String (start) + "+" + juce::String (length) + " -> " + juce::String (cs) + "+"
                 + juce::String (cl));
    if (cl <= 0)
    {
        logLine ("   load: empty range");
        return false;
    }
    if (!isUsableSampleRate (sampleRate))
    {
        logLine ("   load: no usable sample rate (" + juce::String (sampleRate) + ")");
        return false;
    }

    // The reader's channel count decides: exactly two channels are measured as L/R, while with
    // three or more the first pair is read but not compared.
    const int channels = (int) reader.numChannels;
    const bool stereo = channels == 2;
    std::uint64_t key = startContentKey (cl);
    if (out.isStereo != nullptr)
        *out.isStereo = stereo;
    if (out.contentKey != nullptr)
        *out.contentKey = key;
    // Called after each fold, so when a later read fails the caller's key covers only the windows
    // read so far.
    auto publishKey = [&]
    {
        if (out.contentKey != nullptr)
            *out.contentKey = key;
    };

    auto windows = objectAnalysisWindows (cl, sampleRate);
    if (mask != nullptr)
    {
        // The mask has its own positions. If clamping moved the start from -100 to 0, a maskOffset
        // of 5000 becomes a base of 5100; subtracting it afterwards turns the heard windows back
        // into object offsets.
        const std::int64_t base = maskOffset + (cs - start);
        auto heard = splitHeardWindows (base, base + cl, sampleRate, *mask, 720);
        for (auto& w : heard)
            w.first -= base;
        logLine ("   load: heard windows " + juce::String ((int) heard.size()) + "/" + juce::String ((int) windows.size()));
        windows = std::move (heard);
    }
    logLine ("   load: range " + juce::String (cs) + "+" + juce::String (cl) + ", reader ch " + juce::String (channels) + ", windows "
             + juce::String ((int) windows.size()));

    ThumbnailBuckets buckets;
    auto state = std::make_unique<PairAnalysisState>();
    AttackLagAccumulator attacks;
    std::vector<float> mono, left, right;
    for (const auto& [off, n] : windows)
    {
        // The stop flag is looked at once per window, before its read.
        if (stop.load())
            return false;
        if (!readBlocks (reader, cs + off, (int) n, &mono, &left, &right))
        {
            logLine ("   load: read FAILED at " + juce::String (cs + off) + "+" + juce::String (n));
            return false;
        }
        // The analysis below takes n samples from both channel pointers, so shorter buffers must
        // not reach it.
        if (channels >= 2 && (left.size() != (size_t) n || right.size() != (size_t) n))
        {
            logLine ("   load: L/R size mismatch - skipped");
            return false;
        }
        // The key follows the windows actually read, so a heard mask can change the key of the
        // same audio.
        key = foldContentKey (key, mono.data(), mono.size());
        publishKey();
        if (out.thumbPeaks != nullptr && !mono.empty())
            accumulateThumbnailBuckets (buckets, mono.data(), (std::int64_t) mono.size(), cl, off);
        if (stereo)
        {
            state->addWindow (left.data(), right.data(), (size_t) n, sampleRate);
            accumulateAttackLags (attacks, left.data(), right.data(), (size_t) n, sampleRate);
        }
    }

    // An unmasked object under one second has no windows. Without this read its key would hold
    // only its length, and different sounds of equal length would share it. The thumbnail is fed
    // here only if no window fed it already.
    if (cl < (std::int64_t) sampleRate)
    {
        if (!readBlocks (reader, cs, (int) cl, &mono, nullptr, nullptr))
            return false;
        key = foldContentKey (key, mono.data(), mono.size());
        publishKey();
        if (out.thumbPeaks != nullptr && windows.empty())
            accumulateThumbnailBuckets (buckets, mono.data(), (std::int64_t) mono.size(), cl, 0);
    }

    if (out.thumbPeaks != nullptr)
    {
        finishThumbnail (buckets, *out.thumbPeaks, out.thumbRms);
        logLine ("   load: thumbnail " + juce::String ((int) out.thumbPeaks->size()) + " column(s) from the analysis read");
    }
    logLine (juce::String ("   load: audio read, L/R analysis ") + (stereo ? "stereo" : channels >= 3 ? "multichannel ch1/ch2" : "none"));
    // For audio that is not two-channel, lrResult and objectSpec keep what the caller had in them;
    // the stereo flag tells the cases apart.
    if (!stereo || out.lrResult == nullptr || out.objectSpec == nullptr)
    {
        logLine ("   load: done");
        return true;
    }

    auto& lr = *out.lrResult;
    lr = RobustResult{};
    state->finish (lr, sampleRate);
    // The score reads the object's own channels at the candidate lag, so it
    // judges the L/R shift by the summed low band of the file itself.
    const PairLagScore scoreAtLag = [&] (double lag, int polarity)
    {
        // The candidate lag is computed; one past any sample position scores nothing.
        if (!(std::abs (lag) < 1.0e12))
            return 0.0;
        // The bound above also turns away NaN, as comparisons with NaN are false, so the rounding
        // gets a finite value that fits.
        const auto d = (std::int64_t) std::llrint (lag);
        // Limits the score to at most 12 windows: 60 windows give step 5 and 12 reads, 13 give
        // step 2 and 7 reads. The maximum keeps the step at 1 when there are none.
        const size_t step = std::max<size_t> ((windows.size() + 11) / 12, 1);
        std::vector<float> a, b, m, l, r, l2, r2;
        for (size_t i = 0; i < windows.size(); i += step)
        {
            const auto [off, n] = windows[i];
            const std::int64_t g = cs + off;
            // The shifted right channel may leave the object but not the source; such a window is
            // dropped from both signals.
            if (g + d < 0 || g + d + n > sourceLength)
                continue;
            // Equal sizes keep the two joined signals aligned, since the score takes one count for
            // both.
            if (!readBlocks (reader, g, (int) n, &m, &l, &r) || !readBlocks (reader, g + d, (int) n, &m, &l2, &r2) || l.size() != r2.size())
                continue;
            a.insert (a.end(), l.begin(), l.end());
            for (const float v : r2)
                b.push_back (v * (float) polarity);
        }
        // Fewer than 16384 collected samples score -99.
        return lowBandSumScore (a.data(), b.data(), a.size(), sampleRate);
    };
    crossCheckWithAttacks (lr, attacks, state->allWindows, sampleRate, &scoreAtLag);
    logLine ("   load: L/R time " + juce::String (formatAttackDecision (lr.attackBlock)));
    *out.objectSpec = std::make_shared<const SpecAccum> (state->allWindows);
    if (out.lrPoints != nullptr)
    {
        out.lrPoints->clear();
        // Peaks and windows pair up by index because windows were added in reading order.
        const size_t n = std::min (state->windowPeaks.size(), windows.size());
        for (size_t i = 0; i < n; ++i)
        {
            const auto& p = state->windowPeaks[i];
            // Keeps windows with a clear peak that agree with the overall polarity, so this must
            // follow the cross-check. Each point is the window centre, as offset from the clamped
            // start, and its lag.
            if (p.frames > 0 && p.similarity >= 0.3 && p.sharpness >= 6.0 && p.polarity == lr.polarity)
                out.lrPoints->emplace_back ((double) windows[i].first + 0.5 * (double) windows[i].second, p.lag);
        }
    }

    if (cl < (std::int64_t) (4.0 * sampleRate))
    {
        // One heard range must cover the object; two that cover it only together do not count.
        const bool heardWhole = mask == nullptr || mask->allHeard
                                || std::any_of (mask->ranges.begin(), mask->ranges.end(),
                                                [&] (const auto& r) { return r.first <= maskOffset && r.second >= maskOffset + cl; });
        if (heardWhole)
            measureShortObject (reader, sourceLength, range, sampleRate, out);
    }

    // Set last, because the short-object measurement overwrites the whole result, this field
    // included. The attacks are still those of the object's own windows.
    lr.attackSide = decideAttackLag (attacks);
    lr.attackSide.valid = 1;
    logLine ("   load: L/R " + attackSideText (lr.attackSide));
    logLine ("   load: done");
    return true;
}

// The source is used directly, with no lookup in the model, so the caller must keep it alive
// during the call. That is why objectPresent is set by hand.
bool AlignmentEngine::loadObject (ara::ARAAudioSource* source, std::int64_t start, std::int64_t length, double sampleRate,
                                  RobustResult& lrResult, bool& isStereo, std::uint64_t& contentKey,
                                  std::shared_ptr<const SpecAccum>& objectSpec, std::vector<std::pair<double, double>>* lrPoints,
                                  std::vector<float>* thumbPeaks, std::vector<float>* thumbRms, const araLive::HeardMask* mask,
                                  std::int64_t maskOffset)
{
    if (source == nullptr)
    {
        logLine ("   load: reader INVALID");
        return false;
    }
    ModelSourceReader opened;
    opened.objectPresent = true;
    opened.sampleAccess = source->isSampleAccessEnabled();
    opened.sourceSamples = source->getSampleCount();
    opened.sourceChannels = source->getChannelCount();
    opened.reader = openSourceReader (source);
    const ObjectLoadOutputs out{ &lrResult, &isStereo, &contentKey, &objectSpec, lrPoints, thumbPeaks, thumbRms };
    return loadOpenedObject (opened, start, length, sampleRate, out, mask, maskOffset);
}

bool AlignmentEngine::loadOpenedObject (ModelSourceReader& opened, std::int64_t start, std::int64_t length, double sampleRate,
                                        const ObjectLoadOutputs& out, const araLive::HeardMask* mask, std::int64_t maskOffset)
{
    if (!opened.objectPresent)
    {
        logLine ("   load: object no longer in the document");
        return false;
    }
    logLine ("   load: reader create (source " + juce::String (opened.sourceSamples) + " smp, " + juce::String (opened.sourceChannels)
             + " ch, access " + (opened.sampleAccess ? "1" : "0") + ")");
    // Also reached when the object is present but its audio changed, since no reader is made then.
    if (opened.reader == nullptr)
    {
        logLine ("   load: reader INVALID");
        return false;
    }
    return loadObjectSamples (*opened.reader, opened.sourceSamples, start, length, sampleRate, out, mask, maskOffset, stopFlag);
}

} // namespace kvn
