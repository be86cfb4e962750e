#include "render/HostCompare.h"

#include <algorithm>
#include <cmath>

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
            const int s = (channels == 2 && swapped) ? 1 - ch : ch;
            hostBlock[(size_t) ch][(size_t) fill] = host[ch][i];
            dryBlock[(size_t) ch][(size_t) (history + fill)] = dry[s][i];
        }
        if (++fill == blockLength)
        {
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

void HostCompare::analyse() noexcept
{
    constexpr int m = blockLength;
    // Eight partial sums in double: the same precision, in an order the
    // compiler can keep in vector registers.
    auto dot = [] (const double* a, const double* b)
    {
        double s[8] = {};
        for (int j = 0; j < m; j += 8)
            for (int k = 0; k < 8; ++k)
                s[k] += a[j + k] * b[j + k];
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    };
    auto H = [this] (int ch) { return hostBlock[(size_t) ch].data(); };
    auto D = [this] (int ch, int lag) { return dryBlock[(size_t) ch].data() + maxLag + lag; };

    double EH[2] = {}, ED0[2] = {};
    for (int ch = 0; ch < channels; ++ch)
    {
        EH[ch] = dot (H (ch), H (ch));
        ED0[ch] = dot (D (ch, 0), D (ch, 0));
    }
    const double ehAll = EH[0] + EH[1], edAll = ED0[0] + ED0[1];
    if (ehAll < 2.048e-5 || edAll < 2.048e-5)
        return;

    int d = 0;
    double best = -1e300;
    for (int c = -maxLag; c <= maxLag; ++c)
    {
        double s = 0.0;
        for (int ch = 0; ch < channels; ++ch)
            s += dot (H (ch), D (ch, c));
        if (s > best)
        {
            best = s;
            d = c;
        }
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        double fineBest = -1e300;
        int fineLag = d;
        for (int l = -8; l <= 8; ++l)
        {
            const int t = std::clamp (d + l, -maxLag, maxLag);
            const double s = dot (H (ch), D (ch, t));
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
        x0 += dot (H (ch), D (ch, 0));
    }
    const double corr0 = x0 / std::max (1e-30, norm0);
    int e = d;
    double correlation = best / std::max (1e-30, normD);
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
        const double straight = dot (H (0), D (0, e)) + dot (H (1), D (1, e));
        const double crossedSum = dot (H (0), D (1, e)) + dot (H (1), D (0, e));
        crossCorr = crossedSum / std::max (1e-30, normD);
        if (crossedSum > 1.02 * straight)
        {
            newCrossed = crossCorr > 0.5;
            if (crossCorr > 0.9)
            {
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
            lagRepeats = e == lastLag ? lagRepeats + 1 : 1;
            if (correlation > 0.95 && lagRepeats >= 4)
            {
                readOffset += e;
                lagRepeats = 0;
                verified = false;
                restartHistory = true;
            }
        }
    }
    else
    {
        if (badBlocks++ >= 1 || newCrossed)
            verified = false;
    }
    lastLag = e;
    changed = changed || verified != wasVerified || crossed != wasCrossed || readOffset != oldOffset;
}

} // namespace kvn
