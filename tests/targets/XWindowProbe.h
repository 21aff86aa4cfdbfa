#pragma once

#include <string>
#include <vector>

// Looks at the X display the tests run under (DISPLAY), without the
// framework: the windows a process shows, and the close request a window
// manager would send.
namespace xprobe
{
struct Window
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
    std::string title;
};

// Also creates the atoms of the close request, as a window manager does:
// call it before starting a program that is to be closed.
bool displayAvailable();

// Top-level windows whose _NET_WM_PID is pid.
std::vector<Window> windowsOfProcess (int pid);

// Sends WM_DELETE_WINDOW, as the close box of a window manager does.
bool requestClose (unsigned long window);

// Changes a property of the window, which makes its program read the X
// connection. Without a window manager there is little X traffic, and an
// event that Xlib has already queued while answering another request can
// wait in that queue until the next traffic wakes the program's event loop.
bool nudge (unsigned long window);
} // namespace xprobe
