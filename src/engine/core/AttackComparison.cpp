/*
 * Refines a track's ARA shift against its group reference by the timing of attacks, in two phases
 * split by locking. The first copies the track's result and the overlapping object pairs while the
 * caller holds the main lock. The second reads audio for those pairs window by window, runs the
 * check on all windows together, and takes the lock itself only to write an accepted lag. It works
 * from the stored copies, so prepare must come first. A check that accepts nothing leaves the
 * model untouched and yields only a log line and a status text.
 */
#include "engine/core/AttackComparison.h"

#include "dsp/AttackCheck.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AudioReading.h"
#include "engine/core/ComparePass.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/PairFilling.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <cmath>
#include <cstdio>

namespace kvn
{

SongWindows attackComparisonWindows (std::int64_t start, std::int64_t length, double sampleRate)
{
    SongWindows windows;
    if (!isUsableSampleRate (sampleRate) || length < (std::int64_t) sampleRate)
        return windows;
    const auto w = (std::int64_t) (sampleRate * 5.0);
    if (length <= w)
        return { { start, length } };
    // At least 1 here, since length exceeds w. One whole window is centred, so an overlap of 8 s
    // is read from 1.5 s to 6.5 s; this case must return early because the spacing below divides
    // by k - 1.
    const std::int64_t c = length / w;
    if (c == 1)
        return { { start + (length - w) / 2, w } };
    const std::int64_t k = std::min<std::int64_t> (c, 60);
    // Spreads the windows evenly so the first starts at the overlap's start and the last ends at
    // its end. At 48000 Hz, 12 s gives two windows, starting at 0 and 336000 samples. As k * w
    // never exceeds length, windows don't overlap; beyond 300 s the count stays at 60 and the gaps
    // grow.
    for (std::int64_t i = 0; i < k; ++i)
        windows.emplace_back (start + i * (length - w) / (k - 1), w);
    return windows;
}

void AttackComparison::prepare (AlignmentEngine& engine, ara::ARARegionSequence* passTrack, const juce::String& trackName)
{
    track = passTrack;
    name = trackName;
    pairs.clear();
    const auto it = engine.tracks.find (track);
    if (it == engine.tracks.end())
        return;
    const auto& state = it->second;
    // False for a track that ARA does not move, such as a bypassed track, the reference itself or
    // one already in phase. The log line then shows a lag of 0 for ARA.
    useAra = !state.settings.bypass && state.alignment.inGroup && !state.alignment.isReference && state.shiftMeasured && !state.inPhase;
    araResult = state.refPair;
    // The track's shift and polarity in force replace those of the stored pair measurement, so the
    // check compares against what the track really uses.
    araResult.lag = state.shift;
    araResult.polarity = state.polarity;

    auto* refTrack = findGroupReference (engine.tracks, track);
    if (refTrack == nullptr)
        return;
    const auto refObjects = collectTrackObjects (engine.objects, refTrack);
    // The strict comparison drops objects that merely touch: one ending at sample 96000 and one
    // starting there share no audio.
    for (const auto* o : collectTrackObjects (engine.objects, track))
        for (const auto* r : refObjects)
            if (std::max (o->position, r->position) < std::min (o->position + o->length, r->position + r->length))
                pairs.emplace_back (*o, *r);
}

bool AttackComparison::run (AlignmentEngine& engine, juce::String& status)
{
    std::vector<std::vector<float>> refWindows, ownWindows;
    double rate = 48000.0;
    for (const auto& [o, r] : pairs)
    {
        {
            // The pairs are copies taken under the lock: the readers are made
            // only while both objects are still in the model.
            const auto ownReader = openModelSourceReader (engine, o.region, o.audioSource).reader;
            const auto refReader = ownReader != nullptr ? openModelSourceReader (engine, r.region, r.audioSource).reader : nullptr;
            if (ownReader != nullptr && refReader != nullptr)
            {
                rate = o.sampleRate;
                const auto s = std::max (o.position, r.position);
                const auto e = std::min (o.position + o.length, r.position + r.length);
                for (const auto& [t, w] : attackComparisonWindows (s, e - s, o.sampleRate))
                {
                    std::vector<float> refSamples, ownSamples;
                    // Song time becomes file time separately for each object: t = 100000 in an
                    // object at 96000 with fileStart 1000 reads from 5000. A window is kept only
                    // when both reads succeed, so equal indexes in the two lists stay the same
                    // moment.
                    if (readBlocks (*refReader, t + r.fileStart - r.position, (int) w, &refSamples, nullptr, nullptr)
                        && readBlocks (*ownReader, t + o.fileStart - o.position, (int) w, &ownSamples, nullptr, nullptr))
                    {
                        refWindows.push_back (std::move (refSamples));
                        ownWindows.push_back (std::move (ownSamples));
                    }
                }
            }
        }
        if (engine.stopFlag.load() || engine.threadShouldExit())
            return false;
    }

    AttackCheckResult check;
    checkPairByAttacks (check, refWindows, ownWindows, rate, araResult, useAra);
    logLine (logText (name, araResult, useAra, check));
    status = statusText (check);
    // The pass goes on with the ARA result; false is reserved for a stop.
    if (check.accepted == 0)
        return true;

    const juce::ScopedLock lock (engine.mainLock);
    // Looked up again because the lock was not held during reading, and the track may have gone
    // since prepare.
    if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
    {
        auto& state = it->second;
        // One lag now holds for the whole track, so the largest and smallest object shifts
        // collapse onto it.
        state.shift = state.maxObjectShift = state.minObjectShift = check.lag;
        state.polarity = check.polarity;
        state.shiftMeasured = true;
        state.inPhase = check.polarity > 0 && std::abs (check.lag) <= 0.25;
        for (auto& row : state.rows)
        {
            row.shownShift = check.lag;
            row.shownPolarity = check.polarity;
        }
    }
    for (auto& [region, o] : engine.objects)
    {
        // Objects with neither a delay of their own nor a verdict of 2 against the reference are
        // left alone.
        if (o.track != track || !(o.hasObjectDelay || o.refResult.verdict == 2))
            continue;
        o.hasObjectDelay = true;
        o.objectDelay = check.lag;
        o.objectPolarity = check.polarity;
        o.delayCurve.reset();
    }
    return true;
}

juce::String AttackComparison::logText (const juce::String& trackName, const RobustResult& ara, bool useAra, const AttackCheckResult& check)
{
    // Falls back to the untranslated text when no English entry exists, so the verdict is never
    // lost from the log.
    const char* english = lookupEnglishText (check.text.c_str());
    const auto verdict = juce::String::fromUTF8 (english != nullptr ? english : check.text.c_str());
    char seconds[32];
    std::snprintf (seconds, sizeof (seconds), "%.0f", check.seconds);
    juce::String line = "attacks: '" + trackName + "' ARA " + juce::String (useAra ? ara.lag : 0.0, 3) + " smp pol "
                        + juce::String (ara.polarity) + " | attacks " + juce::String (check.stats.used) + "/"
                        + juce::String (check.stats.total) + " median " + juce::String (check.stats.median, 1) + " MAD "
                        + juce::String (check.stats.mad, 1) + (check.stats.sure != 0 ? " sure" : " not sure") + " | " + verdict;
    if (check.accepted != 0)
        line << " -> " << juce::String (check.lag, 3) << " smp" << (check.fineGcc != 0 ? " (fine GCC)" : "");
    else
        line << " -> ARA kept";
    line << " | sum dry " << juce::String (check.dryDb, 2) << " ARA " << juce::String (check.araDb, 2) << " attacks "
         << juce::String (check.chosenDb, 2) << " dB on " << seconds << " s";
    return line;
}

juce::String AttackComparison::statusText (const AttackCheckResult& check)
{
    auto text = translate ("ARA с учётом ударов: ");
    if (check.accepted != 0)
        return text + juce::String (check.lag, 1) + translate (" смп по ударам");
    return text + translate (check.text.c_str()) + translate (" — как ARA");
}

} // namespace kvn
