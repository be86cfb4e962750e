/*
 * Drives a simulated ARA host through edits and polls, and checks when the plug-in tells it of
 * changed content, which objects it names and what it logs. An edit makes the engine report, the
 * report starts a countdown on the test clock, and when that runs out a batch is raised that
 * reaches the host at its next poll. The tests therefore keep two steps apart: moving the clock
 * and running the message loop without polling, then polling. Log checks count from the last mark,
 * so a test that starts a new phase marks the log again. A second fixture covers a host that
 * offers no model update controller.
 */
#include "ControllerTestSupport.h"

#include "ara/HostNotifier.h"
#include "platform/ara/TestPlugIn.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kvn::test
{
namespace
{
using Change = std::pair<ara::host::ContentChangeRecord::Kind, int>;
constexpr auto modificationKind = ara::host::ContentChangeRecord::Kind::audioModification;
constexpr auto regionKind = ara::host::ContentChangeRecord::Kind::playbackRegion;

// The count is of regions: both sources together have three. Their two modifications are also told
// to the host, so one batch gives five entries in changes() but "3 object(s)" here. The text stops
// before the number of polls, which differs between tests.
const std::string summaryOfThree = "ARA: notify host content changed for 3 object(s); host model update controller present, polls so far ";
// Ends at the bracket so that it matches whatever number of waiting updates follows; a test that
// cares about the number appends it.
const std::string warning = "ARA WARNING: host has not polled notifyModelUpdates since the previous change (";

/** Two sources on two tracks: source A with two regions, source B with one. */
class HostNotificationTest : public ControllerTest
{
protected:
    // lastSource holds only the latest source, so each id is copied before the next addSource. The
    // closing poll also uses up the log line written at the very first poll, which keeps it out of
    // what the tests count after the mark.
    HostNotificationTest()
    {
        trackA = host.addTrack ("A");
        trackB = host.addTrack ("B");
        modA = addSource ("a");
        sourceA = lastSource;
        regionA1 = addRegion (modA, trackA, 0.0, 1.0);
        regionA2 = addRegion (modA, trackA, 2.0, 1.0);
        modB = addSource ("b");
        sourceB = lastSource;
        regionB = addRegion (modB, trackB, 0.0, 1.0);
        // Whatever the set-up made the engine report goes out and is polled.
        quiet (1000);
        host.pollModelUpdates();
        host.clearContentChanges();
        markLog();
    }

    /** Runs the message loop on the test clock's present time, without
        polling, until what is due has run: the engine's report of an edit
        (a later message, later still while the engine's lock is busy) and a
        countdown whose period has passed. Waiting for these rather than for
        a fixed time keeps a loaded machine from running the countdown on a
        later clock or after the check. Bounded, so a fault cannot hang. */
    void runTimers()
    {
        // These turns run without a condition, so that work an edit has only just posted gets a
        // chance to show up before somethingDue() is asked.
        for (int i = 0; i < 4; ++i)
            host.runMessageLoop (6, false);
        for (int i = 0; i < 4000 && somethingDue(); ++i)
            host.runMessageLoop (5, false);
    }

    bool somethingDue()
    {
        // The countdown may not exist yet, as it can be null before a first report; that counts as
        // nothing due. A countdown still within its period is not due either, so runTimers()
        // returns without waiting for it.
        auto& countdown = controller().notifyDebounce;
        return engine().isUpdatePending() || engine().isUpdateRetryScheduled() || (countdown != nullptr && countdown->isDue());
    }

    void quiet (double ms)
    {
        // The clock moves in one jump before the loop runs, so a countdown whose period ends
        // within the jump fires once, at the new time.
        clock.advanceMs (ms);
        runTimers();
    }

    /** An edit of the host; its walk makes the engine report every source with objects. */
    void edit()
    {
        // The number makes each name new, so that every call is a real change of the region.
        host.renamePlaybackRegion (regionA1, "take " + juce::String (++edits));
        runTimers();
    }

    std::size_t countSince (const std::string& text) const
    {
        const auto log = logSinceMark();
        std::size_t count = 0;
        // The search resumes one character after each hit, so adjacent matches are all counted.
        for (auto at = log.find (text); at != std::string::npos; at = log.find (text, at + 1))
            ++count;
        return count;
    }

    /** What the host was told, one entry per object, in order. */
    std::vector<Change> changes() const
    {
        std::vector<Change> out;
        for (const auto& c : host.getContentChanges())
        {
            EXPECT_EQ (c.flags, 30) << "only the signal changed";
            out.emplace_back (c.kind, c.id);
        }
        return out;
    }

    /** Sources in ascending address order, each modification followed by its regions. */
    std::vector<Change> expectedFor (const std::vector<int>& sources)
    {
        // Addresses differ from run to run, so the order of the two sources is worked out here and
        // cannot be assumed to be the order of creation.
        std::vector<std::pair<ara::ARAAudioSource*, std::vector<Change>>> bySource;
        for (auto s : sources)
        {
            if (s == sourceA)
                bySource.push_back (
                    { host.getPlugInSource (sourceA), { { modificationKind, modA }, { regionKind, regionA1 }, { regionKind, regionA2 } } });
            if (s == sourceB)
                bySource.push_back ({ host.getPlugInSource (sourceB), { { modificationKind, modB }, { regionKind, regionB } } });
        }
        std::sort (bySource.begin(), bySource.end(), [] (const auto& x, const auto& y) { return x.first < y.first; });
        std::vector<Change> out;
        for (const auto& [source, list] : bySource)
            out.insert (out.end(), list.begin(), list.end());
        return out;
    }

    int trackA = -1, trackB = -1, modA = -1, modB = -1, sourceA = -1, sourceB = -1;
    int regionA1 = -1, regionA2 = -1, regionB = -1;
    int edits = 0;
};

TEST_F (HostNotificationTest, EditsGiveOneBatchPer350MillisecondsOfQuietDeliveredAtTheNextPoll)
{
    struct Case
    {
        const char* name;
        // A list of n gaps means n + 1 edits, so an empty list is a single edit.
        std::vector<double> gapsMs; // quiet time before each further edit
        std::size_t batches;
    };
    // Each edit restarts the countdown. Three gaps of 349 ms let 1047 ms pass without a batch,
    // while one gap of 350 ms completes a batch before the second edit. In the last case the 400
    // ms gap ends the first burst, and the final quiet ends the second.
    const Case cases[] = {
        { "one edit", {}, 1 },
        { "a second edit 200 ms later", { 200 }, 1 },
        { "edits 349 ms apart", { 349, 349, 349 }, 1 },
        { "350 ms of quiet between edits", { 350 }, 2 },
        { "two bursts", { 100, 100, 400, 100 }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        edit();
        for (auto gap : c.gapsMs)
        {
            quiet (gap);
            edit();
        }
        // 349 ms and then 1 ms test both sides of the limit: the last batch must be absent at 349
        // and present at 350.
        quiet (349);
        EXPECT_EQ (countSince (summaryOfThree), c.batches - 1) << "the last batch waits for 350 ms of quiet";
        quiet (1);
        EXPECT_EQ (countSince (summaryOfThree), c.batches);
        EXPECT_TRUE (host.getContentChanges().empty()) << "nothing reaches the host before it polls";

        host.pollModelUpdates();
        // The framework merges what one object was told twice before a poll.
        EXPECT_EQ (changes(), expectedFor ({ sourceA, sourceB }));
        // The log counts every waiting update, so two batches give 6, though the merged list the
        // host receives is no longer than after one batch.
        EXPECT_EQ (countSince ("ARA: host polled -> delivered content-changed for " + std::to_string (3 * c.batches) + " object(s)"), 1u);
        EXPECT_EQ (controller().updatesWaiting, 0);
        EXPECT_EQ (countSince (warning), c.batches > 1 ? 1u : 0u) << "an unpolled earlier batch is warned of";

        quiet (1000);
        host.pollModelUpdates();
        // The earlier changes have not been cleared yet, so an unchanged size shows that the
        // second poll added none.
        EXPECT_EQ (host.getContentChanges().size(), expectedFor ({ sourceA, sourceB }).size()) << "nothing more without an edit";
        // All cases share one fixture; without this clearing and the new mark, the next case would
        // count this one's changes and log lines.
        host.clearContentChanges();
        markLog();
    }
}

TEST_F (HostNotificationTest, AHostThatDoesNotPollIsWarnedOnceUntilItPolls)
{
    for (int batch = 1; batch <= 3; ++batch)
    {
        SCOPED_TRACE (batch);
        edit();
        quiet (350);
        EXPECT_EQ (countSince (summaryOfThree), (std::size_t) batch);
        // Nothing is polled inside the loop, so the waiting count grows 3, 6, 9. The warning
        // appears at the second batch and is not repeated at the third.
        EXPECT_EQ (controller().updatesWaiting, 3 * batch);
        EXPECT_EQ (countSince (warning), batch >= 2 ? 1u : 0u);
    }
    EXPECT_EQ (countSince (warning + "3 update(s) waiting) - host may play a cached render"), 1u)
        << "written at the second batch, with the first batch's regions";
    // The inner search finds the first summary, and the outer one starts a character later to find
    // the second. The warning must stand before that one.
    EXPECT_LT (logSinceMark().find (warning), logSinceMark().find (summaryOfThree, logSinceMark().find (summaryOfThree) + 1))
        << "the warning comes before the second summary";

    host.pollModelUpdates();
    EXPECT_EQ (countSince ("ARA: host polled -> delivered content-changed for 9 object(s)"), 1u);
    EXPECT_EQ (changes(), expectedFor ({ sourceA, sourceB }));
    // The poll rearms the warning, so a later unpolled batch can be warned of again.
    EXPECT_FALSE (controller().pollWarningGiven);

    // After the poll, one more batch and a later poll: no warning, and a
    // poll with nothing waiting says nothing.
    markLog();
    edit();
    quiet (350);
    host.pollModelUpdates();
    host.pollModelUpdates();
    EXPECT_EQ (countSince (warning), 0u);
    EXPECT_EQ (countSince ("ARA: host polled -> "), 1u);
    EXPECT_EQ (countSince ("ARA: host polls notifyModelUpdates (first call)"), 0u) << "only the very first poll says so";
    EXPECT_EQ (logCount ("ARA: host polls notifyModelUpdates (first call) - content-changed notifications can reach the host"), 1u);
}

TEST_F (HostNotificationTest, ASourceRemovedBeforeTheBatchIsLeftOutAndAnEmptyReportSendsNothing)
{
    edit();
    quiet (100);
    // The source goes while the countdown is running, after the engine has already reported it.
    // The batch must then name only what still exists: modification and region of the other
    // source, logged as 1 object.
    host.removeAudioSource (sourceA);
    runTimers();
    quiet (350);
    host.pollModelUpdates();
    EXPECT_EQ (changes(), expectedFor ({ sourceB }));
    EXPECT_EQ (countSince ("ARA: notify host content changed for 1 object(s)"), 1u);

    // With no object left the engine's report is only its end: the
    // countdown still runs out, sends nothing and writes no summary.
    host.removeAudioSource (sourceB);
    runTimers();
    host.clearContentChanges();
    markLog();
    // The null argument stands for the end of a report, which starts the countdown even though no
    // source came before it.
    controller().onEngineContentChanged (nullptr);
    EXPECT_TRUE (controller().notifyDebounce->isCountingDown());
    quiet (350);
    EXPECT_FALSE (controller().notifyDebounce->isCountingDown());
    host.pollModelUpdates();
    EXPECT_TRUE (host.getContentChanges().empty());
    EXPECT_EQ (countSince ("ARA: notify host content changed"), 0u);
}

TEST_F (HostNotificationTest, ARegionIsLiveWhileSomePlaybackRendererOfThePlugInHoldsIt)
{
    const auto live = [this] (int region) { return controller().isRegionLive (regionOf (region)); };
    EXPECT_TRUE (live (regionA1) && live (regionA2) && live (regionB)) << "every region until a renderer registered one";

    const auto first = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, trackA);
    const auto second = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, trackA);
    ASSERT_GT (first, 0);
    ASSERT_GT (second, 0);
    // The two renderers overlap on the first region, so that releasing one of them can show that
    // the other still keeps it live.
    host.assignRegionsToInstance (first, { regionA1 });
    host.assignRegionsToInstance (second, { regionA1, regionA2 });
    EXPECT_TRUE (live (regionA1));
    EXPECT_TRUE (live (regionA2));
    EXPECT_FALSE (live (regionB));

    host.assignRegionsToInstance (second, {});
    EXPECT_TRUE (live (regionA1)) << "the first renderer still holds it";
    EXPECT_FALSE (live (regionA2));
    host.assignRegionsToInstance (first, {});
    // No renderer holds a region now, as at the start of the test, yet the answer is the opposite:
    // the first registration changes the rule for good, and emptying the lists does not restore
    // it.
    EXPECT_FALSE (live (regionA1)) << "once a renderer registered, no renderer means not live";
    host.removeInstance (second);
    host.removeInstance (first);
}

/** A host that offers no model-update controller. */
class HostNotificationWithoutModelUpdates : public kvn::testing::TemporaryAppData
{
protected:
    static ara::host::AraHost::Options withoutModelUpdates()
    {
        ara::host::AraHost::Options options;
        options.modelUpdateController = false;
        return options;
    }

    // Declared before the host, so the test clock is in place when the host is built and is
    // destroyed after it.
    os::TestClock clock{ 100000 };
    ara::host::AraHost host{ controllerFactory(), withoutModelUpdates() };
};

TEST_F (HostNotificationWithoutModelUpdates, TheCallsAreStillMadeAndTheSummarySaysTheHostIgnoresThem)
{
    ASSERT_TRUE (host.createDocumentController ("Song"));
    auto& engine = host.getSpecialisation<DocumentController>()->engine;
    // This fixture does not derive from ControllerTest, so the engine is prepared here, before any
    // source is added.
    engine.stopEngineThread();
    engine.services = EngineServices{};
    engine.quietPeriodMs = std::numeric_limits<std::uint32_t>::max();

    const auto track = host.addTrack ("A");
    const auto source = host.addAudioSource ("a", testAudio (1, 48000), 48000.0, juce::String ("a-id"));
    host.addPlaybackRegion (host.addAudioModification (source), track, { 0.0, 1.0, 0.0 });
    auto& controller = *host.getSpecialisation<DocumentController>();
    const auto settle = [&]
    {
        for (int i = 0; i < 4; ++i)
            host.runMessageLoop (6, false);
        // Unlike somethingDue(), a missing countdown keeps this loop going: the first call must
        // last until the engine's first report has created it, or the clock would be advanced too
        // early.
        for (int i = 0; i < 4000 && (engine.isUpdatePending() || engine.isUpdateRetryScheduled() || controller.notifyDebounce == nullptr
                                     || controller.notifyDebounce->isDue());
             ++i)
            host.runMessageLoop (5, false);
    };
    settle();
    clock.advanceMs (350);
    settle();

    const auto log = logText();
    EXPECT_NE (log.find ("ARA: notify host content changed for 1 object(s); host model update controller MISSING (host ignores "
                         "content changes), polls so far 0"),
               std::string::npos);
    // Even an explicit poll brings nothing, since this host gave the plug-in no controller to send
    // changes through.
    host.pollModelUpdates();
    EXPECT_TRUE (host.getContentChanges().empty());
    host.teardown();
}

} // namespace
} // namespace kvn::test
