#pragma once

#include "dsp/filters/LadderFilter.h"

/**
    Type 12, "Fat Ladder": the ladder of LadderFilter with a hotter drive (1 + 0.19 x drive),
    a feedback of up to 3, a solver that runs until it has converged (up to 16 steps), a guard
    that clears the four states when one is not finite, and the output raised by 1 + K so the
    pass band keeps its level as the resonance rises.
*/
class ModernLadderFilter : public LadderFilter
{
public:
    ModernLadderFilter();
};
