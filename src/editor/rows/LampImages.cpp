/*
 * Computes the round lamp pixel by pixel. renderLamp asks for a stored picture that suits the
 * size; with one, tintLampImage recolours and relights it, and otherwise renderProceduralLamp
 * builds the lamp from formulas. Both return rows of float pixels whose colour is not multiplied
 * by alpha, and lampPixelsToImage turns these into a JUCE image. A LampBitmap merely points at
 * bytes held elsewhere, so the storage filled by decodeLampPng must outlive it and must not be
 * resized meanwhile.
 */
#include "editor/rows/LampImages.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvn
{

namespace
{
float clamp01 (float x)
{
    return std::min (std::max (x, 0.0f), 1.0f);
}

// Smooth step from 0 to 1 with flat ends; 0.25 gives about 0.156. Callers pass (value - start) /
// width, and a negative width makes the step fall instead of rise.
float ss (float x)
{
    const float c = clamp01 (x);
    return c * c * (3.0f - 2.0f * c);
}

struct Rgb
{
    float r, g, b;
};

// The hue is given in turns, 0..1, not in degrees: a hue of 1/3 with full saturation and value
// gives pure green.
Rgb hsv (float h, float s, float v)
{
    const float c = v * s;
    const float x = c * (1.0f - std::abs (std::fmod (6.0f * h, 2.0f) - 1.0f));
    const int sector = static_cast<int> (std::floor (6.0f * h)) % 6;
    Rgb out{ 0, 0, 0 };
    // A hue of 1 wraps to sector 0, and adding 6 brings the negative remainder of a negative hue
    // back into 0..5.
    switch ((sector + 6) % 6)
    {
        case 0:
            out = { c, x, 0 };
            break;
        case 1:
            out = { x, c, 0 };
            break;
        case 2:
            out = { 0, c, x };
            break;
        case 3:
            out = { 0, x, c };
            break;
        case 4:
            out = { x, 0, c };
            break;
        default:
            out = { c, 0, x };
            break;
    }
    const float m = v - c;
    return { out.r + m, out.g + m, out.b + m };
}

// Changes r, g and b in place: an amount of 0 keeps them and 1 replaces them with the target.
void mixToward (float& r, float& g, float& b, float amount, Rgb target)
{
    r += amount * (target.r - r);
    g += amount * (target.g - g);
    b += amount * (target.b - b);
}

/** Lays colour c with coverage over the pixel so far. */
void layOver (LampPixel& p, float cr, float cg, float cb, float coverage)
{
    // The usual "over" rule for colours not multiplied by alpha. Half coverage over a half opaque
    // pixel gives a = 0.75, in which the new colour weighs two thirds.
    const float a = p.a * (1.0f - coverage) + coverage;
    // An almost empty result is cleared, since the colour is divided by a below.
    if (a <= 1e-6f)
    {
        p = {};
        return;
    }
    const float keep = p.a * (1.0f - coverage);
    p = { (p.r * keep + cr * coverage) / a, (p.g * keep + cg * coverage) / a, (p.b * keep + cb * coverage) / a, a };
}

// Evaluates the lamp at one point, given in pixel units. Halo, shadow, bezel and dome are laid
// over each other in this order, so moving a block changes what covers what. Radii are fractions
// of the shorter side, which keeps the lamp round in an oblong area.
LampPixel proceduralLampSample (float x, float y, float w, float h, const LampStyle& st)
{
    const float s = std::min (w, h);
    const float cx = w / 2.0f, cy = h / 2.0f - 0.015f * s;
    const float U = x + 0.5f - cx, V = y + 0.5f - cy;
    const float A = std::sqrt (U * U + V * V);
    // A is the distance from the centre in pixels, while B is nearly 1 at the edge of the shorter
    // side. With s = 40 the glass ends at Ri = 10.9 and the bezel at F = 14.4.
    const float B = A / std::max (1.0f, 0.998f * s / 2.0f);
    const float Ri = 0.545f * s / 2.0f, F = 0.72f * s / 2.0f;
    const float gl = clamp01 (st.glow);

    LampPixel p;
    // Halo.
    if (st.on)
    {
        // The step brings the halo down to zero between B = 0.72 and 0.98, so it ends before the
        // image border and shows no cut edge.
        const float o = (0.14f * gl + 0.52f) * (1.0f - ss ((B - 0.72f) / 0.26f)) * std::exp (-3.8f * B * B);
        if (o > 0.0001f)
            p = { st.red, st.green, st.blue, std::min (o, 1.0f) };
    }
    else
    {
        const float o = (1.0f - ss ((B - 0.7f) * 4.0f)) * 0.07f * std::exp (-9.0f * B * B);
        if (o > 0.0001f)
            p = { 0.12f, 0.13f, 0.15f, std::min (o, 1.0f) };
    }

    // Drop shadow under the bezel.
    if (A < 1.25f * F)
    {
        // The shadow is a flat ellipse, wider than high, centred a little below the lamp.
        const float qx = U / (0.92f * F), qy = (V - 0.18f * F) / (0.42f * F);
        const float q = std::exp (-1.6f * (qx * qx + qy * qy));
        // The negative width makes the shadow fade outwards, from full at 0.7 F to nothing at 1.2
        // F; the test against 1.25 F above therefore cuts off nothing visible.
        const float c = clamp01 (ss ((A - 1.2f * F) / (-0.5f * F + 1e-12f)) * 0.28f * q);
        layOver (p, 0.02f, 0.02f, 0.03f, c);
    }

    // Metal bezel ring.
    const float e1 = ss ((A - Ri + 0.85f) / 1.7f), e2 = ss ((A - F + 0.85f) / 1.7f);
    // e1 rises across the inner radius and e2 across the outer one, so the product covers just the
    // band between them. The steps are 1.7 pixels wide at every lamp size, which smooths the edges
    // equally.
    const float ring = (1.0f - e2) * e1;
    if (ring > 0.0001f)
    {
        // Position across the ring: 0 at the glass, 1 at the outer edge.
        const float pr = clamp01 ((A - Ri) / std::max (F - Ri, 0.0001f));
        // Tilt of the metal surface, inwards below pr = 0.44 and outwards above it, which makes
        // the ring look rounded. The limit of 0.96 keeps nz at 0.28 or more.
        const float I = std::min (std::max ((pr - 0.44f) * 2.2f, -0.96f), 0.96f);
        const float nz = std::sqrt (std::max (1.0f - I * I, 0.0f));
        const float ux = U / std::max (A, 0.0001f), uy = V / std::max (A, 0.0001f);
        // Dot product of the surface normal with a fixed light from the upper left. The powers 70
        // and 10 below turn it into a tight and a wide highlight.
        const float diff = clamp01 (0.88431054f * nz - 0.2267463f * ux * I - 0.40814334f * uy * I);
        const float ta = clamp01 (0.25f * nz + 0.35f * ux * I + 0.55f * I * uy);
        const float tb = clamp01 (0.56f * nz - 0.4f * ux * I - 0.72f * I * uy);
        const float sharp = std::pow (diff, 70.0f), soft = std::pow (diff, 10.0f);
        const float phi = std::atan2 (uy, ux);
        // Brightest at an angle of -2.55 radians, which is the upper left because y grows
        // downwards.
        const float glint = std::pow (clamp01 (std::cos (2.55f + phi)), 18.0f);
        // Taking the absolute value of the sine of the doubled angle gives four bright zones
        // around the ring, like brushed metal.
        const float brush = std::pow (std::abs (std::sin (2.0f * phi + 0.85f)), 3.2f);
        const float base = 0.16f * brush + 0.08f * ta + 0.38f * tb + 0.06f;
        const float k = 0.57f * base + 0.09f;
        const float M = ss ((pr - 0.7f) / 0.3f), N = ss ((pr - 0.26f) / -0.26f);
        // Darkens both rims: the factor is 0.34 at the glass and 0.7 at the outer edge, and 1 in
        // between.
        const float shadeF = 1.0f - 0.3f * M - 0.66f * N;
        // Highlights fill a share of what is missing to white, scaled by 1 - k, instead of being
        // added on top of the base at full strength.
        const float light = 0.14f * soft + k + (0.8f * glint + sharp) * (1.0f - k);
        float blue = clamp01 (light * shadeF);
        const float qr = 0.51f * base + 0.07f, qg = 0.525f * base + 0.075f;
        float red = clamp01 (shadeF * (0.18f * soft * 0.5f + (sharp * 0.95f + glint * 0.72f) * (1.0f - qr) + qr));
        float green = clamp01 (shadeF * (0.18f * soft * 0.58f + (sharp * 0.96f + glint * 0.74f) * (1.0f - qg) + qg));
        if (gl > 0.0f)
        {
            // Hovering closes 6 to 7 percent of the remaining distance to white, so bright metal
            // changes less than dark metal.
            red += 0.06f * gl * (1.0f - red);
            green += 0.06f * gl * (1.0f - green);
            blue += (1.0f - blue) * 0.07f * gl;
        }
        layOver (p, red, green, blue, std::min (ring, 1.0f));
    }

    // Glass dome.
    if (1.0f - e1 > 0.0001f)
    {
        const float a = A / std::max (Ri, 0.0001f);
        // Height of a half sphere, 1 at the centre and 0 at the rim. The max covers the smoothed
        // fringe, where a is slightly above 1 and the root would be NaN.
        const float nz = std::sqrt (std::max (1.0f - a * a, 0.0f));
        const float edge = std::pow (clamp01 (1.0f - nz), 1.65f);
        const float gx = U / std::max (Ri, 0.0001f), gy = V / std::max (Ri, 0.0001f);
        const float M = std::exp (-3.4f * ((nz - 0.72f) * (nz - 0.72f) + gx * gx + (0.16f + gy) * (0.16f + gy)));
        Rgb glass;
        float factor;
        if (st.on)
        {
            const std::array<float, 3> colour{ st.red, st.green, st.blue };
            // Dark colours are paled more than bright ones: a luminance of 0.2 gives about 0.52
            // and one of 0.8 gives about 0.26.
            const float L = (1.0f - std::max (0.299f * st.red + 0.587f * st.green + 0.114f * st.blue, 0.001f)) * 0.42f + 0.18f;
            const float o1 = ss ((a - 0.78f) / -0.16f), o2 = ss ((a - 0.92f) / -0.12f);
            // The sheen is full up to a = 0.62 and gone at 0.78.
            const float sheen = 0.22f * o1 * o2;
            const float k = 0.62f * nz + 0.38f;
            const float mixT = 0.7f * M + 0.18f * edge;
            std::array<float, 3> out{};
            for (size_t i = 0; i < 3; ++i)
            {
                const float pale = colour[i] + L * (1.0f - colour[i]);
                // The body has the full colour at the centre, where k = 1, and falls to about 53
                // percent of it at the rim.
                const float body = (0.82f + 0.18f * nz) * (k * colour[i] + (1.0f - k) * 0.42f * colour[i]);
                out[i] = clamp01 (body + mixT * (pale - body) + sheen * pale);
            }
            glass = { out[0], out[1], out[2] };
            factor = 1.0f;
        }
        else
        {
            // An unlit lamp ignores the style's colour and shows dark glass with a slight blue
            // cast.
            glass = { 0.1f * edge + 0.05f * nz + 0.055f, 0.11f * edge + 0.05f * nz + 0.06f, 0.13f * edge + 0.06f * nz + 0.075f };
            factor = 0.72f;
        }
        // Two reflections: a small one to the upper left of the centre and a wide, weaker one near
        // the top edge. The factor dims both on an unlit lamp.
        const float h1x = (0.3f + gx) / 0.2f, h1y = (0.4f + gy) / 0.145f;
        const float h2x = (gx + 0.04f) / 0.52f, h2y = (gy + 0.58f) / 0.2f;
        const float h1 = std::exp (-(h1x * h1x + h1y * h1y)), h2 = std::exp (-(h2x * h2x + h2y * h2y));
        const float g8 = 0.08f * gl;
        const float hl = factor * ((0.92f + g8) * h1 + (g8 + 0.26f) * h2);
        // The dome's coverage is the complement of e1, so it fades out exactly where the bezel
        // fades in.
        layOver (p, clamp01 (glass.r + hl * (1.0f - glass.r)), clamp01 (glass.g + hl * (1.0f - glass.g)),
                 clamp01 (glass.b + hl * (1.0f - glass.b)), std::min (1.0f - e1, 1.0f));
    }
    return p;
}

// Keeps the decoded bytes next to the bitmaps that point into them, so that both live equally
// long.
struct EmbeddedLamps
{
    std::array<std::vector<std::uint8_t>, 3> storage;
    std::array<LampBitmap, 3> bitmaps;
};
} // namespace

// Decodes a picture into RGBA bytes not multiplied by alpha. The bitmap is emptied first and set
// again as the last step, so after a failure it stays empty and callers can tell by its null
// pointer.
void decodeLampPng (const void* data, size_t bytes, std::vector<std::uint8_t>& storage, LampBitmap& bitmap)
{
    bitmap = {};
    if (data == nullptr || bytes == 0)
        return;
    const juce::Image image = juce::ImageFileFormat::loadFrom (data, bytes);
    if (!image.isValid())
        return;
    // The result is a square with the image's width as its side: a lower image leaves transparent
    // rows at the bottom, and a higher one is cut off.
    const int size = image.getWidth();
    storage.assign (static_cast<size_t> (size) * static_cast<size_t> (size) * 4, 0);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < std::min (size, image.getHeight()); ++y)
        for (int x = 0; x < size; ++x)
        {
            const auto* src = pixels.getPixelPointer (x, y);
            std::uint8_t* dst = storage.data() + (static_cast<size_t> (y) * static_cast<size_t> (size) + static_cast<size_t> (x)) * 4;
            if (image.getFormat() == juce::Image::SingleChannel)
            {
                // A single-channel image supplies its one value for the colour and for alpha
                // alike.
                dst[0] = dst[1] = dst[2] = dst[3] = src[0];
                continue;
            }
            // RGB pixels get full alpha so that both formats share the code below.
            const juce::PixelARGB argb = image.getFormat() == juce::Image::RGB
                                             ? juce::PixelARGB (255, reinterpret_cast<const juce::PixelRGB*> (src)->getRed(),
                                                                reinterpret_cast<const juce::PixelRGB*> (src)->getGreen(),
                                                                reinterpret_cast<const juce::PixelRGB*> (src)->getBlue())
                                             : *reinterpret_cast<const juce::PixelARGB*> (src);
            const int a = argb.getAlpha();
            // A fully transparent pixel keeps the zeros from assign, which also avoids dividing by
            // zero below.
            if (a == 0)
                continue;
            // JUCE keeps ARGB pixels multiplied by alpha, and this undoes it: 64 at alpha 128
            // becomes 127. The min guards against rounding past 255.
            const auto unpremultiply = [a] (int c) { return static_cast<std::uint8_t> (a == 255 ? c : std::min (255, c * 255 / a)); };
            dst[0] = unpremultiply (argb.getRed());
            dst[1] = unpremultiply (argb.getGreen());
            dst[2] = unpremultiply (argb.getBlue());
            dst[3] = static_cast<std::uint8_t> (a);
        }
    bitmap = { size, storage.data() };
}

