#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// The image path: folder + "/" + fileName, and "." + the extension sniffed
// from `data` when `needsExtension` and the first byte names one.
[[nodiscard]] std::string imagePathFor(const std::string& folder, const std::string& fileName,
                                       bool needsExtension, const Bytes& data);

// Writes `data` for `path` unseen (or takes `early`, that write made
// already), runs `beforeLink` (the old wallpapers' clean-up; may be empty),
// then puts the file in place, so that a write that fails leaves the old
// files. When the write fails for lack of space, `beforeLink` runs first and
// the write is tried once more. False after the error entry.
[[nodiscard]] bool storeImageFile(PlatformServices& platform, const std::string& path,
                                  const Bytes& data, const std::function<void()>& beforeLink,
                                  std::optional<StagedWrite> early);

// Writes the image atomically at imagePathFor(folder, fileName, needsExtension, data).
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

// The picture readied for the target, to be shown once its file is stored.
struct PreparedPicture {
  DesktopTarget target;  // owns what `pending` uses
  // An error when the downloaded bytes are no picture the desktop can show.
  Result<std::unique_ptr<PendingPicture>> pending = Status::Error("not prepared");
};

// The desktop step's work that needs neither the stored file nor leave to
// change the screen, on a helper thread while the run downloads the picture:
// once its body starts to arrive, the backend is loaded and chosen and its
// screens read; once all of it is in, the picture is readied (decoded or
// checked) for the target. Nothing on screen changes and no entry is written.
class DesktopStepAhead final : public TransferObserver {
 public:
  explicit DesktopStepAhead(PlatformServices& platform);
  // Without a picture handed over, a helper still at work is dropped, not
  // waited for: it readies nothing more and ends by itself.
  ~DesktopStepAhead() override;
  DesktopStepAhead(const DesktopStepAhead&) = delete;
  DesktopStepAhead& operator=(const DesktopStepAhead&) = delete;

  // Told by the picture's download; its first body bytes start the helper.
  void transferAdvanced(std::uint64_t received, std::uint64_t expected) override;
  // Hands the helper the downloaded picture to ready, which must outlive the
  // call to prepared(), starting the helper if the download did not. Called once.
  void pictureDownloaded(const Bytes& image);
  // Waits for the helper to ready the picture. Called once, after pictureDownloaded.
  [[nodiscard]] PreparedPicture prepared();

 private:
  struct Shared;
  void start();

  PlatformServices& platform_;
  std::shared_ptr<Shared> shared_;  // with the helper, which may outlive this
  std::thread helper_;
};

// Shows the prepared picture from its file and writes the run's closing entry
// (success or error). False on failure.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, PendingPicture& pending,
                                       const std::string& imagePath,
                                       const std::string& sourceName);

// The desktop step's error entry for the picture at `imagePath`.
void logDesktopPictureFailed(PlatformServices& platform, const std::string& imagePath,
                             const std::string& sourceName);

// applyDesktopPicture on a target chosen now, for the file as it stands.
[[nodiscard]] bool applyDesktopPicture(PlatformServices& platform, const std::string& imagePath,
                                       const std::string& sourceName);

}  // namespace mureval
