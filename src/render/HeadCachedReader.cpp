#include "render/HeadCachedReader.h"

#include <algorithm>

namespace kvn
{

HeadCachedReader::HeadCachedReader (std::unique_ptr<juce::BufferingAudioReader> b)
    : juce::AudioFormatReader (nullptr, "kvn head cache")
    , buffering (std::move (b))
{
    sampleRate = buffering->sampleRate;
    lengthInSamples = buffering->lengthInSamples;
    numChannels = buffering->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    for (int c = 0; c < 8; ++c)
        nudgePointers[c] = nudgeScratch[c];
}

HeadCachedReader::~HeadCachedReader()
{
    spans.store (nullptr);
    replaced.clear();
    buffering.reset();
}

void HeadCachedReader::setReadTimeout (int milliseconds) noexcept
{
    readTimeoutMs = milliseconds;
    buffering->setReadTimeout (milliseconds);
}

bool HeadCachedReader::holds (std::int64_t start, std::int64_t length) const
{
    const auto list = spans.load();
    if (list == nullptr)
        return false;
    for (const auto& s : *list)
        if (s.start <= start && s.start + s.length >= start + length)
            return true;
    return false;
}

int HeadCachedReader::getNumSpans() const
{
    const auto list = spans.load();
    return list != nullptr ? (int) list->size() : 0;
}

void HeadCachedReader::addHeadSpan (HeadSpan span)
{
    const auto old = spans.load();
    auto next = std::make_shared<SpanList>();
    if (old != nullptr)
        for (const auto& q : *old)
            if (!(span.start <= q.start && q.start + q.length <= span.start + span.length))
                next->push_back (q);
    if ((int) next->size() > maxSpans - 1)
        next->erase (next->begin());
    next->push_back (std::move (span));
    spans.store (std::shared_ptr<const SpanList> (std::move (next)));

    // The audio thread may still hold the old list: keep it here until it
    // lets go, so it is never freed there.
    if (old != nullptr)
        replaced.push_back (old);
    replaced.erase (std::remove_if (replaced.begin(), replaced.end(), [] (const auto& l) { return l.use_count() == 1; }), replaced.end());
}

bool HeadCachedReader::readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n)
{
    const auto list = spans.load();
    if (list != nullptr && n > 0)
        for (const auto& s : *list)
        {
            if (s.channels.empty() || !(s.start <= start && start < s.start + s.length))
                continue;
            const auto k = (int) std::min<juce::int64> (s.start + s.length - start, n);
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                {
                    const auto& from = s.channels[(size_t) std::min (c, (int) s.channels.size() - 1)];
                    std::copy_n (from.data() + (start - s.start), k, reinterpret_cast<float*> (dest[c]) + offset);
                }
            ++hits;

            // Turn the buffering reader's read-ahead to this position without waiting.
            buffering->setReadTimeout (0);
            buffering->read (nudgePointers, std::min ((int) buffering->numChannels, 8), start, 16);
            buffering->setReadTimeout (readTimeoutMs);

            if (k < n)
                return buffering->readSamples (dest, numDest, offset + k, start + k, n - k);
            return true;
        }
    return buffering->readSamples (dest, numDest, offset, start, n);
}

} // namespace kvn
