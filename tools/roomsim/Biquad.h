/*
 * Filters one sample at a time through a recursive section whose coefficients come from one design
 * routine shared by the named factories. A factory returns a section with cleared history, and the
 * caller then feeds process in sample order, since each output depends on the two samples before
 * it. Steeper slopes are made by passing one section's output to the next.
 */
#pragma once

#include "roomsim/DetMath.h"

namespace kvn::tools::roomsim
{

/** Second-order IIR section (direct form I, double state) with the usual
    cookbook designs. Cheap enough for per-hit synthesis and track processing. */
struct Biquad
{
    // The coefficients are already divided by a0, and the defaults pass the input through
    // unchanged.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value has to move on first; overwriting x1 before it is copied would lose a
        // sample of history.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    static Biquad lowPass (double hz, double q, double sampleRate) { return design (0, hz, q, 0.0, sampleRate); }
    static Biquad highPass (double hz, double q, double sampleRate) { return design (1, hz, q, 0.0, sampleRate); }
    static Biquad bandPass (double hz, double q, double sampleRate) { return design (2, hz, q, 0.0, sampleRate); }
    static Biquad peak (double hz, double q, double gainDb, double sampleRate) { return design (3, hz, q, gainDb, sampleRate); }
    static Biquad lowShelf (double hz, double gainDb, double sampleRate) { return design (4, hz, 0.7071, gainDb, sampleRate); }
    static Biquad highShelf (double hz, double gainDb, double sampleRate) { return design (5, hz, 0.7071, gainDb, sampleRate); }

private:
    static Biquad design (int type, double hz, double q, double gainDb, double sampleRate)
    {
        // Corner frequencies are held between 5 Hz and 0.45 of the rate, so a caller may ask for
        // more than the rate allows: 26208 Hz at 48 kHz becomes 21600 Hz.
        const double limit = 0.45 * sampleRate;
        if (hz > limit)
            hz = limit;
        if (hz < 5.0)
            hz = 5.0;
        double sw = 0.0, cw = 0.0;
        detSinCos (2.0 * detPi * hz / sampleRate, sw, cw);
        // q must be above zero: it divides here, and a positive alpha keeps the poles inside the
        // unit circle.
        const double alpha = sw / (2.0 * q);
        // Half the decibels, because the peak and the shelves reach a squared: 12 dB gives an a of
        // about 2 and a full gain of about 4.
        const double a = dbToGain (gainDb * 0.5);
        double nb0 = 1, nb1 = 0, nb2 = 0, na0 = 1, na1 = 0, na2 = 0;
        switch (type)
        {
            case 0:
                nb0 = (1 - cw) / 2;
                nb1 = 1 - cw;
                nb2 = (1 - cw) / 2;
                na0 = 1 + alpha;
                na1 = -2 * cw;
                na2 = 1 - alpha;
                break;
            case 1:
                nb0 = (1 + cw) / 2;
                nb1 = -(1 + cw);
                nb2 = (1 + cw) / 2;
                na0 = 1 + alpha;
                na1 = -2 * cw;
                na2 = 1 - alpha;
                break;
            case 2:
                nb0 = alpha;
                nb1 = 0;
                nb2 = -alpha;
                na0 = 1 + alpha;
                na1 = -2 * cw;
                na2 = 1 - alpha;
                break;
            case 3:
                nb0 = 1 + alpha * a;
                nb1 = -2 * cw;
                nb2 = 1 - alpha * a;
                na0 = 1 + alpha / a;
                na1 = -2 * cw;
                na2 = 1 - alpha / a;
                break;
            case 4:
            case 5:
            {
                const double s = 2.0 * detSqrt (a) * alpha;
                // One formula serves both shelves; the sign mirrors the terms that decide which
                // end is lifted.
                const double sign = type == 4 ? 1.0 : -1.0;
                nb0 = a * ((a + 1) - sign * (a - 1) * cw + s);
                nb1 = sign * 2 * a * ((a - 1) - sign * (a + 1) * cw);
                nb2 = a * ((a + 1) - sign * (a - 1) * cw - s);
                na0 = (a + 1) + sign * (a - 1) * cw + s;
                na1 = -sign * 2 * ((a - 1) + sign * (a + 1) * cw);
                na2 = (a + 1) + sign * (a - 1) * cw - s;
                break;
            }
            default:
                break;
        }
        Biquad result;
        result.b0 = nb0 / na0;
        result.b1 = nb1 / na0;
        result.b2 = nb2 / na0;
        result.a1 = na1 / na0;
        result.a2 = na2 / na0;
        return result;
    }
};

} // namespace kvn::tools::roomsim
