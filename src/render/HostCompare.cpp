/*
 * Gathers host and dry samples into blocks, correlates each full block over a range of lags, and
 * turns the outcome into a verdict, a source offset and a channel swap. compare() fills the blocks
 * and calls analyse(), which hands back restartHistory when the dry samples already kept no longer
 * match the new offset or swap. reset() must run first, because it gives the blocks their size.
 */
#include "render/HostCompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvn
{

void HostCompare::reset (int numChannels)
{
    swapped = false;
    swapVotes = 0;
    channels = numChannels >= 2 ? 2 : 1;
    for (int c = 0; c < 2; ++c)
    {
        hostBlock[(size_t) c].assign ((size_t) blockLength, 0.0);
        // The dry block carries 256 older samples in front of the new 2048, which gives room for
        // the lags on both sides.
        dryBlock[(size_t) c].assign ((size_t) (blockLength + history), 0.0);
    }
    fill = 0;
    historyValid = false;
    readOffset = 0;
    lastLag = 0;
    lagRepeats = 0;
    badBlocks = 0;
    verified = false;
    crossed = false;
}

void HostCompare::compare (const float* host0, const float* host1, const float* dry0, const float* dry1, int n) noexcept
{
    const float* host[2] = { host0, host1 };
    const float* dry[2] = { dry0, dry1 };
    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            // The swap is undone on entry, so analyse() can pair equal channel numbers and a later
            // crossed finding means the current swap is wrong.
            const int s = (channels == 2 && swapped) ? 1 - ch : ch;
            hostBlock[(size_t) ch][(size_t) fill] = host[ch][i];
            dryBlock[(size_t) ch][(size_t) (history + fill)] = dry[s][i];
        }
        if (++fill == blockLength)
        {
            // The first block after a reset or restart only supplies history; the lags would
            // otherwise run over samples from before the break.
            if (historyValid)
                analyse();
            if (restartHistory)
            {
                restartHistory = false;
                historyValid = false;
            }
            else
            {
                for (int ch = 0; ch < channels; ++ch)
                {
                    auto& d = dryBlock[(size_t) ch];
                    std::copy (d.end() - history, d.end(), d.begin());
                }
                historyValid = true;
            }
            fill = 0;
        }
    }
}

namespace
{
constexpr int dotLength = HostCompare::blockLength;

/** The sum of a[j] * b[j] over the block in eight partial sums of double,
    s[k] over j = k mod 8, joined as ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)). */
double dot (const double* a, const double* b) noexcept
{
    double s[8] = {};
    for (int j = 0; j < dotLength; j += 8)
        for (int k = 0; k < 8; ++k)
            s[k] += a[j + k] * b[j + k];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

using Lanes = double __attribute__ ((vector_size (32), aligned (8)));

/** dot (a, b + i) for i = 0..3, each with exactly dot's sums: lane k of the
    two accumulators of a lag is its partial sum s[k] and s[4 + k]. Four
    lags share every load of a; built for AVX2 where the processor has it
    (no fused multiply-add, so every product and sum rounds as dot's do). */
__attribute__ ((target_clones ("avx2", "default"))) void dotsOfFourLags (const double* a, const double* b, double* out) noexcept
{
    Lanes low[4] = {}, high[4] = {};
    for (int j = 0; j < dotLength; j += 8)
    {
        Lanes a0, a1;
        // memcpy makes loads from any address valid; b + i moves by one double per lag and cannot
        // stay aligned to 32 bytes.
        std::memcpy (&a0, a + j, sizeof (Lanes));
        std::memcpy (&a1, a + j + 4, sizeof (Lanes));
        for (int i = 0; i < 4; ++i)
        {
            Lanes b0, b1;
            std::memcpy (&b0, b + i + j, sizeof (Lanes));
            std::memcpy (&b1, b + i + j + 4, sizeof (Lanes));
            const Lanes p0 = a0 * b0;
            const Lanes p1 = a1 * b1;
            low[i] += p0;
            high[i] += p1;
        }
    }
    // Joined in the order dot uses, so the lag that is left over for dot compares with these on
    // equal terms.
    for (int i = 0; i < 4; ++i)
        out[i] = ((low[i][0] + low[i][1]) + (low[i][2] + low[i][3])) + ((high[i][0] + high[i][1]) + (high[i][2] + high[i][3]));
}
} // namespace

void HostCompare::analyse() noexcept
{
    auto H = [this] (int ch) { return hostBlock[(size_t) ch].data(); };
    // The dry signal runs 128 samples ahead, so lag 0 starts at index 128 of the 2304. Lag -128
    // starts at 0 and lag 128 at 256, which ends exactly at the last sample.
    auto D = [this] (int ch, int lag) { return dryBlock[(size_t) ch].data() + maxLag + lag; };

    double EH[2] = {}, ED0[2] = {};
    for (int ch = 0; ch < channels; ++ch)
    {
        EH[ch] = dot (H (ch), H (ch));
        ED0[ch] = dot (D (ch, 0), D (ch, 0));
    }
    // A block too quiet on either side leaves the verdict, the votes and the repeat counts as they
    // were.
    const double ehAll = EH[0] + EH[1], edAll = ED0[0] + ED0[1];
    if (ehAll < 2.048e-5 || edAll < 2.048e-5)
        return;

    // Every lag's product of each channel, kept for the fine search and the
    // sums below, which take the same products.
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = lagDots[(size_t) ch].data();
        int c = -maxLag;
        // The 257 lags make 64 groups of four, -128 to 127, and dot takes the last one.
        for (; c + 3 <= maxLag; c += 4)
            dotsOfFourLags (H (ch), D (ch, c), out + maxLag + c);
        for (; c <= maxLag; ++c)
            out[maxLag + c] = dot (H (ch), D (ch, c));
    }
    auto lagDot = [this] (int ch, int lag) { return lagDots[(size_t) ch][(size_t) (maxLag + lag)]; };

