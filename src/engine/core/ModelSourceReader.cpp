#include "engine/core/ModelSourceReader.h"

#include "engine/core/AlignmentEngine.h"
#include "platform/ara/ARAModelObjects.h"

namespace kvn
{

ModelSourceReader openModelSourceReader (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, ara::ARAAudioSource* source)
{
    ModelSourceReader opened;
    if (source == nullptr)
        return opened;
    const juce::ScopedLock lock (engine.mainLock);
    const auto it = engine.objects.find (region);
    if (it == engine.objects.end() || it->second.audioSource != source)
        return opened;
    opened.reader = engine.openSourceReader (source);
    if (opened.reader != nullptr)
        opened.sourceSamples = source->getSampleCount();
    return opened;
}

} // namespace kvn
