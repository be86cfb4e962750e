/*
 * Decides what the status strip and status line say about an analysis, and when a change must
 * trigger other work. updateBusyEdges, trackBackgroundPhase and stopMessageStart each update state
 * owned by the caller and must be called repeatedly, since their timing advances only then.
 * decideStrip keeps no state: it picks one content from the engine status, the tracks and the
 * window's flags, with earlier branches winning. The remaining functions build texts, with Russian
 * literals serving as the keys for translation.
 */
#include "editor/shell/StatusStrip.h"

#include "editor/shell/TrackFacts.h"
#include "engine/core/EngineProgress.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
juce::String tr (const char* russian)
{
    return translate (russian);
}

// The English interface uses only the translations of one and many. In Russian the chosen literal
// is returned directly, so it has to be valid UTF-8.
juce::String pluralWord (std::int64_t n, const char* one, const char* few, const char* many)
{
    // English has one singular only: 21 windows, not 21 window.
    if (englishUi.load())
        return tr (n == 1 ? one : many);
    const int form = russianPluralForm (n);
    return juce::String::fromUTF8 (form == 0 ? one : form == 1 ? few : many);
}

juce::String upperFirst (const juce::String& text)
{
    if (text.isEmpty())
        return text;
    // The library's case mapping follows the C locale, which leaves Cyrillic
    // letters as they are; the interface's Russian texts need them mapped.
    auto first = text[0];
    // Lower and upper case lie 0x20 apart in the main Cyrillic run but 0x50 apart in the next one:
    // U+043F becomes U+041F, U+0451 becomes U+0401.
    if (first >= 0x430 && first <= 0x44f)
        first -= 0x20;
    else if (first >= 0x450 && first <= 0x45f)
        first -= 0x50;
    else
        first = juce::CharacterFunctions::toUpperCase (first);
    return juce::String::charToString (first) + text.substring (1);
}

bool isAlignable (const TrackState& t)
{
    // Relies on countGroupSizes having filled groupSize. A stereo track in lrState 2 or 3 counts
    // only if its group setting is not -2 and it is in a group; other tracks need just a result
    // and a group of two.
    return hasResult (t) && t.groupSize >= 2
           && (!isStereoTrack (t) || (t.lrState != 2 && t.lrState != 3) || (t.settings.group != -2 && inGroup (t)));
}
} // namespace

int russianPluralForm (std::int64_t n) noexcept
{
    // The remainder is taken before abs, so even the smallest 64-bit value cannot overflow. The
    // last two digits matter because the teens are irregular: 21 gives 0 and 22 gives 1, but 11
    // and 12 give 2.
    const auto m10 = std::abs (n % 10), m100 = std::abs (n % 100);
    if (m10 == 1 && m100 != 11)
        return 0;
    if (m10 >= 2 && m10 <= 4 && (m100 < 12 || m100 > 14))
        return 1;
    return 2;
}

juce::String windowsWord (std::int64_t n)
{
    return pluralWord (n, "окно", "окна", "окон");
}

juce::String objectsWord (std::int64_t n)
{
    return pluralWord (n, "объект", "объекта", "объектов");
}

juce::String percentText (double shownProgress)
{
    // Negative and non-finite progress reads 0 %, and anything above 1 reads 100 %.
    const double s = 100.0 * shownProgress;
    // The small bias keeps a value that sits exactly on a half (45.5) from
    // flickering between two numbers as it is smoothed towards it.
    const double q = (s < 0.0 || !std::isfinite (s)) ? 0.000001 : std::min (100.0, s) + 0.000001;
    return juce::String ((int) std::lround (q)) + " %";
}

BusyChange updateBusyEdges (BusyEdges& e, const UiStatus& status, bool engineBusy, double nowMs)
{
    BusyChange change;
    // A reanalysis or the spectral stage shows its progress in the row and takes the pass display
    // down at once, without the end hold. Any other busy state shows the pass. In both cases a
    // hold still pending from an earlier pass is cancelled.
    const bool busy = status.running || status.queued || status.spectralStage || engineBusy;
    if (busy && (status.reanalysing || status.spectralStage))
    {
        e.passShown = false;
        e.rowProgressShown = true;
        e.passProgress = status.progress;
        e.passEndHoldUntil = 0.0;
    }
    else if (busy)
    {
        e.passShown = true;
        e.passProgress = status.progress;
        e.passEndHoldUntil = 0.0;
    }
    else
    {
        e.rowProgressShown = false;
        if (e.passShown)
        {
            // The full bar stays a moment so that a short pass is seen to end.
            e.passProgress = 1.0;
            // Zero means that no hold is running, so the deadline is set once and not pushed back
            // by later calls. An end first seen at 1000 ms holds until 1280, and the first call
            // after that takes the pass down.
            if (e.passEndHoldUntil == 0.0)
                e.passEndHoldUntil = nowMs + 280.0;
            if (nowMs > e.passEndHoldUntil)
                e.passShown = false;
        }
    }
    // Compares with the previous call, so the rebuild is requested once when work starts and once
    // when it ends, not on every tick.
    if (busy != e.lastBusy)
    {
        e.lastBusy = busy;
        change.rebuildRows = true;
    }
    // Uses passShown after the hold has been applied, so at the end of a pass this edge comes
    // later than the busy edge above.
    const bool shownOrRunning = e.passShown || status.running;
    if (shownOrRunning != e.lastBusyOrRunning)
    {
        e.lastBusyOrRunning = shownOrRunning;
        change.dropSpectrumCaches = true;
    }
    return change;
}

