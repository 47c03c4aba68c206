// x-close-request NAME: asks every top-level window titled NAME to close, as a
// window manager's close button does (WM_DELETE_WINDOW). Exit status 0 when
// at least one window was asked, 1 when none was found, 2 without a display.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Compares the window's name property with the wanted name byte by byte, without converting
// encodings. A window without a name does not match. Xlib allocates the value, so it is copied and
// then freed here.
bool titled(Display* display, Window window, const std::string& name) {
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr)
        return false;
    const std::string title(reinterpret_cast<const char*>(property.value), property.nitems);
    XFree(property.value);
    return title == name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: x-close-request WINDOW-NAME\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x-close-request: cannot open the display\n");
        return 2;
    }
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    // Lists the direct children of the root window; their own children are not searched.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            // Skips windows that are gone by now, are not on screen or have another title.
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable || !titled(display, children[i], argv[1]))
                continue;
            XEvent event;
            std::memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = children[i];
            event.xclient.message_type = protocols;
            // Format 32 means the data is read as longs: the atom of the request, then the time.
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the event goes to the client that created the window.
            XSendEvent(display, children[i], False, NoEventMask, &event);
            ++asked;
        }
        if (children != nullptr)
            XFree(children);
    }
    XFlush(display);
    XCloseDisplay(display);
    // Success means that a request was sent, not that the window has closed; the caller has to
    // wait for that itself.
    return asked > 0 ? 0 : 1;
}
