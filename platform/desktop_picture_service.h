#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/file_url.h"
#include "platform/platform_error.h"

// One screen as the desktop lists it.
struct Screen {
  std::string name;  // output or monitor name where the desktop has one
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Screen&) const = default;
};

// How the picture is fitted to the screen.
struct DesktopImageOptions {
  bool allowClipping = true;  // the picture may be cut to fill the screen
  int scaling = 3;            // 3: proportionally, up or down as needed
};

// The desktop picture of the current session.
class DesktopPictureService {
 public:
  virtual ~DesktopPictureService() = default;

  // The current screens in the desktop's own order, primary first where it has one.
  [[nodiscard]] virtual std::vector<Screen> screens() = 0;

  // Makes the file the picture of `screen` (absent: the desktop's choice, or
  // an error). Returns an error value when the picture was not applied.
  [[nodiscard]] virtual std::optional<PlatformError> setDesktopImageURL(
      const FileURL& url, const std::optional<Screen>& screen,
      const DesktopImageOptions& options) = 0;
};
