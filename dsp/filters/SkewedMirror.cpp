/*
 * Configures MirrorSVF through its two constructor arguments and adds no processing of its own.
 */
#include "dsp/filters/SkewedMirror.h"

SkewedMirror::SkewedMirror()
    : MirrorSVF (TopologyType::skewedMirror, true)
{
}
