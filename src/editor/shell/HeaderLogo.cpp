/*
 * Draws the header logo and its ripple, a one-pixel sideways wave that runs up through each
 * letter. findGlyphRuns splits the picture into letters at its empty columns, rippleShift gives
 * the offset of one row, and rippledLogo copies the pixels row by row with that offset.
 * drawHeaderLogo scales the result into logoBounds, or writes the name as text when there is no
 * valid picture.
 */
#include "editor/shell/HeaderLogo.h"

#include "editor/shell/EmbeddedFonts.h"
#include "editor/shell/ThemePictures.h"

#include <cmath>

namespace kvn
{

namespace
{
bool visible (const juce::Image::BitmapData& pixels, juce::Image::PixelFormat format, int x, int y)
{
    // RGB has no alpha, so every pixel counts and the whole picture becomes a single run.
    if (format == juce::Image::RGB)
        return true;
    const auto* p = pixels.getPixelPointer (x, y);
    // A one-channel picture holds only its alpha; ARGB keeps alpha in the top byte.
    const int alpha = format == juce::Image::SingleChannel ? p[0] : pixels.getPixelColour (x, y).getAlpha();
    // Alpha of 16 or less counts as empty, so faint edge pixels don't join neighbouring letters.
    return alpha >= 17;
}
} // namespace

std::vector<GlyphRun> findGlyphRuns (const juce::Image& picture)
{
    std::vector<GlyphRun> runs;
    if (!picture.isValid())
        return runs;
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    const auto format = picture.getFormat();
    const int w = picture.getWidth(), h = picture.getHeight();
    // top starts at h and bottom at 0, so a column without visible pixels keeps bottom 0, which
    // marks a gap below. bottom is one past the last visible row.
    std::vector<int> top ((size_t) w, h), bottom ((size_t) w, 0);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            if (visible (pixels, format, x, y))
            {
                top[(size_t) x] = std::min (top[(size_t) x], y);
                bottom[(size_t) x] = y + 1;
            }
    for (int x = 0; x < w;)
    {
        if (bottom[(size_t) x] == 0)
        {
            ++x;
            continue;
        }
        GlyphRun run{ x, x, h, 0 };
        for (; x < w && bottom[(size_t) x] > 0; ++x)
        {
            run.top = std::min (run.top, top[(size_t) x]);
            run.bottom = std::max (run.bottom, bottom[(size_t) x]);
        }
        // x1 is exclusive: visible columns 3 to 5 give x0 = 3 and x1 = 6.
        run.x1 = x;
        if (run.top < run.bottom)
            runs.push_back (run);
    }
    return runs;
}

// Offset in pixels for a row at height t (0 top, 1 bottom) while a falls from 1 to 0. The wave
// fills a band 0.34 high that ends at p and so moves from bottom to top. With a = 0.5 the band
// runs from 0.33 to 0.67: t = 0.415 gives sine 1 and shift 1, t = 0.5 gives 0, t = 0.585 gives -1.
int rippleShift (float t, float a)
{
    const float p = 1.34f * a, q = p - 0.34f;
    if (t < q || t >= p)
        return 0;
    const double s = std::sin (2.0 * juce::MathConstants<double>::pi * (double) (t - q) / 0.34);
    return s >= 0.5 ? 1 : (s <= -0.5 ? -1 : 0);
}

juce::Image rippledLogo (const juce::Image& picture, float logoAnimation)
{
    const int w = picture.getWidth(), h = picture.getHeight();
    // At least 1 by 1 and cleared, so an invalid picture still yields a valid transparent image.
    juce::Image copy (juce::Image::ARGB, std::max (w, 1), std::max (h, 1), true, juce::SoftwareImageType());
    if (!picture.isValid())
        return copy;
    const float a = 1.0f - std::min (1.0f, logoAnimation);
    // At both ends of the animation, and for values outside 0 to 1, nothing is shifted.
    const bool still = a <= 0.0f || a >= 1.0f;
    const auto source = picture.getFormat() == juce::Image::ARGB ? picture : picture.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (copy, juce::Image::BitmapData::writeOnly);
    for (const auto& run : findGlyphRuns (picture))
    {
        // Dividing by the height less one puts the last row at t = 1: 41 rows give m = 40. The
        // floor of 1 avoids dividing by zero for a run one row high.
        const int m = run.bottom - run.top - 1 >= 2 ? run.bottom - run.top - 1 : 1;
        for (int r = run.top; r < run.bottom; ++r)
        {
            const int shift = still ? 0 : rippleShift ((float) (r - run.top) / (float) m, a);
            for (int x = run.x0; x < run.x1; ++x)
            {
                // Premultiplied pixels are copied as they are, so an unshifted frame is exact.
                const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, r));
                // Skipping transparent pixels keeps them from erasing a neighbour's shifted pixel,
                // and the range test stops writes beyond the row's ends.
                if (pixel->getAlpha() == 0 || x + shift < 0 || x + shift >= w)
                    continue;
                *reinterpret_cast<juce::PixelARGB*> (to.getPixelPointer (x + shift, r)) = *pixel;
            }
        }
    }
    return copy;
}

juce::Image logoImage()
{
    // Decoded on the first call only; a failed decode is kept too, as an invalid image.
    static const juce::Image image = []
    {
        const auto bytes = logoPicture();
        auto decoded = juce::ImageCache::getFromMemory (bytes.data, (int) bytes.size);
        if (!decoded.isValid())
            return juce::Image();
        // A software copy, so that every frame of the ripple reads its pixels directly.
        return decoded.convertedToFormat (juce::Image::ARGB).createCopy();
    }();
    return image;
}

juce::Rectangle<float> logoBounds (int pictureWidth, int pictureHeight)
{
    // A 200 by 50 picture is drawn 164 by 41, with its corner at (24, 12).
    return { 24.0f, 12.0f, 0.82f * (float) pictureWidth, 0.82f * (float) pictureHeight };
}

void drawHeaderLogo (juce::Graphics& g, float logoAnimation, const juce::Image& picture)
{
    if (!picture.isValid())
    {
        // The substitute: the name itself in the bold face, with a shadow.
        const auto font = uiFont (44.16f, true);
        const auto box = logoBounds();
        // Only ever narrows the text, leaving 2 px for the shadow: in a box 164 wide, text 180
        // wide is scaled by 162 / 180 = 0.9.
        const float fit = std::min (1.0f, (box.getWidth() - 2.0f) / std::max (1.0f, font.getStringWidthFloat ("Korvane")));
        g.setFont (font.withHorizontalScale (fit));
        g.setColour (juce::Colour (0x80000000));
        g.drawSingleLineText ("Korvane", 25, 53);
        g.setColour (juce::Colours::white);
        g.drawSingleLineText ("Korvane", 24, 52);
        return;
    }
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const auto box = logoBounds (picture.getWidth(), picture.getHeight());
    // The conditional yields a temporary juce::Image, which the const reference keeps alive until
    // the draw; copying an Image shares its pixels.
    const auto& drawn = logoAnimation <= 0.001f ? picture : rippledLogo (picture, logoAnimation);
    g.drawImage (drawn, box, juce::RectanglePlacement::stretchToFit);
}

} // namespace kvn
