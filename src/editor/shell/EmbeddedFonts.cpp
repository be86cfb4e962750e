#include "editor/shell/EmbeddedFonts.h"

#include <cstddef>

namespace kvn
{

namespace embedded
{
extern const unsigned char interRegular[];
extern const std::size_t interRegularSize;
extern const unsigned char interSemiBold[];
extern const std::size_t interSemiBoldSize;
} // namespace embedded

namespace
{
juce::Typeface::Ptr makeFace (const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data, size);
}
} // namespace

juce::Typeface::Ptr interRegular()
{
    static const juce::Typeface::Ptr face = makeFace (embedded::interRegular, embedded::interRegularSize);
    return face;
}

juce::Typeface::Ptr interSemiBold()
{
    static const juce::Typeface::Ptr face = makeFace (embedded::interSemiBold, embedded::interSemiBoldSize);
    return face;
}

juce::Font uiFont (float heightPx, bool bold)
{
    // A font asking for the default face with a style name reaches the
    // look-and-feel's typeface choice; a font made from a typeface pointer
    // draws that face directly, which is what rows drawing outside the
    // look-and-feel (headless pictures, tests) need.
    const auto face = bold ? interSemiBold() : interRegular();
    if (face == nullptr)
        return juce::Font (heightPx, bold ? juce::Font::bold : juce::Font::plain);
    return juce::Font (face).withHeight (heightPx);
}

} // namespace kvn