bool trackBackgroundPhase (std::uint32_t& phaseSince, std::int32_t phaseCode, std::uint32_t nowCounterMs)
{
    if (phaseCode == 0)
    {
        phaseSince = 0;
        return false;
    }
    // Zero doubles as the mark for no phase; if the counter happens to read 0 here, timing simply
    // starts with the next call.
    if (phaseSince == 0)
        phaseSince = nowCounterMs;
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFF00 to 0x00000200 is
    // 768 ms, which already counts as long.
    return (std::uint32_t) (nowCounterMs - phaseSince) >= 601u;
}

juce::String waitingForHostText (const juce::String& hostName)
{
    // The name is replaced after translation, so each translation must contain the same
    // placeholder name, or the host's own name will not appear.
    return tr ("Ожидаю данные от Samplitude…").replace ("Samplitude", hostName);
}

StripContent decideStrip (const UiStatus& status, const Snapshot& tracks, const StripEngineValues& engine, const StripWindowInputs& window)
{
    StripContent c;

    // The live track: the first in a live session.
    juce::String liveText, liveName;
    // Only the first live track in snapshot order is reported, even if several are live.
    for (const auto& [key, t] : tracks)
        if (isLive (t))
        {
            c.liveTrack = key;
            liveName = t.name;
            c.liveHasWindows = t.liveHeardWindows > 0;
            c.liveSettled = liveSettled (t);
            liveText = tr ("Живой анализ: ") + juce::String::fromUTF8 (heardSummaryText (t.liveHeardSeconds, t.liveValueB).c_str())
                       + juce::String::fromUTF8 (" · ") + juce::String (t.liveHeardWindows) + " " + windowsWord (t.liveHeardWindows);
            break;
        }

    // What plays while an analysis is shown.
    juce::String detail = tr ("звучит исходный звук");
    juce::String computingText, computingName;
    bool computing = false;
    if (!tracks.empty())
    {
        // The track's own status text takes precedence over the generic one. As with the live
        // track, the first match decides.
        for (const auto& [key, t] : tracks)
            if (liveComputing (t))
            {
                computing = true;
                computingText = t.statusText.isNotEmpty() ? t.statusText : tr ("считаю результат…");
                computingName = t.name;
                break;
            }
        // One matching track is enough to change the text: it needs an alignment and must either
        // not be hidden, or be a group follower that is neither bypassed nor in phase.
        for (const auto& [key, t] : tracks)
            if (hasAlignment (t) && (!t.settings.hidden || (!t.settings.bypass && inGroup (t) && !isReference (t) && !t.inPhase)))
            {
                detail = tr ("звучит то, что на дорожках");
                break;
            }
    }

    const bool live = c.liveTrack != nullptr;
    // The window's flags are part of this, so the strip keeps reporting the pass during the short
    // hold after the engine has finished.
    const bool held = window.passShown || window.rowProgressShown || status.running || status.queued;
    if (live)
    {
        c.kind = 1;
        c.title = liveText;
        c.trackName = liveName;
        c.detail = juce::String::fromUTF8 ("«") + liveName + tr ("» · звучит прежний");
        c.links = StripLinks::live;
    }
    else if (status.spectralStage)
    {
        c.kind = 2;
        c.title = tr ("Динамическая коррекция…");
        c.detail = detail;
        c.links = StripLinks::analysis;
    }
    else if (held)
    {
        c.kind = 2;
        // A stop made only to begin a newer request is not announced as stopping; the strip goes
        // on showing the analysis title. Waiting for the host is reported only while the request
        // is queued and there are no tracks yet.
        if (engine.stopRequested && !engine.stopForNewRequest)
            c.title = tr ("Останавливаю анализ…");
        else if (status.queued && !status.running && tracks.empty())
            c.title = waitingForHostText (window.hostName);
        else
            c.title = (window.operationTitle.isNotEmpty() && window.operationWatched ? window.operationTitle : tr ("Анализ")) + "…";
        c.detail = detail;
        c.progress = status.progress;
        c.links = StripLinks::analysis;
    }
    else if (computing)
    {
        c.kind = 3;
        c.title = upperFirst (computingText) + juce::String::fromUTF8 (" «") + computingName + juce::String::fromUTF8 ("»");
        c.trackName = computingName;
        c.detail = tr ("звучит то, что было до этого");
        c.links = StripLinks::analysis;
    }
    else if (window.longPhase)
    {
        c.kind = 4;
        c.title = tr ("Анализ…");
        c.detail = tr ("звучит то, что на дорожках");
        c.progress = engine.phaseProgress;
        c.links = StripLinks::analysis;
    }
    else if (engine.userStopMs != 0 && (std::uint32_t) (window.nowCounterMs - engine.userStopMs) < 4000u)
    {
        // Reached only when nothing live, running or computing was found, so a new pass replaces
        // the message early. A stop time of 0 means no stop, and the unsigned difference survives
        // a counter wrap.
        c.kind = 5;
        c.title = tr ("Анализ остановлен вами");
        c.detail = tr ("звучит то, что было до анализа");
    }
    else if (status.updateRecommended)
    {
        c.kind = 6;
        c.title = tr ("Исходники изменились — рекомендуется обновить анализ");
        c.detail = tr ("звучит прежний результат");
        c.links = StripLinks::update;
    }
    return c;
}

