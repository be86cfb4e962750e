/*
 * Draws an on/off switch as a picture computed pixel by pixel from noise and Gaussian falloffs,
 * and animates it between its two looks. A repaint compares the toggle state with the look shown
 * and starts a timer if they differ; ticks then shift the look and ask for the next repaint. The
 * look is rounded to sixteenths for the cache key, so transitions can reuse pictures from the
 * shared cache. On a miss, the day or night painter composes layers in straight alpha, in logical
 * pixel coordinates, and stores them premultiplied.
 */
#include "editor/rows/RainbowBtn.h"

#include "editor/rows/Lamp.h"
#include "editor/rows/RowsLook.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace kvn
{

namespace
{
float clamp01 (float t)
{
    return std::min (std::max (t, 0.0f), 1.0f);
}
float S (float t)
{
    return t * t * (3.0f - 2.0f * t);
}
float Q (float t)
{
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}
float G (float z)
{
    return std::exp (-z * z / 2.0f);
}
float lerp (float a, float b, float f)
{
    return a + (b - a) * f;
}

// Mixes the bits with wrapping unsigned arithmetic and keeps 24 of them; dividing by 16777215, the
// largest 24-bit value, gives 0 to 1 inclusive.
float hashToUnit (std::uint32_t n)
{
    n ^= n >> 13;
    n *= 1274126177u;
    return static_cast<float> ((n ^ (n >> 16)) & 0xFFFFFFu) / 16777215.0f;
}

// The casts let negative cells wrap in a defined way; fractalNoise reaches such cells through its
// negative y offset.
float latticeHash (int i, int j)
{
    return hashToUnit (static_cast<std::uint32_t> (i) * 374761393u + static_cast<std::uint32_t> (j) * 668265263u);
}

// Blends the hashes of the four surrounding corners with eased weights. The cell comes from floor,
// not a plain cast: y = -0.3 must give cell -1 with fraction 0.7, where truncation would give cell
// 0 and a negative fraction.
float valueNoise (float x, float y)
{
    const float fi = std::floor (x), fj = std::floor (y);
    const int i = static_cast<int> (fi), j = static_cast<int> (fj);
    const float sx = S (x - fi), sy = S (y - fj);
    const float a = latticeHash (i, j), b = latticeHash (i + 1, j), c = latticeHash (i, j + 1), d = latticeHash (i + 1, j + 1);
    return a + (b - a) * sx + (c - a) * sy + (a - b - c + d) * sx * sy;
}

// Sums four octaves with halving weights, 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375, and divides by
// that total to stay within 0..1.
float fractalNoise (float x, float y)
{
    float sum = 0.0f, amplitude = 0.5f, f = 1.0f;
    for (int k = 0; k < 4; ++k)
    {
        sum += amplitude * valueNoise (f * x + 17.3f * k, 1.6f * f * y - 5.1f * k);
        amplitude *= 0.5f;
        f *= 2.03f;
    }
    return sum / 0.9375f;
}

struct Layered
{
    float r = 0, g = 0, b = 0, a = 0;

    // Puts a colour on top of what is there. Half-opaque over half-opaque gives alpha 0.5 * 0.5 +
    // 0.5 = 0.75, and the colour is divided by it because it is kept straight. A near-zero alpha
    // resets the pixel instead of dividing by it.
    void over (float cr, float cg, float cb, float alpha)
    {
        const float na = a * (1 - alpha) + alpha;
        if (na > 0.000001f)
        {
            r = (cr * alpha + r * a * (1 - alpha)) / na;
            g = (cg * alpha + g * a * (1 - alpha)) / na;
            b = (cb * alpha + b * a * (1 - alpha)) / na;
            a = na;
        }
        else
            *this = {};
    }
};

struct Tinted
{
    float r, g, b, weight;
};

// Averages the bump colours weighted by nearness to p, the offset from the stripe's centre
// (negative is above). The returned weight fades with distance: 0.95 at p = 0, about 0.58 at p =
// 0.98. Far out, where the bump weights vanish, it is 0.
Tinted rainbowColour (float p)
{
    struct Bump
    {
        float centre, width, height, r, g, b;
    };
    static constexpr std::array<Bump, 7> bumps{ { { -0.78f, 0.38f, 1.00f, 1.00f, 0.42f, 0.40f },
                                                  { -0.48f, 0.40f, 0.78f, 1.00f, 0.66f, 0.36f },
                                                  { -0.22f, 0.38f, 0.92f, 1.00f, 0.94f, 0.46f },
                                                  { 0.02f, 0.40f, 0.90f, 0.54f, 0.92f, 0.52f },
                                                  { 0.28f, 0.44f, 0.62f, 0.40f, 0.84f, 0.70f },
                                                  { 0.58f, 0.50f, 0.50f, 0.44f, 0.68f, 1.00f },
                                                  { 0.88f, 0.46f, 0.16f, 0.66f, 0.52f, 0.94f } } };
    float sum = 0, r = 0, g = 0, b = 0;
    for (const auto& bump : bumps)
    {
        const float w = bump.height * G ((p - bump.centre) / bump.width);
        sum += w;
        r += w * bump.r;
        g += w * bump.g;
        b += w * bump.b;
    }
    if (sum < 0.000001f)
        return { 0, 0, 0, 0 };
    return { r / sum, g / sum, b / sum, std::min (1.0f, 0.95f * G (p / 0.98f)) };
}

struct Stop
{
    float position, r, g, b;
};
// Positions must ascend, because paintNight finds its segment by counting the stops below p.
constexpr std::array<Stop, 10> auroraRamp{ { { 0.00f, 0.10f, 0.55f, 0.55f },
                                             { 0.18f, 0.25f, 0.95f, 0.45f },
                                             { 0.36f, 0.80f, 0.98f, 0.40f },
                                             { 0.48f, 1.00f, 0.72f, 0.30f },
                                             { 0.58f, 1.00f, 0.42f, 0.32f },
                                             { 0.66f, 0.98f, 0.34f, 0.40f },
                                             { 0.72f, 0.40f, 0.92f, 0.55f },
                                             { 0.80f, 1.00f, 0.42f, 0.48f },
                                             { 0.92f, 0.80f, 0.40f, 0.70f },
                                             { 1.00f, 0.50f, 0.38f, 0.85f } } };

juce::uint8 toByte (float v)
{
    return v <= 0 ? 0 : v >= 1 ? 255 : static_cast<juce::uint8> (std::lround (v * 255.0f));
}

// Takes straight colour and an ARGB bitmap; PixelARGB holds premultiplied values. The shift
// divides by 256, so white at full alpha would become 254, hence the separate case for 255. No
// channel exceeds A: v = 1 with A = 100 gives 25627 >> 8 = 100.
void store (juce::Image::BitmapData& data, int col, int row, float r, float g, float b, float a)
{
    const int A = toByte (a);
    auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (col, row));
    if (A == 0)
    {
        p->setARGB (0, 0, 0, 0);
        return;
    }
    const auto pre = [A] (float v) { return static_cast<juce::uint8> (A == 255 ? toByte (v) : (toByte (v) * A + 127) >> 8); };
    p->setARGB (static_cast<juce::uint8> (A), pre (r), pre (g), pre (b));
}

// Factors that depend on y alone are computed once per row. The width check also keeps the divisor
// W - 6 positive.
void paintDay (juce::Image::BitmapData& data, int Wpx, int Hpx, float E, float s, float hover)
{
    const float W = Wpx / E, H = Hpx / E;
    if (W < 10.0f)
        return;
    // For H = 40 this gives bh = 32, m = 4, c = 20 and t = 14.72; J below is the distance from c
    // in units of t.
    const float bh = juce::jlimit (16.0f, 32.0f, H - 8.0f);
    const float m = std::max ((40.0f - bh) / 2.0f, 3.0f);
    const float c = m + bh / 2.0f, t = 0.46f * bh;
    const float intensity = 0.8f * ((0.04f * s + 0.06f) * hover + 0.8f * s + 0.12f);
    const float life = 0.65f * s + 0.35f;
    const float glowBase = 0.04f * hover + 0.16f;
    // Fixed sample points give the same edge fades in every picture; left lies in 0.36..0.46 and
    // right in 0.4..0.5, so neither divisor can be zero.
    const float left = 0.36f + 0.1f * fractalNoise (1.7f, 2.3f), right = 0.4f + 0.1f * fractalNoise (3.1f, 1.4f);

    for (int row = 0; row < Hpx; ++row)
    {
        const float y = (row + 0.5f) / E;
        const float J = (y - c) / t;
        const float vf = Q (clamp01 (std::min (y, H - y) / (0.4f * H)));
        if (vf <= 0.0f)
            continue;
        // Non-zero only for J between 0.2 and 3, and full from 1.2 to 1.3, so this pale band lies
        // below the centre.
        const float band = S (clamp01 ((3 - J) / 1.7f)) * S (clamp01 (J - 0.2f));
        const float vy = 0.35f + 0.4f * clamp01 ((y - m) / bh);
        const float glow = G ((J + 0.05f) / 1.55f);
        const Tinted tint = rainbowColour (J);
        for (int col = 0; col < Wpx; ++col)
        {
            const float x = (col + 0.5f) / E;
            const float u = clamp01 ((x - 3) / (W - 6));
            const float hmask =
                (0.68f + 0.32f * fractalNoise (4.4f * u + 0.7f, vy)) * Q (clamp01 (u / left)) * Q (clamp01 ((1 - u) / right));
            Layered px;
            // Back to front: pale band, glow, rainbow tint. The glow is scaled by s and so is
            // absent when the switch is off.
            px.over (0.8f, 0.9f, 1.0f, band * hmask * 0.1f * life);
            px.over (0.88f, 0.95f, 1.0f, glow * hmask * s * glowBase);
            px.over (tint.r, tint.g, tint.b, clamp01 (tint.weight * intensity * hmask));
            // A faint dither hides the banding of the soft gradients.
            const float h =
                hashToUnit (static_cast<std::uint32_t> (col) * 374761393u + static_cast<std::uint32_t> (row) * 668265263u + 592909025u);
            // At most 0.008 either way, about two of 255 levels. The hash depends on position
            // alone, so the grain stays still between frames.
            const float d = (h - 0.5f) * 0.016f * life;
            store (data, col, row, clamp01 (px.r + d), clamp01 (px.g + d), clamp01 (px.b + d), px.a * vf);
        }
    }
}

void paintNight (juce::Image::BitmapData& data, int Wpx, int Hpx, float E, float s, float hover)
{
    const float W = Wpx / E, H = Hpx / E;
    if (W < 8.0f || H < 8.0f)
        return;
    // Runs from 0.16 when off to 1.14 when on and hovered; the clamp on the curtain's alpha takes
    // up any excess.
    const float bright = 0.06f * hover + 0.92f * s + 0.16f;
    for (int row = 0; row < Hpx; ++row)
    {
        const float y = (row + 0.5f) / E;
        const float v = y / H;
        const float vfade = Q (clamp01 (std::min (y, H - y) / (0.3f * H)));
        // The sideways sway reaches 0.175 H at the top and shrinks to nothing at the bottom.
        const float shift = (1 - v) * 0.35f * H;
        for (int col = 0; col < Wpx; ++col)
        {
            const float x = (col + 0.5f) / E;
            const float mask = Q (clamp01 (std::min (x, W - x) / (0.24f * W))) * vfade;
            if (mask <= 0.0f)
                continue;
            const float u = (x + (fractalNoise (0.5f * x / W, 2) - 0.5f) * shift) / W;
            // Signed distance from a wavy lower edge that wanders within 0.16 of v = 0.7; positive
            // is below it. The light stops quickly below and trails off slowly above: 0.61 at d =
            // 0.09, but 0.37 only at d = -0.6.
            const float d = v - 0.7f - 0.32f * (fractalNoise (2.6f * u + 3, 0.4f) - 0.5f);
            const float curtain = d > 0 ? G (d / 0.09f) : std::exp (d / 0.6f);
            const float z = fractalNoise (4.2f * u + 11, 0.3f * v + 0.2f);
            const float streak = 1.1f * z * z + 0.25f;
            const float flicker = 0.4f * fractalNoise (3 * u + 7, 1.3f) + 0.6f;
            const float p = clamp01 (u + 0.28f * (fractalNoise (1.6f * u, 0.5f * v + 5) - 0.5f));

            // Ends as the index of the last stop below p, at most 8. For p = 0.5 three stops count
            // (0.18, 0.36, 0.48), so i = 3 and f = S (0.2) = 0.104 on the way to stop 4.
            size_t i = 0;
            for (size_t k = 1; k + 1 < auroraRamp.size(); ++k)
                if (auroraRamp[k].position < p)
                    ++i;
            const Stop& a = auroraRamp[i];
            const Stop& b = auroraRamp[std::min (i + 1, auroraRamp.size() - 1)];
            const float f = b.position > a.position ? S (clamp01 ((p - a.position) / (b.position - a.position))) : 0.0f;
            float r = lerp (a.r, b.r, f), g = lerp (a.g, b.g, f), bl = lerp (a.b, b.b, f);

            const float k = 0.45f * clamp01 (-d / 0.55f);
            r = r + (1 - r) * 0.6f * k;
            g = g * (1 - 0.45f * k);
            bl = bl + (0.75f - bl) * 0.4f * k;

            Layered px;
            px.over (r, g, bl, clamp01 (curtain * streak * flicker * bright * mask));
            px.over (1.0f, 1.0f, 0.92f, clamp01 (G (d / 0.05f) * 0.1f * s * flicker * streak * mask));
            store (data, col, row, px.r, px.g, px.b, px.a);
        }
    }
}
} // namespace

