#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform_services.h"

namespace mureval {

// The error entries of the output steps; "%@" stands for the folder text.
// Kept word for word, "non-existant" included, as the logs have always read.
inline constexpr const char* kFolderCreationFailed =
    "Error when attempting to create (non-existant) downloads directory: %@";
inline constexpr const char* kImageWriteFailed =
    "Error writing image file to hard disk, directory does not exist or lacking write "
    "permission.";

// Removes the .jpg, .png and .gif files directly inside `folder`. Never
// fails, writes no entry.
void deleteOldWallpapers(PlatformServices& platform, const std::string& folder);

// True when deleteOldWallpapers removes a plain file of this name: it ends in
// ".jpg", ".png" or ".gif", compared case-sensitively.
[[nodiscard]] bool isOldWallpaperName(std::string_view name);

// Creates `folder` (0744, owned by the user) when nothing exists there. False
// after its error entry.
[[nodiscard]] bool ensureDownloadsDirectory(PlatformServices& platform, const std::string& folder);

// "gif", "tiff", "png" or "jpg" after the first byte; nullopt for any other
// byte and for empty data.
[[nodiscard]] std::optional<std::string> contentTypeForImageData(const Bytes& data);

// Writes the image atomically as folder + "/" + fileName (+ "." + extension).
// The image path, or nullopt after its error entry.
[[nodiscard]] std::optional<std::string> storeImageFile(PlatformServices& platform,
                                                        const std::string& folder,
                                                        const std::string& fileName,
                                                        bool needsExtension, const Bytes& data);

// The desktop picture's backend and the screen it paints: the last one listed,
// absent when none is.
struct DesktopTarget {
  std::unique_ptr<DesktopPictureService> service;
  std::optional<Screen> screen;
};

// Chooses the backend from the session's environment and reads its screens.
[[nodiscard]] DesktopTarget chooseDesktopTarget(PlatformServices& platform);

// chooseDesktopTarget, with the picture in `image` readied for the target
// ahead of its file's write; no screen changes and no entry is written.
[[nodiscard]] DesktopTarget prepareDesktopPicture(PlatformServices& platform,
                                                  const Bytes& image);

// Makes the file the picture of the target's screen and writes the run's
// closing entry (success or error). False on failure.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, DesktopTarget& target,
                                       const std::string& imagePath,
                                       const std::string& sourceName);

// applyDesktopPicture on a target chosen now.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                                       const std::string& sourceName);

}  // namespace mureval
