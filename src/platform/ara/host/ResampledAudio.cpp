/*
 * Converts audio to another sample rate while it is being read. The constructor tabulates one half
 * of a symmetric windowed-sinc kernel; read then cuts a request into chunks, and readChunk fetches
 * the input around each chunk and forms every output sample as a weighted sum of it. Members stay
 * unchanged after construction and the working buffers are local to a read, so concurrent reads
 * share only the table and the input.
 */
#include "platform/ara/host/ResampledAudio.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kvn::ara::host
{
namespace
{
// Modified Bessel function of order zero, by its power series; each term is the last one times (x
// / 2k)². For x = 2 the sum runs 1, 2, 2.25, 2.278 and on towards 2.2796. It stops once a term no
// longer matters to the sum.
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1e-12 * sum; ++k)
    {
        const auto h = x / (2.0 * k);
        term *= h * h;
        sum += term;
    }
    return sum;
}

class ResampledAudio final : public SourceAudio
{
public:
    // Needs a non-null input and positive rates, which makeResampledAudio checks first.
    ResampledAudio (std::shared_ptr<const SourceAudio> in, int from, int to)
        : input (std::move (in))
        , fromRate (from)
        , toRate (to)
    {
        // The cut-off in cycles per input sample, below the lower Nyquist frequency.
        cutoff = 0.5 * 0.95 * std::min (1.0, (double) toRate / (double) fromRate);
        // The sinc crosses zero every 1 / (2 × cutoff) input samples, so a lower cut-off needs a
        // wider kernel: 68 samples a side when converting upwards (64 / 0.95), 135 when halving
        // the rate (64 / 0.475).
        halfWidth = (int) std::ceil (zeroCrossings / (2.0 * cutoff));
        // The two extra points lie at and just past halfWidth, where the window is 0, so
        // interpolation in weight fades out to 0.
        const auto points = (std::size_t) halfWidth * tableSteps + 2;
        table.resize (points);
        const auto beta = 9.0, norm = besselI0 (beta);
        for (std::size_t i = 0; i < points; ++i)
        {
            const auto x = (double) i / tableSteps; // input samples from the centre
            const auto r = x / (double) halfWidth;
            const auto window = r < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / norm : 0.0;
            const auto arg = 2.0 * cutoff * x;
            const auto sinc = arg == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * arg) / (juce::MathConstants<double>::pi * arg);
            // The factor 2 × cutoff makes the weights add up to about 1, which keeps the level
            // unchanged.
            table[i] = (float) (2.0 * cutoff * sinc * window);
        }
        length = (std::int64_t) ((long double) input->getNumSamples() * toRate / fromRate);
    }

    int getNumChannels() const override { return input->getNumChannels(); }
    std::int64_t getNumSamples() const override { return length; }
    int getBitsPerSample() const override { return input->getBitsPerSample(); }
    bool isFloatingPoint() const override { return input->isFloatingPoint(); }

    bool read (std::int64_t start, std::int64_t count, float* const* dest) const override
    {
        if (start < 0 || count < 0 || start + count > length)
            return false;
        // Bounds the memory of a long read. The kernel buffer is handed from chunk to chunk to be
        // allocated once. If a chunk fails, those before it are already in dest.
        constexpr std::int64_t chunk = 16384;
        std::vector<float> kernel;
        for (std::int64_t done = 0; done < count; done += chunk)
            if (!readChunk (start + done, std::min (chunk, count - done), dest, done, kernel))
                return false;
        return true;
    }

private:
    /** Output sample n sits at input position n × fromRate / toRate, split
        exactly into a whole sample and a fraction. */
    void positionOf (std::int64_t n, std::int64_t& whole, double& fraction) const
    {
        // Computed afresh in integers for each n, so no error builds up and a sample comes out at
        // the same position whichever chunk it falls in. From 48000 to 44100, n = 1 gives whole 1
        // and fraction 3900 / 44100.
        const auto scaled = n * (std::int64_t) fromRate;
        whole = scaled / toRate;
        fraction = (double) (scaled % toRate) / (double) toRate;
    }

    float weight (double distance) const
    {
        // The kernel is symmetric, so only the distance counts. Values between table points are
        // interpolated: 1.001 becomes 512.512, which is point 512 plus 0.512 of the step to the
        // next.
        const auto x = std::abs (distance) * tableSteps;
        const auto i = (std::size_t) x;
        if (i + 1 >= table.size())
            return 0.0f;
        const auto f = (float) (x - (double) i);
        return table[i] + f * (table[i + 1] - table[i]);
    }

    bool readChunk (std::int64_t start, std::int64_t count, float* const* dest, std::int64_t offset, std::vector<float>& kernel) const
    {
        std::int64_t firstWhole = 0, lastWhole = 0;
        double fraction = 0.0;
        positionOf (start, firstWhole, fraction);
        positionOf (start + count - 1, lastWhole, fraction);
        // The last output sample uses input up to lastWhole + halfWidth + 1, and to is exclusive,
        // hence the 2. At the start of the file from is negative.
        const auto from = firstWhole - halfWidth, to = lastWhole + halfWidth + 2;

        // Input outside the file is silence.
        const auto channels = input->getNumChannels();
        const auto span = (int) (to - from);
        juce::AudioBuffer<float> in (channels, span);
        in.clear();
        const auto readFrom = std::max<std::int64_t> (from, 0), readTo = std::min (to, input->getNumSamples());
        if (readTo > readFrom)
        {
            std::vector<float*> at ((std::size_t) channels);
            for (int c = 0; c < channels; ++c)
                at[(std::size_t) c] = in.getWritePointer (c, (int) (readFrom - from));
            if (!input->read (readFrom, readTo - readFrom, at.data()))
                return false;
        }

        kernel.resize ((std::size_t) (2 * halfWidth + 2));
        for (std::int64_t n = 0; n < count; ++n)
        {
            std::int64_t whole = 0;
            positionOf (start + n, whole, fraction);
            // Index in the fetched span of the first input sample used; it is 0 for the chunk's
            // first output sample.
            const auto base = (int) (whole - from) - halfWidth;
            // Entry k weighs the input sample at whole + k - halfWidth. The weights depend only on
            // the fraction, so one set serves all channels.
            for (int k = 0; k < 2 * halfWidth + 2; ++k)
                kernel[(std::size_t) k] = weight ((double) (k - halfWidth) - fraction);
            for (int c = 0; c < channels; ++c)
            {
                const auto* x = in.getReadPointer (c, base);
                double sum = 0.0;
                for (int k = 0; k < 2 * halfWidth + 2; ++k)
                    sum += (double) kernel[(std::size_t) k] * x[k];
                dest[c][offset + n] = (float) sum;
            }
        }
        return true;
    }

    // Counted on each side of the centre.
    static constexpr double zeroCrossings = 64.0;
    static constexpr int tableSteps = 512;

    const std::shared_ptr<const SourceAudio> input;
    const int fromRate, toRate;
    double cutoff = 0.5;
    int halfWidth = 32;
    std::vector<float> table;
    std::int64_t length = 0;
};
} // namespace

// With equal rates the input itself is returned, shared and not copied.
std::shared_ptr<const SourceAudio> makeResampledAudio (std::shared_ptr<const SourceAudio> input, int fromRate, int toRate)
{
    if (input == nullptr || fromRate <= 0 || toRate <= 0)
        return nullptr;
    if (fromRate == toRate)
        return input;
    return std::make_shared<ResampledAudio> (std::move (input), fromRate, toRate);
}

} // namespace kvn::ara::host
