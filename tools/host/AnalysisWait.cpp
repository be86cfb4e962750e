/*
 * Keeps a simulated ARA host running until the alignment engine has no analysis left, and reports
 * the progress as text. The wait makes any pending request due, runs the message loop for 100 ms,
 * takes a snapshot of the engine and compares it with the one before. A difference between two
 * snapshots is its sign of life; without one, a time limit ends the wait. The engine's main lock
 * is held just for the request and the snapshot, and is released before the message loop runs.
 * Percentage, stage name and time estimate all come from the snapshot's progress value.
 */
#include "AnalysisWait.h"

#include "engine/core/AlignmentEngine.h"
#include "platform/ara/host/AraHost.h"

#include <cmath>
#include <string>

namespace kvn::tools
{
namespace
{
/** The user's "analyse now": a pending request of the walk is due at once. */
void requestAnalysisNow (AlignmentEngine& engine)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        // A pending request is made due, but none is created here, so the wait can also run out
        // with no request made at all.
        if (engine.analysisRequested)
            engine.requestTimeMs = 0;
    }
    // Called after the lock's scope has closed, so that a thread woken by it does not run straight
    // into the lock.
    engine.notify();
}

/** What the wait looks at, read under the engine's main lock. */
struct EngineView
{
    std::size_t objects = 0;
    bool running = false;
    bool requested = false;
    bool finished = false;
    double progress = 0.0;

    bool sameAs (const EngineView& o) const
    {
        // Progress is compared exactly: the smallest movement counts as a change and restarts the
        // time limits.
        return objects == o.objects && running == o.running && requested == o.requested && finished == o.finished && progress == o.progress;
    }
};

EngineView look (AlignmentEngine& engine)
{
    const juce::ScopedLock lock (engine.mainLock);
    EngineView v;
    v.objects = engine.objects.size();
    v.running = engine.analysisRunning || engine.busy.load();
    v.requested = engine.analysisRequested || !engine.comparePassQueue.empty() || !engine.recalcQueue.empty();
    // An engine that is idle because it has not analysed yet is not finished; analysedOnce tells
    // the two apart. Work still queued for compare or recalculation counts as requested and also
    // holds this back.
    v.finished = engine.analysedOnce && !v.running && !v.requested;
    v.progress = engine.overallProgress.load();
    return v;
}

std::string durationText (double seconds)
{
    // Seconds are rounded up, so 0.2 reads "1 s" and not "0 s". From 90 s on, minutes are rounded
    // to the nearest (90 s gives "2 min"), and from 5400 s on hours have one decimal ("1.5 h").
    if (seconds < 90.0)
        return std::to_string ((int) std::ceil (seconds)) + " s";
    if (seconds < 5400.0)
        return std::to_string ((int) std::lround (seconds / 60.0)) + " min";
    return juce::String (seconds / 3600.0, 1).toStdString() + " h";
}

// A pass that has started may take long on a big project, but its progress
// moves; an engine that never starts one is stuck at once.
constexpr auto idleLimit = std::chrono::seconds (60);
constexpr auto stallLimit = std::chrono::minutes (10);
} // namespace

const char* analysisStageAt (double progress)
{
    // Each bound belongs to the stage after it: 0.10 is already "coarse pass". The bounds have to
    // rise, as the first match wins.
    if (progress < 0.10)
        return "reading audio";
    if (progress < 0.33)
        return "coarse pass";
    if (progress < 0.82)
        return "refining pairs";
    if (progress < 0.84)
        return "grouping";
    if (progress < 0.97)
        return "phase stage";
    return "finishing";
}

ProgressLine::ProgressLine (std::ostream& stream, const char* what)
    : out (stream)
    , label (what)
    , start (std::chrono::steady_clock::now())
{
}

void ProgressLine::show (double progress, const char* detail)
{
    const auto now = std::chrono::steady_clock::now();
    const int percent = (int) std::floor (juce::jlimit (0.0, 1.0, progress) * 100.0);
    // A new percentage is shown at once, the same one at most every 500 ms. shownPercent starts at
    // -1, so the first call always prints.
    if (percent == shownPercent && now - lastShown < std::chrono::milliseconds (500))
        return;
    shownPercent = percent;
    lastShown = now;

    std::string text (1, '\r');
    text.append (label).append (": ").append (std::to_string (percent)).append (" %");
    if (detail != nullptr && *detail != 0)
        text += " (" + std::string (detail) + ")";
    // The estimate assumes that the rest goes at the average speed so far: 25 % after 30 s gives
    // 30 * 0.75 / 0.25 = 90 s, shown as "2 min".
    const double elapsed = std::chrono::duration<double> (now - start).count();
    // Early figures say little about the rest.
    if (progress >= 0.02 && elapsed >= 2.0)
        text += ", about " + durationText (elapsed * (1.0 - progress) / progress) + " left";
    // The length is taken before padding. If 40 characters follow 46, six spaces wipe the old
    // tail, and 40 is what the next call has to cover.
    const auto length = text.size();
    if (length < shownLength)
        text.append (shownLength - length, ' ');
    shownLength = length;
    out << text << std::flush;
}

void ProgressLine::finish()
{
    // The shown line is blanked first, so that the line ends with "done".
    std::string text (1, '\r');
    text.append (shownLength, ' ').append (1, '\r').append (label).append (": done\n");
    out << text << std::flush;
}

bool waitForAnalysis (ara::host::AraHost& host, AlignmentEngine& engine, std::ostream& err)
{
    // An engine that is already finished skips the loop, and just the "done" line is printed.
    auto seen = look (engine);
    if (seen.objects == 0)
    {
        err << "nothing to analyse: the project has no regions with audio\n";
        return false;
    }

    ProgressLine line (err, "analysing");
    auto lastChange = std::chrono::steady_clock::now();
    while (!seen.finished)
    {
        requestAnalysisNow (engine);
        host.runMessageLoop (100);
        const auto now = look (engine);
        const auto time = std::chrono::steady_clock::now();
        if (!now.sameAs (seen))
            lastChange = time;
        seen = now;
        if (seen.objects == 0)
        {
            err << "\nnothing to analyse: the document lost its regions\n";
            return false;
        }
        // The two limits share one clock. An engine that starts running changes the snapshot, so
        // the ten minutes count from that start and not from the idle time before it.
        if (!seen.running && time - lastChange > idleLimit)
        {
            err << "\nthe analysis did not start: waited " << durationText (std::chrono::duration<double> (time - lastChange).count())
                << " for the engine to take up " << (seen.requested ? "the requested analysis" : "a request (none was made)") << "\n";
            return false;
        }
        if (seen.running && time - lastChange > stallLimit)
        {
            err << "\nthe analysis stopped moving: no progress for "
                << durationText (std::chrono::duration<double> (time - lastChange).count()) << " at "
                << (int) std::floor (seen.progress * 100.0) << " % (" << analysisStageAt (seen.progress) << ")\n";
            return false;
        }
        line.show (seen.progress, analysisStageAt (seen.progress));
    }
    line.finish();
    return true;
}

} // namespace kvn::tools
