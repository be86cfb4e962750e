#include "PassTestSupport.h"
#include "engine/regroup/Regroup.h"

#include <numeric>
#include <tuple>

namespace kvn
{
namespace
{
/** One microphone of the session: the drums as it hears them, or a bass. */
struct Microphone
{
    const char* name;
    double delay; ///< samples
    int polarity;
    bool filtered;
    bool bass;
};

// Four microphones of a kit and a bass's DI with its amplifier's microphone,
// 2 ms later and darker. The names sort the amplifier before its DI.
const Microphone microphones[] = {
    { "Overhead", 0.0, 1, false, false }, { "Kick", -37.0, 1, false, false },  { "Snare", -12.5, -1, false, false },
    { "Room", 181.0, 1, true, false },    { "Bass Amp", 96.0, 1, true, true }, { "Bass DI", 0.0, 1, false, true },
};

/** What a pass leaves for playback and for the next regroup: each track's
    alignment, delay and polarity, each object's own, and every pair cell
    read the way round of its tracks' names (bit for bit), by name. */
struct Outcome
{
    std::map<juce::String, std::tuple<TrackAlignment, bool, double, std::int32_t>> tracks;
    std::map<juce::String, std::tuple<bool, double, std::int32_t>> objects;
    std::map<std::pair<juce::String, juce::String>, std::vector<unsigned char>> cells;

    bool operator== (const Outcome& o) const { return tracks == o.tracks && objects == o.objects && cells == o.cells; }
};

/** The session with its tracks added, and listed by the host, in the given
    order of the microphones, analysed by a whole pass with the real
    regrouping. */
class ListedSession : public test::PassTest
{
public:
    explicit ListedSession (const std::vector<int>& order)
    {
        installRegroup (engine.services);
        const auto& m = test::drumMaterial();
        for (const int i : order)
        {
            const auto& mic = microphones[(size_t) i];
            const auto& source = mic.bass ? m.agogo : m.drums;
            auto x = testing::delayed (testing::mix (source, mic.bass ? m.drums : m.agogo, 0.1), mic.delay, 0.8 * mic.polarity);
            if (mic.filtered)
                x = test::lowPassed (x, 2500.0, m.rate);
            auto& object = addTrackWith (mic.name, x, m.rate);
            // As the document walk reads the host's order.
            engine.tracks[object.track].orderIndex = object.track->getOrderIndex();
        }
    }

    Outcome analyse()
    {
        runPass (1);
        Outcome out;
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [track, state] : engine.tracks)
            out.tracks[state.name] = { state.alignment, state.shiftMeasured, state.shift, state.polarity };
        for (const auto& [region, s] : engine.objects)
            out.objects[s.name] = { s.hasObjectDelay, s.objectDelay, s.objectPolarity };
        const auto n = (int) engine.matrixTracks.size();
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                if (const auto& a = engine.tracks[engine.matrixTracks[(size_t) i]].name,
                    &b = engine.tracks[engine.matrixTracks[(size_t) j]].name;
                    a < b)
                {
                    const auto cell = pairFromMatrix (n, engine.pairMatrix, i, j);
                    const auto* bytes = reinterpret_cast<const unsigned char*> (&cell);
                    out.cells[{ a, b }].assign (bytes, bytes + sizeof (cell));
                }
        return out;
    }

private:
    void TestBody() override {}
};

juce::String describe (const Outcome& o)
{
    juce::String text;
    for (const auto& [name, t] : o.tracks)
        text << name << ": group " << std::get<0> (t).group << (std::get<0> (t).isReference ? " reference" : "") << " delay "
             << juce::String (std::get<2> (t), 6) << " pol " << std::get<3> (t) << "\n";
    return text;
}

// The host's order of the tracks (the order files are given in, or a
// track moved in the arrangement) is no measurement: the analysis leaves the
// same alignment and the same pair cells to the bit whatever it is.
TEST (HostTrackOrder, TheAnalysisIsTheSameInEveryOrderTheHostListsTheTracksIn)
{
    ASSERT_FALSE (test::drumMaterial().drums.empty()) << "needs the hydrogen-drumkits package";
    std::vector<int> order (std::size (microphones));
    std::iota (order.begin(), order.end(), 0);
    const auto listed = ListedSession (order).analyse();
    EXPECT_TRUE (std::get<0> (listed.tracks.at ("Bass DI")).isReference);
    // 2 ms later, and up to a sample more for the darker filter of its
    // microphone: it delays the lows by three samples, the highs the two
    // share by less than one.
    EXPECT_NEAR (std::get<2> (listed.tracks.at ("Bass Amp")), 96.5, 0.5) << describe (listed);

    const std::vector<std::vector<int>> others = { { 5, 4, 3, 2, 1, 0 }, { 2, 5, 0, 4, 1, 3 } };
    for (const auto& other : others)
    {
        const auto again = ListedSession (other).analyse();
        EXPECT_TRUE (again == listed) << "listed:\n" << describe (listed) << "in another order:\n" << describe (again);
        for (const auto& [pair, bytes] : listed.cells)
            EXPECT_EQ (again.cells.at (pair), bytes) << pair.first << " x " << pair.second;
    }
}

} // namespace
} // namespace kvn
