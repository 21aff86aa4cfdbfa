#include <gtest/gtest.h>

#include <dlfcn.h>

// The test program is not a standalone JUCE application, so JUCE leaves
// Xlib's default error handler in place, and that one ends the process on
// any X error. On a bare X server (xvfb-run, no window manager) JUCE 7.0.5
// sets a property named by an atom that was never interned ("WM_PROTOCOLS")
// whenever a window reaches the desktop: the resulting BadAtom would end the
// whole test run. Like JUCE does for standalone programs, ignore X errors.
namespace
{
using XErrorHandlerFn = int (*) (void* display, void* event);
using XSetErrorHandlerFn = XErrorHandlerFn (*) (XErrorHandlerFn);

int ignoreXError (void*, void*)
{
    return 0;
}

class XErrorHandlerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The framework opens the same library later and keeps this handler.
        // The handle stays open so the library is never unloaded in between.
        if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto set = reinterpret_cast<XSetErrorHandlerFn> (dlsym (lib, "XSetErrorHandler")))
                set (ignoreXError);
    }
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new XErrorHandlerEnvironment());
} // namespace
