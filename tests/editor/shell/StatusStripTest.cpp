/*
 * Feeds plain values to the functions behind the status strip and compares the texts, flags and
 * row numbers they return. Time is passed in as numbers, so the limits of 280, 600 and 4000 ms are
 * checked to the millisecond without waiting. BusyEdges, StopMessage and the phase start time
 * carry memory from one call to the next, so the calls inside those tests must stay in time order.
 * Texts depend on the language that a ScopedUiLanguage guard sets, and the expected strings are
 * built while the same guard is alive.
 */
#include "editor/shell/StatusStrip.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedUiLanguage;
using test::snapshotTrack;

// Looks the Russian text up in the language in force at the moment of the call. An expected text
// must therefore be built inside the scope of the language guard it is compared under; built
// earlier, it would hold the wrong language.
juce::String tr (const char* russian)
{
    return translate (russian);
}

TEST (StatusStripWords, PluralFormsInBothLanguages)
{
    struct Case
    {
        int n;
        const char* windowsRu;
        const char* objectsRu;
        const char* windowsEn;
        const char* objectsEn;
    };
    // The Russian form follows the last digit unless the last two digits are 11 to 14. So 21 and
    // 1001 take the singular, 22 the form for two to four, and 11, 14, 111 and 112 the form for
    // many. English has its singular for 1 alone, which is why 21 pairs "окно" with "windows".
    const Case cases[] = {
        { 0, "окон", "объектов", "windows", "objects" },   { 1, "окно", "объект", "window", "object" },
        { 2, "окна", "объекта", "windows", "objects" },    { 4, "окна", "объекта", "windows", "objects" },
        { 5, "окон", "объектов", "windows", "objects" },   { 11, "окон", "объектов", "windows", "objects" },
        { 12, "окон", "объектов", "windows", "objects" },  { 14, "окон", "объектов", "windows", "objects" },
        { 21, "окно", "объект", "windows", "objects" },    { 22, "окна", "объекта", "windows", "objects" },
        { 111, "окон", "объектов", "windows", "objects" }, { 112, "окон", "объектов", "windows", "objects" },
        { 1001, "окно", "объект", "windows", "objects" },
    };
    for (const auto& c : cases)
    {
        {
            // The inner block ends this guard before the English one starts, so the two language
            // switches never nest.
            const ScopedUiLanguage russian (false);
            // fromUTF8 is needed because juce::String does not read a plain char pointer as UTF-8,
            // and the Cyrillic letters would come out wrong.
            EXPECT_EQ (windowsWord (c.n), juce::String::fromUTF8 (c.windowsRu)) << c.n;
            EXPECT_EQ (objectsWord (c.n), juce::String::fromUTF8 (c.objectsRu)) << c.n;
        }
        const ScopedUiLanguage english (true);
        EXPECT_EQ (windowsWord (c.n), c.windowsEn) << c.n;
        EXPECT_EQ (objectsWord (c.n), c.objectsEn) << c.n;
    }
}

TEST (StatusStripWords, PercentTextRoundsTheShownProgress)
{
    // The fraction is rounded to a whole percent and kept within 0 to 100: 0.4567 becomes 46,
    // 0.994 stays at 99 instead of claiming the end, -0.2 gives 0 and 1.7 gives 100.
    const std::pair<double, const char*> cases[] = {
        { 0.4567, "46 %" }, { 0.0, "0 %" }, { -0.2, "0 %" }, { 0.455, "46 %" }, { 1.0, "100 %" }, { 1.7, "100 %" }, { 0.994, "99 %" },
    };
    for (const auto& [p, text] : cases)
        EXPECT_EQ (percentText (p), text) << p;
}

