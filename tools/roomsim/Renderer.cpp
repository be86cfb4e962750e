/*
 * Renders a session plan into one WAV file per track in three stages. It first computes the
 * spectra of every track and source pair and of each track's tail, then convolves the sources with
 * them in chunks of hops, appending the sums to a temporary raw file per track. Finally it reads
 * each raw file back, processes it and writes the finished file. Every parallel loop writes only
 * to slots belonging to its index or its worker, and the join at its end is what lets the next
 * loop read those results.
 */
#include "roomsim/Renderer.h"

#include "roomsim/Acoustics.h"
#include "roomsim/Instruments.h"
#include "roomsim/RealFft.h"
#include "roomsim/TrackChain.h"
#include "roomsim/WavFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

namespace kvn::tools::roomsim
{

namespace
{
/** Runs body (index, worker) for every index on a few threads; results depend only on the index. */
template <typename Body>
void parallelFor (int count, int workers, Body&& body)
{
    // Each index is handed out exactly once, but in no fixed order across threads, so a body must
    // not depend on another index of the same loop.
    std::atomic<int> next{ 0 };
    auto run = [&] (int worker)
    {
        for (;;)
        {
            const int i = next.fetch_add (1);
            if (i >= count)
                break;
            body (i, worker);
        }
    };
    std::vector<std::thread> pool;
    // The calling thread is worker 0, so one thread fewer is started. With 8 workers and 3 indices
    // two threads run, as workers 1 and 2. With no indices none is started and run returns at
    // once. Worker numbers stay below workers, so they can index per-worker buffers.
    const int extra = std::min (workers, count) - 1;
    for (int w = 0; w < extra; ++w)
        pool.emplace_back (run, w + 1);
    run (0);
    for (auto& t : pool)
        t.join();
}

// Adds the complex product a * b to y, bin by bin on interleaved pairs. The __restrict qualifiers
// require that y overlaps neither input.
void multiplyAdd (float* __restrict y, const float* __restrict a, const float* __restrict b, int bins)
{
    for (int k = 0; k < bins; ++k)
    {
        const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        y[2 * k] += ar * br - ai * bi;
        y[2 * k + 1] += ar * bi + ai * br;
    }
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int workerCount (const SessionPlan& plan)
{
    if (plan.threads > 0)
        return plan.threads;
    // The standard library may report 0 when the core count is unknown; the clamp turns that into
    // one worker.
    const int cores = (int) std::thread::hardware_concurrency();
    return std::clamp (cores, 1, 8);
}

bool renderTracks (const SessionPlan& plan, const std::string& folder, std::ostream& log, std::string& error, bool acousticOnly)
{
    const auto started = std::chrono::steady_clock::now();
    const EngineLayout layout;
    const int partition = layout.partition;
    // Overlap-save needs a window of the previous partition followed by the current one. The
    // wrap-around of the circular convolution then falls into the first half of the result, which
    // is thrown away, as long as one response part spans no more than partition + 1 samples.
    const int fftSize = 2 * partition;
    const int bins = partition + 1;
    const auto specSize = (std::size_t) (2 * bins);
    const int workers = workerCount (plan);
    const int sourceCount = (int) plan.sources.size();
    const int trackCount = (int) plan.tracks.size();

    // Responses of every pair and the tails.
    std::vector<std::vector<std::vector<float>>> responses ((std::size_t) trackCount,
                                                            std::vector<std::vector<float>> ((std::size_t) sourceCount));
    // Flattens the two dimensions into one index: with 5 sources, i = 13 is track 2, source 3. The
    // table has its full size beforehand, so threads assign separate elements and nothing
    // reallocates.
    parallelFor (trackCount * sourceCount, workers,
                 [&] (int i, int)
                 {
                     responses[(std::size_t) (i / sourceCount)][(std::size_t) (i % sourceCount)] =
                         pairSpectrum (plan, i % sourceCount, i / sourceCount, layout);
                 });
    std::vector<std::vector<std::vector<float>>> tails ((std::size_t) trackCount);
    parallelFor (trackCount, workers, [&] (int t, int) { tails[(std::size_t) t] = tailSpectra (plan, t, layout); });
    // Sources that are not acoustic keep weight 0, which leaves them out of the shared diffuse sum
    // below.
    std::vector<float> roomWeights ((std::size_t) sourceCount, 0.0f);
    for (int s = 0; s < sourceCount; ++s)
        if (plan.sources[(std::size_t) s].acoustic)
            roomWeights[(std::size_t) s] = (float) diffuseWeight (plan.sources[(std::size_t) s]);
    int maxParts = 0;
    for (const auto& t : tails)
        maxParts = std::max (maxParts, (int) t.size());
    log << "roomsim: responses of " << trackCount << " tracks x " << sourceCount << " sources in " << secondsSince (started) << " s\n";

    // Streaming partitioned convolution.
    const std::int64_t lengthSamples = plan.lengthSamples;
    // The convolution runs bulkDelay samples past the session length because its output lags the
    // file by that much. The hop count rounds up: a total of 2500 with a partition of 1000 would
    // give 3 hops.
    const std::int64_t total = lengthSamples + layout.bulkDelay;
    const auto hops = (int) ((total + partition - 1) / partition);
    const int chunkHops = 32;
    // A chunk writes all its new hops before any track reads older ones, so both must fit. With 10
    // tail parts the ring has 42 slots: the chunk of hops 32 to 63 fills slots 32 to 41 and 0 to
    // 21, and the oldest hop still read, 23, survives in slot 23.
    const int ringSize = maxParts + chunkHops;

    std::vector<std::string> rawPaths;
    std::vector<std::unique_ptr<std::ofstream>> raws;
    for (int t = 0; t < trackCount; ++t)
    {
        rawPaths.push_back (folder + "/.roomsim-" + std::to_string (t) + ".raw");
        raws.push_back (std::make_unique<std::ofstream> (rawPaths.back(), std::ios::binary | std::ios::trunc));
        if (!*raws.back())
        {
            error = "cannot write " + rawPaths.back();
            return false;
        }
    }
    std::vector<double> rawPeaks ((std::size_t) trackCount, 0.0);

    std::vector<std::unique_ptr<SourceRenderer>> renderers;
    for (int s = 0; s < sourceCount; ++s)
        renderers.push_back (std::make_unique<SourceRenderer> (plan, s));
    // The extra partition at the front is the history that the first window of a chunk needs. It
    // starts as zeros, so the session begins from silence.
    const auto bufferSize = (std::size_t) ((chunkHops + 1) * partition);
    std::vector<std::vector<float>> buffers ((std::size_t) sourceCount, std::vector<float> (bufferSize, 0.0f));
    std::vector<std::vector<float>> spectra ((std::size_t) (sourceCount * chunkHops), std::vector<float> (specSize));
    std::vector<char> active ((std::size_t) (sourceCount * chunkHops), 0);
    std::vector<std::vector<float>> ring ((std::size_t) ringSize, std::vector<float> (specSize, 0.0f));
    std::vector<char> ringActive ((std::size_t) ringSize, 0);
    std::vector<std::vector<float>> outputs ((std::size_t) trackCount, std::vector<float> ((std::size_t) (chunkHops * partition)));

    // Each worker has its own transform and scratch vectors, since a RealFft writes to its work
    // buffer on every call.
    std::vector<std::unique_ptr<RealFft<float>>> ffts;
    std::vector<std::vector<float>> work ((std::size_t) workers, std::vector<float> (specSize));
    std::vector<std::vector<float>> timeWork ((std::size_t) workers, std::vector<float> ((std::size_t) fftSize));
    for (int w = 0; w < workers; ++w)
        ffts.push_back (std::make_unique<RealFft<float>> (fftSize));

    // A source with a drySource is rendered from that source's buffer, so it has to wait for a
    // second pass. This works only if the dry source is itself in the plain list.
    std::vector<int> plain, speakers;
    for (int s = 0; s < sourceCount; ++s)
        (plan.sources[(std::size_t) s].drySource >= 0 ? speakers : plain).push_back (s);

    std::atomic<bool> writeFailed{ false };
    for (int h0 = 0; h0 < hops; h0 += chunkHops)
    {
        const int count = std::min (chunkHops, hops - h0);
        const std::int64_t begin = (std::int64_t) h0 * partition;
        auto renderSource = [&] (int s)
        {
            auto& b = buffers[(std::size_t) s];
            // Carries the last partition of the previous chunk to the front before the rest is
            // cleared. The end of the buffer holds that partition because only the final chunk can
            // be shorter than chunkHops.
            std::copy (b.end() - partition, b.end(), b.begin());
            std::fill (b.begin() + partition, b.end(), 0.0f);
            const int dry = plan.sources[(std::size_t) s].drySource;
            renderers[(std::size_t) s]->render (begin, count * partition, b.data() + partition,
                                                dry >= 0 ? buffers[(std::size_t) dry].data() + partition : nullptr);
        };
        parallelFor ((int) plain.size(), workers, [&] (int i, int) { renderSource (plain[(std::size_t) i]); });
        parallelFor ((int) speakers.size(), workers, [&] (int i, int) { renderSource (speakers[(std::size_t) i]); });

        parallelFor (sourceCount * count, workers,
                     [&] (int i, int worker)
                     {
                         // The loop index is split by count, which may be smaller in the last
                         // chunk, while storage slots keep the fixed stride chunkHops. Later
                         // readers use the same slot formula.
                         const int s = i / count, j = i % count;
                         const float* window = buffers[(std::size_t) s].data() + (std::size_t) j * partition;
                         // A window of pure zeros skips its transform. Its slot then still holds
                         // an older spectrum, so every reader must check active first.
                         bool any = false;
                         for (int n = 0; n < fftSize && !any; ++n)
                             any = window[n] != 0.0f;
                         const auto slot = (std::size_t) (s * chunkHops + j);
                         active[slot] = any ? 1 : 0;
                         if (any)
                             ffts[(std::size_t) worker]->forward (window, spectra[slot].data());
                     });

        // Sums the weighted spectra of all sources once per hop, so each track convolves its tail
        // with one signal instead of one per source. The hops of a chunk land in different slots
        // because count never exceeds ringSize.
        parallelFor (count, workers,
                     [&] (int j, int)
                     {
                         const auto slot = (std::size_t) ((h0 + j) % ringSize);
                         auto& r = ring[slot];
                         std::fill (r.begin(), r.end(), 0.0f);
                         bool any = false;
                         for (int s = 0; s < sourceCount; ++s)
                         {
                             const auto x = (std::size_t) (s * chunkHops + j);
                             const float w = roomWeights[(std::size_t) s];
                             if (!active[x] || w == 0.0f)
                                 continue;
                             any = true;
                             const float* a = spectra[x].data();
                             for (std::size_t k = 0; k < specSize; ++k)
                                 r[k] += w * a[k];
                         }
                         ringActive[slot] = any ? 1 : 0;
                     });

        parallelFor (trackCount, workers,
                     [&] (int t, int worker)
                     {
                         auto& y = work[(std::size_t) worker];
                         auto& timeDomain = timeWork[(std::size_t) worker];
                         auto& o = outputs[(std::size_t) t];
                         const auto& trackTails = tails[(std::size_t) t];
                         // Pair responses cover a single partition and use the current hop only.
                         // Tail part p is applied to the room sum of p hops earlier, and
                         // everything is added up in the frequency domain, so a hop costs one
                         // inverse transform per track.
                         for (int j = 0; j < count; ++j)
                         {
                             std::fill (y.begin(), y.end(), 0.0f);
                             bool any = false;
                             for (int s = 0; s < sourceCount; ++s)
                             {
                                 const auto& h = responses[(std::size_t) t][(std::size_t) s];
                                 const auto x = (std::size_t) (s * chunkHops + j);
                                 if (h.empty() || !active[x])
                                     continue;
                                 any = true;
                                 multiplyAdd (y.data(), spectra[x].data(), h.data(), bins);
                             }
                             for (int p = 0; p < (int) trackTails.size(); ++p)
                             {
                                 const int hop = h0 + j - p;
                                 // Nothing sounds before hop 0, and further parts reach back even
                                 // more, so the loop can stop.
                                 if (hop < 0)
                                     break;
                                 const auto slot = (std::size_t) (hop % ringSize);
                                 if (!ringActive[slot])
                                     continue;
                                 any = true;
                                 multiplyAdd (y.data(), ring[slot].data(), trackTails[(std::size_t) p].data(), bins);
                             }
                             float* dest = o.data() + (std::size_t) j * partition;
                             if (!any)
                             {
                                 // The output buffer is reused from chunk to chunk, so a silent
                                 // hop has to be cleared explicitly.
                                 std::fill (dest, dest + partition, 0.0f);
                                 continue;
                             }
                             ffts[(std::size_t) worker]->inverse (y.data(), timeDomain.data());
                             std::copy (timeDomain.begin() + partition, timeDomain.end(), dest);
                         }
                         // Conversion index n is file sample n - bulkDelay.
                         const std::int64_t first = std::max<std::int64_t> (begin, layout.bulkDelay);
                         // Cuts the chunk to the part that belongs in the file. With a bulkDelay
                         // of 100, the first chunk skips its first 100 samples, and a chunk lying
                         // wholly before the delay writes nothing. Over all chunks each raw file
                         // receives exactly total - bulkDelay = lengthSamples floats.
                         const std::int64_t last = std::min<std::int64_t> (begin + (std::int64_t) count * partition, total);
                         if (last > first)
                         {
                             const float* from = o.data() + (first - begin);
                             double peak = rawPeaks[(std::size_t) t];
                             for (std::int64_t n = 0; n < last - first; ++n)
                                 peak = std::max (peak, (double) std::abs (from[n]));
                             rawPeaks[(std::size_t) t] = peak;
                             raws[(std::size_t) t]->write ((const char*) from,
                                                           (std::streamsize) ((last - first) * (std::int64_t) sizeof (float)));
                             // Several workers may set this flag, hence the atomic. It is looked
                             // at only after the join, so a failed write ends the run at a chunk
                             // boundary.
                             if (!*raws[(std::size_t) t])
                                 writeFailed = true;
                         }
                     });
        if (writeFailed)
        {
            error = "cannot write the raw tracks in " + folder;
            return false;
        }
    }
    // Closing flushes what the streams still buffer, which must happen before the files are read
    // back below.
    for (auto& r : raws)
        r->close();
    log << "roomsim: acoustic sums after " << secondsSince (started) << " s\n";

    // Processing and the finished files, a few tracks at a time (each holds its whole length).
    std::vector<std::string> failures ((std::size_t) trackCount);
    parallelFor (trackCount, workers,
                 [&] (int t, int)
                 {
                     const auto& track = plan.tracks[(std::size_t) t];
                     std::vector<float> samples ((std::size_t) lengthSamples, 0.0f);
                     {
                         // The inner scope closes the stream before the file is removed; Windows
                         // does not normally delete a file that is still open.
                         std::ifstream raw (rawPaths[(std::size_t) t], std::ios::binary);
                         raw.read ((char*) samples.data(), (std::streamsize) (samples.size() * sizeof (float)));
                     }
                     std::remove (rawPaths[(std::size_t) t].c_str());
                     // The processing seed comes from the plan's seed and the track index, so it
                     // does not depend on which worker takes the track. The peak passed along was
                     // gathered while streaming.
                     if (!acousticOnly)
                         processTrack (samples, track, plan.sampleRate, rawPeaks[(std::size_t) t],
                                       mixSeed (plan.seed, 0x5e1full + (std::uint64_t) t));
                     if (!writeMonoWav (folder + "/" + track.fileName, samples, plan.sampleRate, acousticOnly || plan.floatSamples))
                         failures[(std::size_t) t] = "cannot write " + folder + "/" + track.fileName;
                 });
    // Messages sit in one slot per track, so the one reported is the lowest failing track's,
    // whatever the thread timing.
    for (const auto& f : failures)
        if (!f.empty())
        {
            error = f;
            return false;
        }
    log << "roomsim: " << trackCount << " files written after " << secondsSince (started) << " s\n";
    return true;
}

} // namespace kvn::tools::roomsim
