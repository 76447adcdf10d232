#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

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

// The desktop step's work that needs neither the stored file nor leave to
// change the screen, on a helper thread while the run downloads and stores
// the picture: once its body starts to arrive, the backend is loaded and
// chosen and its screens read; once all of it is in, the picture is readied
// for the target. Nothing on screen changes and no entry is written.
class DesktopStepAhead final : public TransferObserver {
 public:
  explicit DesktopStepAhead(PlatformServices& platform) : platform_(platform) {}
  // Hands over no picture if none was, and waits for the helper.
  ~DesktopStepAhead() override;
  DesktopStepAhead(const DesktopStepAhead&) = delete;
  DesktopStepAhead& operator=(const DesktopStepAhead&) = delete;

  // Told by the picture's download; its first body bytes start the helper.
  void transferAdvanced(std::uint64_t received, std::uint64_t expected) override;
  // The downloaded picture, which must outlive this; null when none came.
  // Starts the helper if the download did not. Called once.
  void pictureDownloaded(const Bytes* image);
  // Waits for the helper and gives its target, readied for the picture;
  // chosen now when the helper never started. Called once, after pictureDownloaded.
  [[nodiscard]] DesktopTarget target();

 private:
  void start();

  PlatformServices& platform_;
  std::promise<const Bytes*> picture_;
  bool handedOver_ = false;
  bool started_ = false;
  DesktopTarget target_;
  std::jthread helper_;  // last: joined before the rest goes
};

// Makes the file the picture of the target's screen and writes the run's
// closing entry (success or error). False on failure.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, DesktopTarget& target,
                                       const std::string& imagePath,
                                       const std::string& sourceName);

// applyDesktopPicture on a target chosen now.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                                       const std::string& sourceName);

}  // namespace mureval