// Takes the smallest picture meant for the size n, then falls back to larger ones first. For n =
// 30 without p32 it is p64, and for n = 100 with p64 as the largest available it is p64 too. The
// final p32 may be empty, so the caller has to check it.
LampBitmap chooseLampBitmap (int n, LampBitmap p32, LampBitmap p64, LampBitmap p128)
{
    const auto ok = [] (LampBitmap b) { return b.rgba != nullptr && b.size > 0; };
    if (n <= 40 && ok (p32))
        return p32;
    if (n <= 80 && ok (p64))
        return p64;
    if (ok (p128))
        return p128;
    if (ok (p64))
        return p64;
    return p32;
}

LampBitmap lampImageForSize (int n)
{
    // The module carries no lamp pictures of its own: every lamp is drawn by
    // the procedural lamp. The storage stays so pictures can be added without
    // touching the callers.
    static EmbeddedLamps lamps;
    return chooseLampBitmap (n, lamps.bitmaps[0], lamps.bitmaps[1], lamps.bitmaps[2]);
}

// Resamples the picture to the wanted size and sorts each pixel into a coloured part, a centre and
// a bezel by its radius, redness and brightness. These parts are then recoloured from the style,
// brightened on hover and relit. Without a source the result has full length but stays
// transparent.
std::vector<LampPixel> tintLampImage (int w, int h, const LampStyle& style, LampBitmap src)
{
    std::vector<LampPixel> out (static_cast<size_t> (std::max (w, 0)) * static_cast<size_t> (std::max (h, 0)));
    if (src.rgba == nullptr || src.size <= 0)
        return out;

    const float R = std::max (0.5f * static_cast<float> (std::min (w, h)), 0.000001f);
    const int S = src.size;

    const float mxS = std::max ({ style.red, style.green, style.blue });
    const float mnS = std::min ({ style.red, style.green, style.blue });
    const float deltaS = mxS - mnS;
    // Saturation of the wanted colour. For black or grey both this and the hue stay 0, which
    // avoids dividing by zero.
    const float Ps = mxS <= 1e-8f ? 0.0f : deltaS / mxS;
    float Hs = 0.0f;
    if (deltaS > 1e-8f)
    {
        // The added 6 keeps the hue positive: red 1, green 0, blue 0.5 gives 5.5, which is 0.917
        // of a turn. The exact comparison works because mxS is a copy of one of the channels.
        if (mxS == style.red)
            Hs = std::fmod ((style.green - style.blue) / deltaS + 6.0f, 6.0f);
        else if (mxS == style.green)
            Hs = (style.blue - style.red) / deltaS + 2.0f;
        else
            Hs = (style.red - style.green) / deltaS + 4.0f;
        Hs /= 6.0f;
    }

    // The light sits above the window's top edge, so a lamp further down is lit from more steeply
    // above: Ly runs from -0.38 to -1.38. Dividing by n gives the direction length 1.
    const float Ly = -0.38f - clamp01 (style.lightY);
    const float n = std::sqrt (Ly * Ly + 0.04f + 0.5184f) + 1e-8f;
    const float lx = -0.2f / n, ly = Ly / n, lz = 0.72f / n;
    // Half-way vector between the light and a viewer straight in front; hx and hy mark where the
    // highlight sits on the lamp.
    const float Hlen = std::sqrt (lx * lx + ly * ly + (lz + 1.0f) * (lz + 1.0f)) + 1e-8f;
    const float hx = lx / Hlen, hy = ly / Hlen;

    const auto texel = [&] (int x, int y, int c) {
        return src.rgba[(static_cast<size_t> (y) * static_cast<size_t> (S) + static_cast<size_t> (x)) * 4 + static_cast<size_t> (c)]
               / 255.0f;
    };

    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
        {
            const float xc = j + 0.5f, yc = i + 0.5f;
            const float dx = xc - w / 2.0f, dy = yc - h / 2.0f;
            const float nx = dx / R, ny = dy / R, m = std::sqrt (dx * dx + dy * dy) / R;

            const float sx = std::min (xc / w, 1.0f) * (S - 1.0001f), sy = std::min (yc / h, 1.0f) * (S - 1.0001f);
            const int x0 = static_cast<int> (std::floor (sx)), y0 = static_cast<int> (std::floor (sy));
            const int x1 = std::min (x0 + 1, S - 1), y1 = std::min (y0 + 1, S - 1);
            const float fx = sx - x0, fy = sy - y0;
            const std::array<std::pair<int, int>, 4> at{ { { x0, y0 }, { x1, y0 }, { x0, y1 }, { x1, y1 } } };
            const std::array<float, 4> wt{ (1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy };
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t t = 0; t < 4; ++t)
            {
                // Colours are weighted by alpha as well as by distance, so transparent neighbours
                // do not darken the edge; the sum is divided by a afterwards.
                const float ta = wt[t] * texel (at[t].first, at[t].second, 3);
                a += ta;
                r += ta * texel (at[t].first, at[t].second, 0);
                g += ta * texel (at[t].first, at[t].second, 1);
                b += ta * texel (at[t].first, at[t].second, 2);
            }
            if (a > 1e-6f)
            {
                r /= a;
                g /= a;
                b /= a;
            }
            LampPixel& out_p = out[static_cast<size_t> (i) * static_cast<size_t> (w) + static_cast<size_t> (j)];
            // Nearly transparent pixels are not worth recolouring and are stored as sampled.
            if (a < 0.0001f)
            {
                out_p = { r, g, b, a };
                continue;
            }

            const float mx = std::max ({ r, g, b }), mn = std::min ({ r, g, b });
            const float sat = mx > 1e-8f ? (mx - mn) / mx : 0.0f;
            // Positive just where red exceeds both other channels; this is how the coloured part
            // of the picture is found.
            const float redness = r - std::max (g, b);
            const float lum = 0.299f * r + 0.587f * g + 0.114f * b;

            // The bright, almost colourless middle: it fades out between 0.42 and 0.64 of the
            // radius and needs a luminance above 0.68.
            const float core = clamp01 ((1 - ss ((m - 0.42f) / 0.22f)) * ss ((lum - 0.68f) / 0.22f) * clamp01 (1 - 1.25f * sat));
            // Weight of the coloured part: the larger of a mildly red band within 0.38 to 0.92 of
            // the radius and strong red at any radius.
            const float E = clamp01 (std::max (ss ((m - 0.38f) / 0.14f) * ss ((redness - 0.03f) / 0.12f) * ss ((sat - 0.07f) / 0.13f)
                                                   * (1 - ss ((m - 0.8f) / 0.12f)),
                                               ss ((redness - 0.06f) / 0.19f) * ss ((sat - 0.1f) / 0.22f)));
            // The bezel weight is reduced by E, so the metal treatment stays off the coloured
            // part.
            const float bezel = clamp01 ((1 - 0.5f * core) * ss ((m - 0.76f) / 0.08f) * (1 - E));
            const float centre = std::max (clamp01 ((1 - ss ((m - 0.48f) / 0.12f)) * (1 - E)), core);

            if (E > 0.0001f)
            {
                const float s2 = clamp01 ((mx > 1e-8f ? sat / 0.92f : 0.0f) * Ps * 1.05f);
                // Replaces hue and saturation but keeps the pixel's brightness, so the picture's
                // shading survives.
                mixToward (r, g, b, E, hsv (Hs, s2, clamp01 (mx)));
            }
            if (style.on)
            {
                if (centre > 0.0001f)
                {
                    const float spot = std::exp (((nx - hx) * (nx - hx) + (ny - hy) * (ny - hy)) / -0.055f);
                    // The value is held within 0.72 to 0.95, so the lit centre neither turns dull
                    // nor burns out to white.
                    const float v2 = std::min (std::max (0.94f - 0.16f * ss (m / 0.48f) + 0.03f * spot, 0.72f), 0.95f);
                    const float s2 = std::min (std::max ((0.62f + 0.33f * ss (m / 0.42f)) * Ps * (1 - 0.16f * spot), 0.3f), 0.92f);
                    mixToward (r, g, b, centre, hsv (Hs, s2, v2));
                }
            }
            else
            {
                if (centre > 0.0001f)
                {
                    const float J = ss ((m - 0.18f) / 0.32f);
                    const float spot = std::exp (((nx - hx) * (nx - hx) + (ny - hy) * (ny - hy)) / -0.05f);
                    mixToward (r, g, b, centre,
                               { 0.05f + 0.04f * J + 0.22f * spot, 0.048f + 0.04f * J + 0.22f * spot, 0.052f + 0.045f * J + 0.2f * spot });
                }
                if (E > 0.0001f)
                {
                    // Measured again because the mixing above has already changed r, g and b.
                    const float mx2 = std::max ({ r, g, b }), chroma2 = mx2 - std::min ({ r, g, b });
                    const float sDark = clamp01 (Ps * (mx2 > 1e-8f ? chroma2 / mx2 / 0.92f : 0.0f) * 0.9f);
                    // An unlit lamp keeps its tint at 42 percent of the brightness.
                    mixToward (r, g, b, E, hsv (Hs, sDark, clamp01 (0.42f * mx2)));
                }
                r *= 1 - 0.06f * bezel;
                g *= 1 - 0.06f * bezel;
                b *= 1 - 0.06f * bezel;
            }

            const float gl = clamp01 (style.glow);
            if (gl > 0.0001f)
            {
                const float k = gl * (style.on ? 0.07f : 0.04f);
                r += (1 - r) * k;
                g += (1 - g) * k;
                b += (1 - b) * k;
            }

            // The pictures carry a light of their own; relight them from the
            // lamp's place in the window.
            if (nx * nx + ny * ny < 0.98f)
            {
                // The lamp is treated as a half sphere; pixels near or beyond its rim skip the
                // relighting.
                const float nz = std::sqrt (std::max (1 - nx * nx - ny * ny, 0.0f));
                const float d1 = clamp01 (lx * nx + ly * ny + lz * nz);
                const float d0 = clamp01 (0.9467621f * nz - 0.18935241f * nx - 0.2603596f * ny);
                const float s1 = std::pow (clamp01 ((lx * nx + ly * ny + (lz + 1) * nz) / Hlen), 48.0f);
                const float s0 = std::pow (clamp01 ((1.9467621f * nz - 0.18935241f * nx - 0.2603596f * ny) / 1.9732015f), 48.0f);
                // Divides the fixed light d0 out and puts the new one d1 in: d1 = 1 with d0 = 0.5
                // gives about 1.23. The constant share of 0.62 keeps the ratio moderate where d0
                // is 0.
                const float ratio = (0.62f + 0.38f * d1) / (0.62f + 0.38f * d0 + 0.00001f);
                // Part of the fixed light's highlight is subtracted, so the result does not show
                // two; the bezel reflects more than the glass.
                const float spec = (0.55f * bezel + (1 - bezel) * (style.on ? 0.2f : 0.1f)) * clamp01 (s1 - 0.6f * s0);
                // Darkens surfaces turned away from the light, by at most 20 percent and most
                // strongly at the rim.
                const float shade = 1 - (0.35f + 0.65f * std::min (m, 1.0f)) * 0.2f * (1 - d1);
                r = shade * (ratio * r + spec);
                g = shade * (ratio * g + spec);
                b = shade * (ratio * b + spec);
            }
            out_p = { clamp01 (r), clamp01 (g), clamp01 (b), a };
        }
    return out;
}