    int d = 0;
    double best = -1e300;
    for (int c = -maxLag; c <= maxLag; ++c)
    {
        double s = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            s += lagDot (ch, c);
        // The signed sum is compared, so inverted material does not win by its size; on a tie the
        // lowest lag stays.
        if (s > best)
        {
            best = s;
            d = c;
        }
    }
    // Each channel's own best lag near the common one goes to channelLag only; the verdict below
    // uses the common lag.
    for (int ch = 0; ch < channels; ++ch)
    {
        double fineBest = -1e300;
        int fineLag = d;
        for (int l = -8; l <= 8; ++l)
        {
            const int t = std::clamp (d + l, -maxLag, maxLag);
            const double s = lagDot (ch, t);
            if (s > fineBest)
            {
                fineBest = s;
                fineLag = t;
            }
        }
        channelLag[(size_t) ch] = fineLag;
    }

    double normD = 0.0, norm0 = 0.0, x0 = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        normD += std::sqrt (EH[ch] * dot (D (ch, d), D (ch, d)));
        norm0 += std::sqrt (EH[ch] * ED0[ch]);
        x0 += lagDot (ch, 0);
    }
    const double corr0 = x0 / std::max (1e-30, norm0);
    int e = d;
    double correlation = best / std::max (1e-30, normD);
    // Lag 0 is preferred when it already fits well, so repetitive material does not move a good
    // offset. With 0.97 at lag 3 and 0.93 at lag 0, e becomes 0 and the correlation 0.93.
    if (d != 0 && corr0 > 0.9)
    {
        e = 0;
        correlation = corr0;
    }
    corr = correlation;

    const bool wasVerified = verified, wasCrossed = crossed;
    const auto oldOffset = readOffset;
    bool newCrossed = false;
    if (channels == 2)
    {
        const double straight = lagDot (0, e) + lagDot (1, e);
        const double crossedSum = dot (H (0), D (1, e)) + dot (H (1), D (0, e));
        crossCorr = crossedSum / std::max (1e-30, normD);
        // The crossed pairing must beat the straight one by 2 percent, so nearly identical
        // channels do not count as swapped.
        if (crossedSum > 1.02 * straight)
        {
            newCrossed = crossCorr > 0.5;
            if (crossCorr > 0.9)
            {
                // The first strong block casts a vote and the second flips the swap. An analysed
                // block without a strong crossing in between clears the vote.
                if (swapVotes++ >= 1)
                {
                    swapped = !swapped;
                    swapVotes = 0;
                    restartHistory = true;
                    crossed = false;
                    changed = true;
                    return;
                }
            }
            else
                swapVotes = 0;
        }
        else
            swapVotes = 0;
    }
    crossed = newCrossed;

    if (correlation > 0.9 && !newCrossed)
    {
        badBlocks = 0;
        if (e == 0)
        {
            verified = true;
            lagRepeats = 0;
        }
        else
        {
            // A new lag counts as 1. If 12 is seen for the fourth time and correlates above 0.95,
            // readOffset grows by 12; it is added because the lag is measured against the reading
            // already shifted.
            lagRepeats = e == lastLag ? lagRepeats + 1 : 1;
            if (correlation > 0.95 && lagRepeats >= 4)
            {
                readOffset += e;
                lagRepeats = 0;
                verified = false;
                // The kept dry samples were read at the old offset, so the next block only
                // rebuilds the history.
                restartHistory = true;
            }
        }
    }
    else
    {
        // One poor block is forgiven and a second without a good one between them ends the
        // verdict; a crossed block ends it at once.
        if (badBlocks++ >= 1 || newCrossed)
            verified = false;
    }
    lastLag = e;
    // changed is only ever raised here, so a change survives later blocks that bring none.
    changed = changed || verified != wasVerified || crossed != wasCrossed || readOffset != oldOffset;
}

} // namespace kvn
