/*
 * Puts object pointers into song order and thins a delay curve to a number of points that can be
 * drawn.
 */
#include "engine/grouping/ObjectOrder.h"

#include <algorithm>
#include <cstring>

namespace kvn
{
namespace
{
template <typename Pointer>
void sortStartThenKey (std::vector<Pointer>& objects)
{
    std::sort (objects.begin(), objects.end(),
               [] (Pointer a, Pointer b)
               {
                   if (a->position != b->position)
                       return a->position < b->position;
                   // Comparing bytes keeps the order independent of the locale. Objects with equal
                   // position and equal key remain in no fixed order, since std::sort is not
                   // stable.
                   return std::strcmp (a->sourceId.toRawUTF8(), b->sourceId.toRawUTF8()) < 0;
               });
}
} // namespace

void sortByStart (std::vector<SourceRecord*>& objects)
{
    std::sort (objects.begin(), objects.end(), [] (const SourceRecord* a, const SourceRecord* b) { return a->position < b->position; });
}

void sortByStartThenName (std::vector<SourceRecord*>& objects)
{
    sortStartThenKey (objects);
}

void sortByStartThenName (std::vector<const SourceRecord*>& objects)
{
    sortStartThenKey (objects);
}

void delayCurvePlotPoints (const DelayCurve& curve, double sampleRate, double staticDelay, std::vector<float>& times,
                           std::vector<float>& delays)
{
    times.clear();
    delays.clear();
    // Written as a negation so that a NaN rate is refused too.
    if (!(sampleRate > 0.0))
        return;

    const size_t n = curve.size();
    if (n == 0)
        return;

    constexpr size_t maxPoints = 4096;
    // Rounded up to stay within the limit: 10001 knots give a stride of 3 and 3334 points, ending
    // at knot 9999, so knot 10000 is appended below.
    const size_t stride = n <= maxPoints ? 1 : (n + maxPoints - 1) / maxPoints;

    auto append = [&] (size_t k)
    {
        times.push_back ((float) (curve.times[k] / sampleRate));
        delays.push_back ((float) (curve.delays[k] - staticDelay));
    };

    size_t last = 0;
    for (size_t k = 0; k < n; k += stride)
    {
        append (k);
        last = k;
    }

    // The curve's end is always drawn, once.
    if (n > maxPoints && last != n - 1)
        append (n - 1);
}

} // namespace kvn
