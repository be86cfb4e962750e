#include "editor/rows/RowsLook.h"

namespace kvn::rowsLook
{

namespace
{
juce::Typeface::Ptr loadInter (const char* fileName)
{
    const juce::File file (juce::String ("/usr/share/fonts/opentype/inter/") + fileName);
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() == 0)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

bool night = false;
} // namespace

juce::Font font (float heightPx, bool bold)
{
    static const juce::Typeface::Ptr regular = loadInter ("Inter-Regular.otf");
    static const juce::Typeface::Ptr boldFace = loadInter ("Inter-Bold.otf");
    const auto& face = bold ? boldFace : regular;
    if (face == nullptr)
        return juce::Font (heightPx, bold ? juce::Font::bold : juce::Font::plain);
    return juce::Font (face).withHeight (heightPx);
}

bool nightTheme()
{
    return night;
}

void setNightTheme (bool isNight)
{
    night = isNight;
}

} // namespace kvn::rowsLook
