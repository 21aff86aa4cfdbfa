#pragma once

#include "dsp/filters/MirrorSVF.h"

/**
    Type 17: the mirror pair crossfaded by where the cutoff sits on the mel axis: only the
    main filter sounds at the lowest cutoff, only the mirror filter at 0.49 x the rate.
    In the shelf group the second control value is read as 0.1..10 and mapped onto -24..+24 dB.
*/
class SkewedMirror : public MirrorSVF
{
public:
    SkewedMirror();
};
