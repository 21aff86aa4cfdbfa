/*
 * Covers both destruction orders, page first or guard first, without a double deletion.
 */
#include "ui/browser/ShutdownGuard.h"

ShutdownGuard::ShutdownGuard (juce::Component& p) : page (&p) { ++numLive; }

void ShutdownGuard::release()
{
    page = nullptr;

    if (! dying)
        delete this;
}

ShutdownGuard::~ShutdownGuard()
{
    // Set first, because deleting the page below re-enters release(), which would otherwise delete
    // this again.
    dying = true;
    --numLive;

    if (auto* p = page.getComponent())
    {
        page = nullptr;
        auto* top = p;

        while (auto* parent = top->getParentComponent())
            top = parent;

        delete top;
    }
}