juce::Image renderRainbowImage (int widthPx, int heightPx, float scale, float s, bool hover, bool night)
{
    // The image must start cleared, since the painters skip pixels and return early for tiny
    // sizes. The software type keeps the pixels in plain memory for direct writing.
    juce::Image image (juce::Image::ARGB, std::max (widthPx, 1), std::max (heightPx, 1), true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    const float E = juce::jlimit (1.0f, 4.0f, scale);
    if (night)
        paintNight (data, widthPx, heightPx, E, s, hover ? 1.0f : 0.0f);
    else
        paintDay (data, widthPx, heightPx, E, s, hover ? 1.0f : 0.0f);
    return image;
}

RainbowImageCache& rainbowImageCache()
{
    static RainbowImageCache cache;
    return cache;
}

RainbowBtn::RainbowBtn()
    : juce::Button ("spectrum")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

RainbowBtn::~RainbowBtn()
{
    stopTimer();
}

// The exact comparison works because advance lands on the target itself.
void RainbowBtn::followState (double nowMs)
{
    const float target = getToggleState() ? 1.0f : 0.0f;
    if (shownState < 0.0f)
        shownState = target;
    else if (shownState != target && !isTimerRunning())
    {
        // Starting from now keeps idle time out of the first step. Doing this while the timer runs
        // would discard elapsed time at each repaint, hence the check above.
        lastTickMs = nowMs;
        startTimer (25);
    }
}

// A 25 ms tick moves the look by about 0.036. The limit of 0.25 stops a late tick from jumping to
// the end, and re-reading the target lets a toggle in mid-course turn the movement round.
bool RainbowBtn::advance (double nowMs)
{
    const float target = getToggleState() ? 1.0f : 0.0f;
    const float step = static_cast<float> (juce::jlimit (0.0, 0.25, (nowMs - lastTickMs) / 700.0));
    lastTickMs = nowMs;
    shownState = shownState < target ? std::min (shownState + step, target) : std::max (shownState - step, target);
    return shownState != target;
}

void RainbowBtn::timerCallback()
{
    if (!advance (juce::Time::getMillisecondCounterHiRes()))
        stopTimer();
    // Also needed after the last step, or the final look would not be drawn.
    repaint();
}

void RainbowBtn::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    followState (juce::Time::getMillisecondCounterHiRes());

    const float E = devicePixelScale (g);
    const int Wpx = juce::roundToInt (getWidth() * E), Hpx = juce::roundToInt (getHeight() * E);
    const int step = juce::roundToInt (16.0f * shownState);
    const float q = static_cast<float> (step) / 16.0f;
    const float s = S (std::min (q, 1.0f));
    const bool night = rowsLook::nightTheme();
    // The flags add at most 9, less than the 16 between steps, so keys cannot collide: step 16
    // with hover at night gives 265. One size has 17 * 2 * 2 = 68 keys.
    const int stateKey = step * 16 + (highlighted ? 8 : 0) + (night ? 1 : 0);

    const juce::Image image =
        rainbowImageCache().get ({ Wpx, Hpx, stateKey }, [&] { return renderRainbowImage (Wpx, Hpx, E, s, highlighted, night); });
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

} // namespace kvn
