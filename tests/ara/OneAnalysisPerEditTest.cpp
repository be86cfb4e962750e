// One edit of the host gives one analysis, whatever the moment at which a
// deferred rescan reaches the message thread: the whole pass on the engine
// thread, through the real document controller, with a rescan delivered in
// each of its stages.
#include "../engine/core/PairTestSupport.h"
#include "ControllerTestSupport.h"
#include "platform/ara/ARAAudioSourceReader.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace kvn::test
{
namespace
{
/** Where the late rescan is delivered: through the engine's own services,
    which the pass calls in its stages. */
enum class LateRescan
{
    none,
    firstRead,
    lastRead,
    coarseRegroup,
    polarityCheck,
    spectralStage,
    filterCheck
};

const char* nameOf (LateRescan at)
{
    switch (at)
    {
        case LateRescan::none:
            return "none";
        case LateRescan::firstRead:
            return "first read";
        case LateRescan::lastRead:
            return "last read";
        case LateRescan::coarseRegroup:
            return "regroup after the coarse pass";
        case LateRescan::polarityCheck:
            return "polarity check";
        case LateRescan::spectralStage:
            return "spectral stage";
        case LateRescan::filterCheck:
            return "filter check";
    }
    return "?";
}

/** One document of the host simulation with the product's controller, its
    engine thread running the real pass. */
class Session
{
public:
    Session()
    {
        EXPECT_TRUE (host.createDocumentController ("Kit"));
        engine().quietPeriodMs = 0;
    }
    ~Session() { host.teardown(); }

    DocumentController& controller() { return *host.getSpecialisation<DocumentController>(); }
    AlignmentEngine& engine() { return controller().engine; }

    /** Asks for the deferred rescan from the engine's side. When the caller
        holds no lock it also waits until the walk has run, so the walk lands
        in the stage itself; otherwise the walk runs as soon as the lock is
        released. */
    void deliverRescan (bool wait)
    {
        controller().requestRescan();
        if (!wait)
            return;
        auto walked = std::make_shared<juce::WaitableEvent>();
        juce::MessageManager::callAsync ([walked] { walked->signal(); });
        EXPECT_TRUE (walked->wait (20000));
    }

    /** Wraps the services the pass calls so that one of them delivers the
        rescan, once. Set before the first walk starts the engine thread. */
    void rescanAt (LateRescan at)
    {
        auto& services = engine().services;
        const auto once = [this, at, done = std::make_shared<std::atomic<bool>> (false)] (LateRescan here, bool wait)
        {
            if (here == at && !done->exchange (true))
                deliverRescan (wait);
        };
        auto reader = services.makeSourceReader;
        services.makeSourceReader = [this, reader, once, reads = std::make_shared<std::atomic<int>> (0)] (ara::ARAAudioSource* source)
        {
            const int n = ++*reads;
            // Readers are made under the main lock (the source must stay
            // alive meanwhile): the walk runs as soon as it is released.
            once (LateRescan::firstRead, false);
            if (n == trackCount)
                once (LateRescan::lastRead, false);
            if (reader)
                return reader (source);
            auto own = std::make_unique<ara::ARAAudioSourceReader> (source);
            return own->isValid() ? std::unique_ptr<juce::AudioFormatReader> (std::move (own)) : nullptr;
        };
        // The first regroup closes the coarse pass with the main lock held:
        // the walk runs as soon as the refinement starts.
        auto regroup = services.regroup;
        services.regroup = [regroup, once] (AlignmentEngine& e)
        {
            once (LateRescan::coarseRegroup, false);
            regroup (e);
        };
        auto polarity = services.checkGroupPolarityLowEnd;
        services.checkGroupPolarityLowEnd = [polarity, once] (AlignmentEngine& e)
        {
            once (LateRescan::polarityCheck, true);
            return polarity (e);
        };
        auto spectral = services.runSpectralPhaseStage;
        services.runSpectralPhaseStage = [spectral, once] (AlignmentEngine& e, bool force)
        {
            once (LateRescan::spectralStage, true);
            spectral (e, force);
        };
        auto filter = services.checkGroupFilterLowEnd;
        services.checkGroupFilterLowEnd = [filter, once] (AlignmentEngine& e)
        {
            once (LateRescan::filterCheck, true);
            return filter (e);
        };
    }

    /** One edit: a kit heard by four microphones at their own delays and
        polarities, each on its own track. */
    void addKit()
    {
        constexpr double seconds = 3.0;
        const auto kit = drumLikeNoise ((int) (48000 * seconds), 5);
        const struct
        {
            const char* name;
            int delay;
            float gain;
        } microphones[] = { { "Overhead", 0, 1.0f }, { "Kick", 31, 0.8f }, { "Snare", 9, -0.9f }, { "Room", 140, 0.5f } };
        const ara::host::AraHost::ScopedEdit edit (host);
        for (const auto& m : microphones)
        {
            const int track = host.addTrack (m.name);
            const int source = host.addAudioSource (juce::String (m.name) + ".wav", bufferOf ({ delayedCopy (kit, m.delay, m.gain) }),
                                                    48000.0, juce::String (m.name) + "-id");
            host.addPlaybackRegion (host.addAudioModification (source), track, { 0.0, seconds, 0.0 }, m.name);
        }
        trackCount = (int) std::size (microphones);
    }

    bool finished()
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& e = engine();
        if (e.analysisRequested)
            e.requestTimeMs = 0;
        return e.analysedOnce && !e.analysisRunning && !e.analysisRequested && !e.busy.load() && e.comparePassQueue.empty()
               && e.recalcQueue.empty();
    }

    void runUntilAnalysed()
    {
        for (int i = 0; i < 3000 && !finished(); ++i)
        {
            engine().notify();
            host.runMessageLoop (10);
        }
        ASSERT_TRUE (finished());
    }

    /** The alignment as the analysis gives it: per track its group, role,
        delay and polarity, and every cell of the track pair matrix. Values
        to nine digits: the engine's maps are ordered by the host's object
        addresses, and sessions made one after another in one process get
        their objects in another order, which moves the last bits. */
    std::string result()
    {
        const juce::ScopedLock lock (engine().mainLock);
        std::string text;
        char line[256];
        for (auto* track : engine().matrixTracks)
        {
            const auto& t = engine().tracks.at (track);
            std::snprintf (line, sizeof (line), "%s group %d ref %d shift %.9g pol %d\n", t.name.toRawUTF8(), t.alignment.group,
                           t.alignment.isReference ? 1 : 0, t.shift, t.polarity);
            text += line;
        }
        const auto& matrix = engine().pairMatrix;
        for (size_t i = 0; i < matrix.size(); ++i)
        {
            const auto& c = matrix[i];
            std::snprintf (line, sizeof (line), "cell %zu lag %.9g pol %d sim %.9g sharp %.9g conf %.9g verdict %d frames %d\n", i, c.lag,
                           c.polarity, c.similarity, c.sharpness, c.confidence, c.verdict, (int) c.frames);
            text += line;
        }
        return text;
    }

private:
    ara::host::AraHost host{ controllerFactory() };
    int trackCount = 0;
};

class OneAnalysisPerEdit : public kvn::testing::TemporaryAppData
{
protected:
    struct Run
    {
        std::string result;
        std::size_t passes = 0;
    };

    Run analyseWithRescanAt (LateRescan at)
    {
        const auto logBefore = logText().size();
        Run run;
        {
            Session session;
            session.rescanAt (at);
            session.addKit();
            session.runUntilAnalysed();
            run.result = session.result();
        }
        const auto log = logText().substr (logBefore);
        for (auto p = log.find ("analysis build "); p != std::string::npos; p = log.find ("analysis build ", p + 1))
            ++run.passes;
        return run;
    }
};

/** The first line in which two results differ, both versions. */
std::string firstDifference (const std::string& a, const std::string& b)
{
    std::istringstream x (a), y (b);
    std::string all;
    for (std::string p, q; std::getline (x, p) && std::getline (y, q);)
        if (p != q)
            all += p + "\n   instead of\n" + q + "\n";
    return all;
}

TEST_F (OneAnalysisPerEdit, ARescanArrivingInAnyStageOfThePassChangesNothing)
{
    const auto undisturbed = analyseWithRescanAt (LateRescan::none);
    EXPECT_EQ (undisturbed.passes, 1u);
    ASSERT_FALSE (undisturbed.result.empty());
    for (const auto at : { LateRescan::firstRead, LateRescan::lastRead, LateRescan::coarseRegroup, LateRescan::polarityCheck,
                           LateRescan::spectralStage, LateRescan::filterCheck })
    {
        const auto run = analyseWithRescanAt (at);
        EXPECT_EQ (run.passes, 1u) << nameOf (at);
        EXPECT_TRUE (run.result == undisturbed.result) << nameOf (at) << ": " << firstDifference (run.result, undisturbed.result);
    }
}

} // namespace
} // namespace kvn::test