// Averages four samples per pixel to smooth the lamp's edges. Below 4 pixels in either direction
// the result stays transparent.
std::vector<LampPixel> renderProceduralLamp (int w, int h, const LampStyle& style)
{
    std::vector<LampPixel> out (static_cast<size_t> (std::max (w, 0)) * static_cast<size_t> (std::max (h, 0)));
    if (w < 4 || h < 4)
        return out;
    const float fw = static_cast<float> (w), fh = static_cast<float> (h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j)
        {
            float a = 0, r = 0, g = 0, b = 0;
            // The sampler adds 0.5 itself, so these offsets lie evenly around the pixel's centre.
            for (const float oy : { -0.25f, 0.25f })
                for (const float ox : { -0.25f, 0.25f })
                {
                    const LampPixel s = proceduralLampSample (j + ox, i + oy, fw, fh, style);
                    a += s.a;
                    // Weighting by alpha keeps empty samples out of the colour: with two of four
                    // samples opaque, a is 0.5 and the colour is the mean of those two.
                    r += s.r * s.a;
                    g += s.g * s.a;
                    b += s.b * s.a;
                }
            a /= 4;
            r /= 4;
            g /= 4;
            b /= 4;
            if (a > 1e-6f)
            {
                r /= a;
                g /= a;
                b /= a;
            }
            out[static_cast<size_t> (i) * static_cast<size_t> (w) + static_cast<size_t> (j)] = { r, g, b, a };
        }
    return out;
}

// Expects at least width x height pixels, stored row by row. A size of 0 gives a cleared image one
// pixel wide or high instead of an invalid one.
juce::Image lampPixelsToImage (const std::vector<LampPixel>& pixels, int width, int height)
{
    juce::Image image (juce::Image::ARGB, std::max (width, 1), std::max (height, 1), true, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const LampPixel& p = pixels[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)];
            // The pixel colours are passed without alpha multiplied in; setPixelColour converts
            // them to the image's own format.
            data.setPixelColour (x, y, juce::Colour::fromFloatRGBA (p.r, p.g, p.b, p.a));
        }
    return image;
}

juce::Image renderLamp (int width, int height, const LampStyle& style)
{
    // The longer side decides, so that an oblong lamp does not get a picture too small for it.
    const LampBitmap picture = lampImageForSize (std::max (width, height));
    const auto pixels = (picture.rgba != nullptr && picture.size > 0) ? tintLampImage (width, height, style, picture)
                                                                      : renderProceduralLamp (width, height, style);
    return lampPixelsToImage (pixels, width, height);
}

} // namespace kvn
