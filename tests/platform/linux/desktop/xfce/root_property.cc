/*
 * Writes one number to a root window property over a connection opened and closed within the call.
 */
#include "tests/platform/linux/desktop/xfce/root_property.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mureval {

bool setRootCardinal(const std::string& display, const char* property, unsigned long value) {
  Display* connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  const Atom atom = XInternAtom(connection, property, False);
  // Format 32 data goes to Xlib as longs, even where a long has 64 bits.
  XChangeProperty(connection, DefaultRootWindow(connection), atom, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
  XSync(connection, False);
  XCloseDisplay(connection);
  return true;
}

}  // namespace mureval