std::uint32_t stopMessageStart (StopMessage& message, std::uint32_t honouredMs, bool held, std::uint32_t nowCounterMs)
{
    const bool firstRefresh = !message.refreshed;
    message.refreshed = true;
    // A different stop time means a new stop, so the message starts over. Repeated calls with the
    // same time keep the start already chosen.
    if (honouredMs != message.honouredMs)
    {
        message.honouredMs = honouredMs;
        // A stop the window meets at its first refresh came before the
        // window opened: a pass it finds held then is a later one, not the
        // stopped pass winding down.
        message.shownFromMs = firstRefresh ? honouredMs : 0;
        message.seenHeld = false;
    }
    // Zero is passed on as no stop, which is how decideStrip reads a userStopMs of 0.
    if (honouredMs == 0)
        return 0;
    if (message.shownFromMs == 0)
    {
        // While the pass is still shown the strip reports it (the stop time
        // is then not read); the message counts from when it can be seen.
        // A window that never saw the pass held after the stop (the pass
        // ended at once, or the window opened later) counts from the stop
        // itself, as every other window of the document does.
        if (held)
        {
            message.seenHeld = true;
            return honouredMs;
        }
        // With a stop at 5000 and the pass held until 5900, calls return 5000 while it is held and
        // 5900 from then on, giving the message its full time. A counter of 0 cannot be stored, as
        // it would mean that the message has not started.
        message.shownFromMs = message.seenHeld && nowCounterMs != 0 ? nowCounterMs : honouredMs;
    }
    return message.shownFromMs;
}

juce::String trackSummaryText (const Snapshot& tracks)
{
    auto text = tr ("Дорожек: ") + juce::String ((int) tracks.size());
    if (tracks.size() <= 1)
        return text;
    int aligned = 0, notAlignable = 0, stereo = 0;
    for (const auto& [key, t] : tracks)
    {
        // The stereo count is separate from the group count, so one track can add to both.
        if (isAlignable (t))
            ++(inGroup (t) ? aligned : notAlignable);
        if (t.lrState == 3 && t.settings.alignLR && !t.settings.bypass)
            ++stereo;
    }
    // The aligned count is shown even when it is 0; the other two appear only when there is
    // something to count.
    text << tr (" · выравниваются: ") << aligned;
    if (notAlignable >= 1)
        text << tr (" · нельзя выровнять: ") << notAlignable;
    if (stereo != 0)
        text << tr (" · стерео L/R: ") << stereo;
    return text;
}

juce::String statusLineText (const UiStatus& status, const Snapshot& tracks, bool passShown, const juce::String& hostName)
{
    const juce::String first = passShown             ? tr ("Анализ…")
                               : status.analysisDone ? tr ("Анализ: ") + status.statusText
                                                     : waitingForHostText (hostName);
    const bool missing = status.missingFileCount > 0;
    // The checks run from the most specific problem to the general text, so their order matters: a
    // timed-out wait with missing files must ask for a recalculation before the plain missing-file
    // message can apply.
    if (status.audioWaitTimedOut && (missing || tracks.empty()))
        return tr ("Нет данных — нажмите «Пересчитать»");
    if (!status.audioWaitTimedOut && missing && !passShown)
        return tr ("Файл не найден");
    if (tracks.empty())
        return passShown ? tr ("Анализ…") : waitingForHostText (hostName);

    int switchedOn = 0;
    bool stereoOn = false;
    for (const auto& [key, t] : tracks)
        if (!t.settings.hidden)
        {
            ++switchedOn;
            stereoOn = stereoOn || isStereoTrack (t);
        }
    // A single switched-on stereo track is enough to avoid the request for a second track. Missing
    // files or a pending wait for data also suppress it, since the count may not be the real cause
    // then.
    if (switchedOn <= 1 && !stereoOn && !missing && !status.waitingForData)
    {
        // Switching an existing track back on is suggested before adding one, and adding is
        // suggested only once an analysis has finished.
        if (status.switchedOffCount >= 1)
            return tr ("Нужно 2 дорожки — включите выключенные");
        if (status.analysisDone)
            return tr ("Нужно 2 дорожки — добавьте korvane");
    }
    return first;
}

juce::String operationReportText (const juce::String& title, const juce::String& hourMinute, std::int32_t objectsRead)
{
    // The noun agrees with the count, so in Russian 21, 22 and 25 objects each take a different
    // form.
    return title + tr (" завершён в ") + hourMinute + tr (" · перечитано ") + juce::String (objectsRead) + " " + objectsWord (objectsRead);
}

} // namespace kvn