// One BusyEdges object goes through a whole pass: start, an unchanged poll, the engine falling
// idle, the hold time and a re-analysis. Each call compares the new status with what the object
// remembers, so removing a step changes what the following ones report.
TEST (StatusStripBusy, APassShowsUntil280msAfterTheEngineWentIdle)
{
    BusyEdges edges;
    UiStatus running;
    running.running = true;
    running.progress = 0.3;
    // Fresh edges have seen no pass yet, so this first running status counts as a start: the rows
    // are rebuilt and the spectrum caches dropped.
    auto change = updateBusyEdges (edges, running, false, 1000.0);
    EXPECT_TRUE (edges.passShown);
    EXPECT_DOUBLE_EQ (edges.passProgress, 0.3);
    EXPECT_TRUE (change.rebuildRows);
    EXPECT_TRUE (change.dropSpectrumCaches);

    change = updateBusyEdges (edges, running, false, 1016.0);
    EXPECT_FALSE (change.rebuildRows); // no edge, no rebuild

    const UiStatus idle;
    // The engine falls idle at 2000 ms. The rows are rebuilt at once, while the strip keeps the
    // pass and shows it as complete: progress goes from 0.3 to 1.0.
    change = updateBusyEdges (edges, idle, false, 2000.0);
    EXPECT_TRUE (change.rebuildRows);
    EXPECT_TRUE (edges.passShown);
    EXPECT_DOUBLE_EQ (edges.passProgress, 1.0);
    // 2280 - 2000 is exactly 280 ms and the pass still shows; at 281 ms it is gone. The limit
    // itself belongs to the hold time.
    updateBusyEdges (edges, idle, false, 2280.0);
    EXPECT_TRUE (edges.passShown);
    change = updateBusyEdges (edges, idle, false, 2281.0);
    EXPECT_FALSE (edges.passShown);
    // The caches are dropped a second time when the pass leaves the strip, not just at its start.
    EXPECT_TRUE (change.dropSpectrumCaches);

    // A re-analysis shows its progress in the rows, not in the strip.
    UiStatus again = running;
    // The copy still has running set, so this flag alone moves the progress from the strip to the
    // rows.
    again.reanalysing = true;
    updateBusyEdges (edges, again, false, 3000.0);
    EXPECT_FALSE (edges.passShown);
    EXPECT_TRUE (edges.rowProgressShown);
}

// Builds the window's side of the decision with a fixed host name. That name is why the waiting
// title in the table below is expected to say "Cubase" in place of "Samplitude".
StripWindowInputs windowAt (std::uint32_t nowMs, bool longPhase = false, bool passShown = false)
{
    StripWindowInputs w;
    w.nowCounterMs = nowMs;
    w.longPhase = longPhase;
    w.passShown = passShown;
    w.hostName = "Cubase";
    return w;
}

