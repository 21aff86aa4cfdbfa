/*
 * Looks up a process's windows through Xlib and sends messages to them from outside that process.
 * Apart from the connection that displayAvailable keeps, each public function opens its own
 * connection and closes it on return, so nothing but window ids passes between calls; ids are
 * valid across connections to the same server. windowsOfProcess filters the children of the root
 * window by process id, and the ids it returns are what requestClose and nudge take.
 */
#include "tests/targets/XWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xprobe
{
namespace
{
// Owns a display connection for one scope. display is null when the server can't be reached, so
// users test it before any Xlib call.
struct Connection
{
    Connection() : display (XOpenDisplay (nullptr)) {}
    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
};

long windowPid (Display* display, ::Window window)
{
    // True means the atom is only looked up, not created. None then shows that no client has used
    // this property yet, so no window can carry a pid.
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);

    if (pidAtom == None)
        return -1;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;

    // The length counts 32-bit units, so one value is asked for. Xlib returns format 32 data as an
    // array of long, 8 bytes each on 64-bit Linux, which is why it is read as unsigned long.
    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && count == 1 && format == 32)
        pid = (long) *reinterpret_cast<unsigned long*> (data);

    // Xlib may allocate data even when the type or count did not match, so it is freed whatever
    // the test above decided.
    if (data != nullptr)
        XFree (data);

    return pid;
}

std::string windowTitle (Display* display, ::Window window)
{
    // WM_NAME of any encoding (the framework writes UTF8_STRING).
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string title;

    // 1024 units of 32 bits are at most 4096 bytes of title; the rest of a longer one is left out.
    // With format 8, count is the number of bytes.
    if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 8)
        title.assign (reinterpret_cast<const char*> (data), count);

    if (data != nullptr)
        XFree (data);

    return title;
}
} // namespace

bool displayAvailable()
{
    // A window manager creates these atoms; a bare X server has none until
    // someone does, and a program only accepts close requests whose atoms
    // existed when it started. The connection stays open for the whole run:
    // an X server that loses its last client resets and forgets its atoms.
    static Display* const keeper = []
    {
        // Runs once. A failed attempt is remembered too, so later calls keep returning false.
        auto* display = XOpenDisplay (nullptr);

        if (display != nullptr)
        {
            XInternAtom (display, "WM_PROTOCOLS", False);
            XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }

        return display;
    }();

    return keeper != nullptr;
}

std::vector<Window> windowsOfProcess (int pid)
{
    std::vector<Window> result;
    Connection connection;

    if (connection.display == nullptr)
        return result;

    auto* display = connection.display;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;

    // Only direct children of the root are listed, which is where top-level windows sit while no
    // window manager has put them into frames.
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return result;

    for (unsigned int i = 0; i < count; ++i)
    {
        if (windowPid (display, children[i]) != pid)
            continue;

        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, children[i], &attributes) == 0)
            continue;

        Window w;
        w.id = children[i];
        w.x = attributes.x;
        w.y = attributes.y;
        w.width = attributes.width;
        w.height = attributes.height;
        // Unmapped windows stay in the result with viewable false.
        w.viewable = attributes.map_state == IsViewable;
        w.title = windowTitle (display, children[i]);
        result.push_back (w);
    }

    if (children != nullptr)
        XFree (children);

    return result;
}

bool requestClose (unsigned long window)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (::Window) window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // With an empty event mask the server delivers the event to the client that created the
    // window. A true result means the event was sent, not that the program closed.
    const bool sent = XSendEvent (display, (::Window) window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    return sent;
}

bool nudge (unsigned long window)
{
    Connection connection;

    if (connection.display == nullptr)
        return false;

    auto* display = connection.display;
    const Atom atom = XInternAtom (display, "PIXELGRIND_TEST_NUDGE", False);
    const unsigned char value = 1;
    // Writing the same value again still produces a property event, so repeated nudges work.
    XChangeProperty (display, (::Window) window, atom, XA_INTEGER, 8, PropModeReplace, &value, 1);
    XSync (display, False);
    return true;
}
} // namespace xprobe
