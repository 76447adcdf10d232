// bench_put_image [MIT-SHM]: the upload's floor. Connects to $DISPLAY, sends
// one picture as large as the root window into a new pixmap with a single
// XPutImage (with "shm", through a MIT-SHM segment), waits until the server
// has it, and prints the milliseconds from the connect to that answer.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mureval {

int runProgram(int argc, char** argv) {
  const bool shm = argc == 2 && std::strcmp(argv[1], "shm") == 0;
  const auto started = std::chrono::steady_clock::now();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const unsigned width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  const int depth = DefaultDepth(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const Pixmap pixmap = XCreatePixmap(display, root, width, height, depth);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  if (shm) {
    XShmSegmentInfo info{};
    XImage* image =
        XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &info, width, height);
    if (image == nullptr) return 1;
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                        IPC_CREAT | 0600);
    if (info.shmid < 0) return 1;
    info.shmaddr = image->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    std::memset(image->data, 0x5A, static_cast<size_t>(image->bytes_per_line) * height);
    XShmAttach(display, &info);
    XShmPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height, False);
    XSync(display, False);
    shmdt(info.shmaddr);
    shmctl(info.shmid, IPC_RMID, nullptr);
  } else {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x5A5A5A);
    XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, height, 32,
                                 static_cast<int>(width * 4));
    if (image == nullptr) return 1;
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    XSync(display, False);
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
  XFreePixmap(display, pixmap);
  XCloseDisplay(display);
  std::printf("%.3f\n", took.count());
  return 0;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
