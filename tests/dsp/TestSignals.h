#pragma once

#include "dsp/Fft.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kvn::testing
{

/** Gaussian white noise, deterministic per seed. */
inline std::vector<float> noise (size_t count, unsigned seed, double level = 0.1)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist (0.0, level);
    std::vector<float> v (count);
    for (auto& s : v)
        s = (float) dist (rng);
    return v;
}

/** y(t) = gain * x(t - delay) for a fractional delay, computed circularly in
    the frequency domain on the next power of two (the signal is zero-padded,
    so a delay shorter than the padding does not wrap material around). */
inline std::vector<float> delayed (const std::vector<float>& x, double delaySamples, double gain = 1.0)
{
    size_t length = 1;
    while (length < x.size() + 4096)
        length <<= 1;

    std::vector<std::complex<double>> spectrum (length);
    for (size_t i = 0; i < x.size(); ++i)
        spectrum[i] = x[i];
    fftInPlace (spectrum, false);

    for (size_t k = 0; k < length; ++k)
    {
        const double bin = k <= length / 2 ? (double) k : (double) k - (double) length;
        const double omega = 2.0 * M_PI * bin / (double) length;
        spectrum[k] *= std::polar (1.0, -omega * delaySamples);
    }
    // The Nyquist bin of a real signal must stay real.
    spectrum[length / 2] = std::real (spectrum[length / 2]);

    fftInPlace (spectrum, true);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = (float) (gain * spectrum[i].real() / (double) length);
    return y;
}

/** The coefficients b0 and b1 of a second-order all-pass at centreHz with
    quality q; b2 is 1 and the feedback mirrors the feed-forward. */
inline std::pair<double, double> allPassCoefficients (double centreHz, double q, double rate)
{
    const double w0 = 2.0 * M_PI * centreHz / rate, alpha = std::sin (w0) / (2.0 * q);
    return { (1.0 - alpha) / (1.0 + alpha), -2.0 * std::cos (w0) / (1.0 + alpha) };
}

/** A second-order all-pass at centreHz: the level stays at every frequency,
    the phase turns through -180 degrees at the centre towards a whole turn
    above it (the sharper, the higher q). */
inline std::vector<float> allPass (const std::vector<float>& x, double centreHz, double q, double rate)
{
    const auto [b0, b1] = allPassCoefficients (centreHz, q, rate);
    std::vector<float> y (x.size());
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double out = b0 * x[n] + b1 * x1 + x2 - b1 * y1 - b0 * y2;
        x2 = x1;
        x1 = x[n];
        y2 = y1;
        y1 = out;
        y[n] = (float) out;
    }
    return y;
}

/** The phase in degrees of that all-pass at hz, wrapped to -180..180. */
inline double allPassPhaseDegrees (double hz, double centreHz, double q, double rate)
{
    const auto [b0, b1] = allPassCoefficients (centreHz, q, rate);
    const auto z = std::polar (1.0, -2.0 * M_PI * hz / rate);
    return std::arg ((b0 + b1 * z + z * z) / (1.0 + b1 * z + b0 * z * z)) * 180.0 / M_PI;
}

inline std::vector<float> mix (const std::vector<float>& a, const std::vector<float>& b, double gainB = 1.0)
{
    std::vector<float> out (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = (float) (a[i] + gainB * b[i]);
    return out;
}

/** A PCM (16 or 24 bit) or 32-bit float WAV file as float channels; empty when it cannot be read. */
struct WavFile
{
    double sampleRate = 0.0;
    std::vector<std::vector<float>> channels;
};

inline WavFile readWav (const std::string& path)
{
    WavFile wav;
    std::ifstream in (path, std::ios::binary);
    std::vector<uint8_t> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::string (bytes.begin(), bytes.begin() + 4) != "RIFF")
        return {};

    const auto u16 = [&] (size_t at) { return (uint32_t) bytes[at] | (uint32_t) bytes[at + 1] << 8; };
    const auto u32 = [&] (size_t at) { return u16 (at) | u16 (at + 2) << 16; };

    uint32_t channels = 0, bits = 0, format = 0;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const std::string id (bytes.begin() + (long) at, bytes.begin() + (long) at + 4);
        const size_t size = u32 (at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            break;

        if (id == "fmt " && size >= 16 && (u16 (body) == 1 || u16 (body) == 3))
        {
            format = u16 (body);
            channels = u16 (body + 2);
            wav.sampleRate = u32 (body + 4);
            bits = u16 (body + 14);
        }
        else if (id == "data" && channels > 0 && format == 3 && bits == 32)
        {
            const size_t frames = size / (4 * channels);
            wav.channels.assign (channels, std::vector<float> (frames));
            for (size_t f = 0; f < frames; ++f)
                for (size_t c = 0; c < channels; ++c)
                {
                    const uint32_t v = u32 (body + (f * channels + c) * 4);
                    std::memcpy (&wav.channels[c][f], &v, 4);
                }
            return wav;
        }
        else if (id == "data" && channels > 0 && format == 1 && (bits == 16 || bits == 24))
        {
            const size_t bytesPerSample = bits / 8;
            const size_t frames = size / (bytesPerSample * channels);
            wav.channels.assign (channels, std::vector<float> (frames));
            for (size_t f = 0; f < frames; ++f)
                for (size_t c = 0; c < channels; ++c)
                {
                    const size_t p = body + (f * channels + c) * bytesPerSample;
                    int32_t v =
                        bits == 16
                            ? (int32_t) (int16_t) u16 (p)
                            : (int32_t) ((uint32_t) bytes[p] << 8 | (uint32_t) bytes[p + 1] << 16 | (uint32_t) bytes[p + 2] << 24) >> 8;
                    wav.channels[c][f] = (float) v / (bits == 16 ? 32768.0f : 8388608.0f);
                }
            return wav;
        }
        at = body + size + (size & 1);
    }
    return {};
}

} // namespace kvn::testing
