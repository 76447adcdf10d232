#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"

namespace mureval {

// What the XFCE backend reads from the X server.
struct XfceLayout {
  // The RandR 1.5 monitors that show a connected output, in the shared
  // order (orderScreens), each named after its first output as XFCE names
  // them.
  std::vector<Screen> monitors;
  int workspaceCount = 1;  // _NET_NUMBER_OF_DESKTOPS of the root window
};

// Reads the layout of the display `displayName`; nullopt when the server
// cannot be reached or the connection broke.
[[nodiscard]] std::optional<XfceLayout> readXfceLayout(const std::string& displayName);

// The xfconf folders (in channel xfce4-desktop) that hold the picture of
// `output` in each workspace to set: only `singleWorkspace` when it is given,
// otherwise workspaces 0 to `workspaceCount`-1.
[[nodiscard]] std::vector<std::string> backdropFolders(const std::string& output,
                                                       int workspaceCount,
                                                       std::optional<int> singleWorkspace);

}  // namespace mureval
