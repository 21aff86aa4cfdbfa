/*
 * Supplies the character settings with which the inherited ladder code runs.
 */
#include "dsp/filters/ModernLadderFilter.h"

ModernLadderFilter::ModernLadderFilter()
    : LadderFilter (Character { TopologyType::modernLadder, 0.19, 3.0, 16, true, true, true, 1.0 / 2147483647.0 })
{
}
