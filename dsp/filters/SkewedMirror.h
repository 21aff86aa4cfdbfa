#pragma once

#include "dsp/filters/MirrorSVF.h"

/**
    Type 17: the mirror pair crossfaded by where the cutoff sits on the mel axis: only the
    main filter sounds at the lowest cutoff, only the mirror filter at 0.49 x the rate.
    In the shelf group the second control value is the boost in dB, as for MirrorSVF.
*/
class SkewedMirror : public MirrorSVF
{
public:
    SkewedMirror();
};