// Runs the table once per language, since the titles are translated when the table is built.
// Several conditions can hold at once and the strip shows one of them, so the rows also pin which
// condition wins.
TEST (StatusStripKinds, FirstMatchingRowOfTheTableWins)
{
    for (bool english : { false, true })
    {
        const ScopedUiLanguage language (english);
        const Snapshot plain{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare") };
        Snapshot live = plain;
        // State 1 marks the second track as listening live, and the three heard windows supply the
        // count at the end of the live title.
        live[1].second.liveState = 1;
        live[1].second.liveHeardWindows = 3;
        Snapshot computing = plain;
        // This track computes while its live state is still 1, so it stays with the live kind. A
        // computing track in state 2 or 0 gets kind 3 instead, as a later test shows.
        computing[0].second.liveState = 1;
        computing[0].second.compareRunning = true;

        UiStatus none, spectral, running, queued, update;
        spectral.spectralStage = true;
        running.running = true;
        running.progress = 0.5;
        queued.queued = true;
        update.updateRecommended = true;
        StripEngineValues idle, stopping, stopped;
        stopping.stopRequested = true;
        stopped.userStopMs = 10000;
        // Most rows use this engine value, yet 0.25 is expected in the long phase row alone. The
        // other rows thereby check that a background phase's progress does not leak into them.
        idle.phaseProgress = 0.25;

        // A progress of -1 means that there is none to show, as opposed to 0.0, which the queued
        // row expects. An empty title is compared for kind 0 and skipped for the other kinds.
        struct Case
        {
            const char* what;
            UiStatus status;
            Snapshot tracks;
            StripEngineValues engine;
            StripWindowInputs window;
            int kind;
            juce::String title;
            StripLinks links;
            double progress;
        };
        // The stop at 10000 is reported while less than 4000 ms have passed: 13999 gives 3999 and
        // kind 5, 14000 gives 4000 and an empty strip. The row that combines a running pass with a
        // live track expects the live kind, so live is decided before the pass.
        const Case cases[] = {
            { "nothing", none, plain, idle, windowAt (20000), 0, "", StripLinks::hidden, -1.0 },
            { "spectral stage", spectral, plain, idle, windowAt (20000), 2, tr ("Динамическая коррекция…"), StripLinks::analysis, -1.0 },
            { "running", running, plain, idle, windowAt (20000), 2, tr ("Анализ") + "…", StripLinks::analysis, 0.5 },
            { "stopping", running, plain, stopping, windowAt (20000), 2, tr ("Останавливаю анализ…"), StripLinks::analysis, 0.5 },
            { "queued, no tracks",
              queued,
              {},
              idle,
              windowAt (20000),
              2,
              tr ("Ожидаю данные от Samplitude…").replace ("Samplitude", "Cubase"),
              StripLinks::analysis,
              0.0 },
            { "long phase", none, plain, idle, windowAt (20000, true), 4, tr ("Анализ…"), StripLinks::analysis, 0.25 },
            { "stopped 3999 ms ago", none, plain, stopped, windowAt (13999), 5, tr ("Анализ остановлен вами"), StripLinks::hidden, -1.0 },
            { "stopped 4000 ms ago", none, plain, stopped, windowAt (14000), 0, "", StripLinks::hidden, -1.0 },
            { "update", update, plain, idle, windowAt (20000), 6, tr ("Исходники изменились — рекомендуется обновить анализ"),
              StripLinks::update, -1.0 },
            { "live wins over a pass", running, live, idle, windowAt (20000), 1, {}, StripLinks::live, -1.0 },
            { "computing", none, computing, idle, windowAt (20000), 1, {}, StripLinks::live, -1.0 },
        };
        for (const auto& c : cases)
        {
            const auto strip = decideStrip (c.status, c.tracks, c.engine, c.window);
            EXPECT_EQ (strip.kind, c.kind) << c.what;
            // The live rows leave their title empty because it is put together from several parts;
            // its beginning and end are checked after the loop instead.
            if (c.title.isNotEmpty() || c.kind == 0)
            {
                EXPECT_EQ (strip.title, c.title) << c.what;
            }
            EXPECT_EQ (strip.links, c.links) << c.what;
            EXPECT_DOUBLE_EQ (strip.progress, c.progress) << c.what;
        }

        const auto liveStrip = decideStrip (running, live, idle, windowAt (20000));
        EXPECT_TRUE (liveStrip.title.startsWith (english ? "Live analysis: " : juce::String::fromUTF8 ("Живой анализ: ")))
            << liveStrip.title;
        // The count and its word must agree, so three windows end in "окна" in Russian and
        // "windows" in English.
        EXPECT_TRUE (liveStrip.title.endsWith (juce::String::fromUTF8 (" · 3 ") + windowsWord (3))) << liveStrip.title;
        EXPECT_TRUE (liveStrip.liveHasWindows);
        EXPECT_EQ (liveStrip.trackName, "Snare");
        EXPECT_EQ (liveStrip.detail, juce::String::fromUTF8 ("«Snare") + tr ("» · звучит прежний"));
    }
}

TEST (StatusStripKinds, TheStopIsReportedForFourSecondsOnceThePassIsNoLongerShown)
{
    // The engine honours the stop at 10 s, its pass winds down until 15 s
    // (the strip holds the pass meanwhile), then the strip is free.
    const Snapshot tracks{ test::snapshotTrack (1, "Kick") };
    // Remembers between calls whether the pass was still showing after the stop, and from when the
    // message counts. The calls below share it, so their order is part of the test.
    StopMessage message;
    // A stop time of 0 means no stop was asked for, and 0 comes back.
    EXPECT_EQ (stopMessageStart (message, 0, false, 9000), 0u);
    // These polls look unused but are needed: they let the message see the pass still on show
    // after the stop. Without them the first call at 15000 would count from the stop itself,
    // already 5 s old, and nothing would be reported.
    for (std::uint32_t now = 10000; now < 15000; now += 500)
        stopMessageStart (message, 10000, true, now);

    // Asks as the strip would once the pass is gone. Each call also updates the shared message, so
    // the times must go forward.
    const auto kindAt = [&] (std::uint32_t now)
    {
        StripEngineValues engine;
        engine.userStopMs = stopMessageStart (message, 10000, false, now);
        return decideStrip ({}, tracks, engine, windowAt (now)).kind;
    };
    EXPECT_EQ (kindAt (15000), 5);
    // Counting starts at 15000, when the pass was first seen gone. 18999 is 3999 ms later and
    // still reports the stop; 19000 is 4000 ms later and does not.
    EXPECT_EQ (kindAt (18999), 5);
    EXPECT_EQ (kindAt (19000), 0);

    // A later stop counts again from when it can be seen.
    EXPECT_EQ (stopMessageStart (message, 30000, true, 30100), 30000u);
    EXPECT_EQ (stopMessageStart (message, 30000, false, 30400), 30400u);
    // A new pass at 31000 does not move the start: it stays at 30400, when the stop could first be
    // seen.
    EXPECT_EQ (stopMessageStart (message, 30000, true, 31000), 30400u);
    // Without a stop time the remembered start is given up, which leaves the message ready for the
    // next stop.
    EXPECT_EQ (stopMessageStart (message, 0, false, 40000), 0u);

    // A stop whose pass ended at once, and a window opened a minute after a
    // stop, count from the stop itself: the second window does not report
    // a stop the first one stopped reporting long ago.
    EXPECT_EQ (stopMessageStart (message, 50000, false, 50200), 50000u);
    // A second window has a message of its own that saw nothing of the stop. It gets 10000 back,
    // and at 70000 that is 60 s ago, far past the four seconds.
    StopMessage openedLater;
    const auto engineStopAt = stopMessageStart (openedLater, 10000, false, 70000);
    EXPECT_EQ (engineStopAt, 10000u);
    StripEngineValues engine;
    engine.userStopMs = engineStopAt;
    EXPECT_EQ (decideStrip ({}, tracks, engine, windowAt (70000)).kind, 0);

    // Nor does a window opened during a later pass once that pass ends.
    StopMessage openedInAPass;
    // The first poll comes a minute after the stop, so the pass on show cannot be the one that was
    // stopped. Its end at 71000 must not restart the four seconds, or an old stop would be
    // announced.
    stopMessageStart (openedInAPass, 10000, true, 70000);
    engine.userStopMs = stopMessageStart (openedInAPass, 10000, false, 71000);
    EXPECT_EQ (decideStrip ({}, tracks, engine, windowAt (71000)).kind, 0);
}

TEST (StatusStripKinds, AComputingTrackOutsideALiveSessionNamesItself)
{
    for (bool english : { false, true })
    {
        const ScopedUiLanguage language (english);
        Snapshot tracks{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare") };

        // A finished live session: no longer listening, its heard result being computed.
        tracks[1].second.liveState = 2;
        tracks[1].second.compareRunning = true;
        // The track's own text starts with a small letter. The strip's title is expected to start
        // with a capital and to end with the track's name in quotes.
        tracks[1].second.statusText = tr ("считаю живой анализ по прослушанному…");
        auto strip = decideStrip ({}, tracks, {}, windowAt (20000));
        EXPECT_EQ (strip.kind, 3);
        EXPECT_EQ (strip.title, juce::String::fromUTF8 (english ? "Computing the live analysis from what was heard… «Snare»"
                                                                : "Считаю живой анализ по прослушанному… «Snare»"));
        EXPECT_EQ (strip.trackName, "Snare");
        EXPECT_EQ (strip.detail, tr ("звучит то, что было до этого"));
        EXPECT_EQ (strip.links, StripLinks::analysis);

        // Another compare pass without a text of its own.
        tracks[1].second.liveState = 0;
        // With no text from the track, the title falls back to a general "computing the result"
        // line, still followed by the track's name.
        tracks[1].second.statusText = {};
        strip = decideStrip ({}, tracks, {}, windowAt (20000));
        EXPECT_EQ (strip.kind, 3);
        EXPECT_EQ (strip.title, juce::String::fromUTF8 (english ? "Computing the result… «Snare»" : "Считаю результат… «Snare»"));

        // Nothing computed: nothing shown.
        tracks[1].second.compareRunning = false;
        EXPECT_EQ (decideStrip ({}, tracks, {}, windowAt (20000)).kind, 0);
    }
}

// Covers the one-line status text, the track summary and the report of a finished operation, again
// in both languages. The status table also fixes which message wins when two could apply.
TEST (StatusStripLines, StatusLineAndSummary)
{
    for (bool english : { false, true })
    {
        const ScopedUiLanguage language (english);
        const auto waiting = tr ("Ожидаю данные от Samplitude…").replace ("Samplitude", "Reaper");
        UiStatus done;
        done.analysisDone = true;
        done.statusText = "ok";
        UiStatus doneOneOff = done;
        doneOneOff.switchedOffCount = 1;
        UiStatus timedOut;
        timedOut.audioWaitTimedOut = true;
        UiStatus missing;
        missing.missingFileCount = 1;

        Snapshot one{ snapshotTrack (1, "Kick") };
        // One track with stereo objects is enough for an analysis. The normal result line is
        // expected even with another track switched off, where a lone mono track asks for a second
        // one.
        Snapshot oneStereo = one;
        oneStereo[0].second.stereoObjectCount = 2;
        Snapshot two{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare") };

        struct Case
        {
            const char* what;
            UiStatus status;
            Snapshot tracks;
            bool passShown;
            juce::String line;
        };
        // A pass on show beats a missing file, and the missing file beats the waiting text. For a
        // lone mono track the advice depends on switchedOffCount: with 1 it says to switch tracks
        // on, with 0 to add another.
        const Case cases[] = {
            { "waiting", {}, two, false, waiting },
            { "pass", {}, two, true, tr ("Анализ…") },
            { "done", done, two, false, tr ("Анализ: ") + "ok" },
            { "timed out, empty", timedOut, {}, false, tr ("Нет данных — нажмите «Пересчитать»") },
            { "file missing", missing, two, false, tr ("Файл не найден") },
            { "file missing during a pass", missing, two, true, tr ("Анализ…") },
            { "empty", {}, {}, false, waiting },
            { "one mono track and one off", doneOneOff, one, false, tr ("Нужно 2 дорожки — включите выключенные") },
            { "one mono track", done, one, false, tr ("Нужно 2 дорожки — добавьте korvane") },
            { "one stereo track", doneOneOff, oneStereo, false, tr ("Анализ: ") + "ok" },
        };
        for (const auto& c : cases)
            EXPECT_EQ (statusLineText (c.status, c.tracks, c.passShown, "Reaper"), c.line) << c.what;

        // Parts of the summary with a count of zero are left out, so a single plain track gives
        // the total alone.
        EXPECT_EQ (trackSummaryText (one), tr ("Дорожек: ") + "1");
        Snapshot grouped{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare"), snapshotTrack (3, "Room") };
        test::grouped (grouped[0], 0, 2, true);
        test::grouped (grouped[1], 0, 2);
        // The third track is analysed but is not passed through the grouping helper. It is the one
        // the summary lists as impossible to align, beside the two that are.
        grouped[2].second.analysed = true;
        grouped[2].second.groupSize = 2;
        grouped[2].second.settings.group = 4;
        grouped[0].second.stereoObjectCount = 1;
        grouped[0].second.lrState = 3;
        EXPECT_EQ (trackSummaryText (grouped), tr ("Дорожек: ") + "3" + tr (" · выравниваются: ") + "2" + tr (" · нельзя выровнять: ") + "1"
                                                   + tr (" · стерео L/R: ") + "1");

        // 21 shows that the report takes its noun from objectsWord: the singular in Russian, the
        // plural in English.
        EXPECT_EQ (operationReportText ("X", "12:05", 21),
                   "X" + tr (" завершён в ") + "12:05" + tr (" · перечитано ") + "21 " + objectsWord (21));
    }
}

TEST (StatusStripPhase, ABackgroundPhaseIsLongAfter601ms)
{
    // Holds the start of the current phase between calls, with 0 for no phase. Phase number 0
    // resets it, as the last two checks show.
    std::uint32_t since = 0;
    EXPECT_FALSE (trackBackgroundPhase (since, 3, 0xFFFFFF00u)); // across the counter's wrap
    EXPECT_FALSE (trackBackgroundPhase (since, 3, 0xFFFFFF00u + 600u));
    // The counter passes zero 256 ms after the start, so 601 ms later it reads 345. The elapsed
    // time must come from an unsigned difference; comparing the two readings directly would fail
    // here.
    EXPECT_TRUE (trackBackgroundPhase (since, 3, 0xFFFFFF00u + 601u));
    EXPECT_FALSE (trackBackgroundPhase (since, 0, 5000));
    EXPECT_EQ (since, 0u);
}

} // namespace
} // namespace kvn
