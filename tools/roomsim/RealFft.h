/*
 * Computes the transform of size real values through a complex transform of half that many points.
 * Even samples go in as real parts and odd samples as imaginary parts, and a separate pass
 * converts between that packed spectrum and the real signal's own bins. The constructor fills the
 * index and factor tables once, and after that they are only read. Both directions load the work
 * buffer in bit-reversed order and run the same butterflies, with forward unpacking afterwards and
 * inverse packing beforehand.
 */
#pragma once

#include "roomsim/DetMath.h"

#include <cstddef>
#include <vector>

namespace kvn::tools::roomsim
{

/** Real FFT of a power-of-two size, written out here so that its rounding is
    the same on every processor (a library would choose kernels by CPU).
    Spectra are interleaved re, im pairs of size / 2 + 1 bins. Any thread; one
    object per thread (the work buffer is a member). */
template <typename T>
class RealFft
{
public:
    explicit RealFft (int sizeIn)
        : size (sizeIn)
        , half (sizeIn / 2)
    {
        int bits = 0;
        while ((1 << bits) < half)
            ++bits;
        reversed.resize ((std::size_t) half);
        for (int i = 0; i < half; ++i)
        {
            // Mirrors the low bits of i. With half = 8 there are 3 bits, so i = 3 (binary 011)
            // gives r = 4 + 2 = 6 (binary 110).
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b))
                    r |= 1 << (bits - 1 - b);
            reversed[(std::size_t) i] = r;
        }
        // Holds exp (-2 pi i j / half) for j below half / 2, as pairs, which is all the
        // butterflies index. The angles are worked out in double and only then narrowed to T.
        twiddle.resize ((std::size_t) half);
        for (int j = 0; j < half / 2; ++j)
        {
            double s = 0.0, c = 0.0;
            detSinCos (-2.0 * detPi * (double) j / (double) half, s, c);
            twiddle[(std::size_t) (2 * j)] = (T) c;
            twiddle[(std::size_t) (2 * j + 1)] = (T) s;
        }
        // Needs half + 1 factors because forward runs up to the last bin, k = half, where the
        // angle is -pi.
        post.resize ((std::size_t) (2 * (half + 1)));
        for (int k = 0; k <= half; ++k)
        {
            double s = 0.0, c = 0.0;
            detSinCos (-2.0 * detPi * (double) k / (double) size, s, c);
            post[(std::size_t) (2 * k)] = (T) c;
            post[(std::size_t) (2 * k + 1)] = (T) s;
        }
        work.resize ((std::size_t) (2 * half));
    }

    int getSize() const { return size; }
    int getBins() const { return half + 1; }

    /** input: size real values; spectrum: 2 * (size / 2 + 1) values. */
    void forward (const T* input, T* spectrum)
    {
        for (int m = 0; m < half; ++m)
        {
            const auto r = (std::size_t) reversed[(std::size_t) m];
            work[2 * r] = input[2 * m];
            work[2 * r + 1] = input[2 * m + 1];
        }
        transform (false);
        for (int k = 0; k <= half; ++k)
        {
            // The packed spectrum repeats after half points, so k = 0 and k = half both read bin
            // 0. There the result comes out as zr + zi for bin 0 and zr - zi for bin half: the sum
            // and the alternating sum of the input.
            const int a = k == half ? 0 : k;
            const int b = k == 0 ? 0 : half - k;
            const T zr = work[(std::size_t) (2 * a)], zi = work[(std::size_t) (2 * a + 1)];
            const T cr = work[(std::size_t) (2 * b)], ci = -work[(std::size_t) (2 * b + 1)];
            const T er = (T) 0.5 * (zr + cr), ei = (T) 0.5 * (zi + ci);
            // O = (Z - conj Z') / 2i
            const T dr = (T) 0.5 * (zr - cr), di = (T) 0.5 * (zi - ci);
            const T orr = di, oi = -dr;
            const T wr = post[(std::size_t) (2 * k)], wi = post[(std::size_t) (2 * k + 1)];
            spectrum[2 * k] = er + (wr * orr - wi * oi);
            spectrum[2 * k + 1] = ei + (wr * oi + wi * orr);
        }
    }

    /** The exact inverse of forward (normalised). */
    void inverse (const T* spectrum, T* output)
    {
        // Bin k is paired with bin half - k, so k = 0 also reads the last bin. Results go straight
        // to their bit-reversed places in work, which leaves the caller's spectrum unchanged.
        for (int k = 0; k < half; ++k)
        {
            const T xr = spectrum[2 * k], xi = spectrum[2 * k + 1];
            const T cr = spectrum[2 * (half - k)], ci = -spectrum[2 * (half - k) + 1];
            const T er = (T) 0.5 * (xr + cr), ei = (T) 0.5 * (xi + ci);
            const T dr = (T) 0.5 * (xr - cr), di = (T) 0.5 * (xi - ci);
            // O = D / W^k = D * conj (W^k)
            const T wr = post[(std::size_t) (2 * k)], wi = -post[(std::size_t) (2 * k + 1)];
            const T orr = dr * wr - di * wi, oi = dr * wi + di * wr;
            // Z = E + i O
            const auto r = (std::size_t) reversed[(std::size_t) k];
            work[2 * r] = er - oi;
            work[2 * r + 1] = ei + orr;
        }
        transform (true);
        // Dividing by half, not size, is enough: the complex transform has half points, and the
        // factors 0.5 above already cover the split into even and odd parts.
        const T scale = (T) 1 / (T) half;
        for (int m = 0; m < half; ++m)
        {
            output[2 * m] = work[(std::size_t) (2 * m)] * scale;
            output[2 * m + 1] = work[(std::size_t) (2 * m + 1)] * scale;
        }
    }

private:
    // In-place radix-2 butterflies on work: bit-reversed order in, natural order out. The inverse
    // direction only conjugates the factors, so scaling is left to the caller.
    void transform (bool inverseDirection)
    {
        T* z = work.data();
        for (int length = 2; length <= half; length <<= 1)
        {
            // One table serves every stage by striding through it. With half = 8 and length = 4
            // the step is 2, so j = 1 reads entry 2, the factor -i.
            const int step = half / length;
            const int halfLength = length / 2;
            for (int start = 0; start < half; start += length)
            {
                for (int j = 0; j < halfLength; ++j)
                {
                    const T wr = twiddle[(std::size_t) (2 * j * step)];
                    const T wi = inverseDirection ? -twiddle[(std::size_t) (2 * j * step + 1)] : twiddle[(std::size_t) (2 * j * step + 1)];
                    T* a = z + 2 * (start + j);
                    T* b = z + 2 * (start + j + halfLength);
                    // Both parts of the product are taken before b is overwritten, and a is
                    // updated last because b needs its old value.
                    const T br = b[0] * wr - b[1] * wi;
                    const T bi = b[0] * wi + b[1] * wr;
                    b[0] = a[0] - br;
                    b[1] = a[1] - bi;
                    a[0] = a[0] + br;
                    a[1] = a[1] + bi;
                }
            }
        }
    }

    int size;
    int half;
    std::vector<int> reversed;
    std::vector<T> twiddle;
    std::vector<T> post;
    std::vector<T> work;
};

} // namespace kvn::tools::roomsim
