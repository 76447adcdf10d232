// The downloads-folder check: can a run store its picture there, and what
// would its clean-up remove.
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "agent/output/output.h"
#include "util/path.h"
#include "tools/settings/doctor.h"

namespace mureval {

namespace {

// Below this, a picture of a few megabytes may not fit.
constexpr std::uint64_t kLowSpace = std::uint64_t{32} * 1000 * 1000;

// Written and removed again to learn whether a new file can be made in a folder.
constexpr const char* kProbeName = ".mureval-doctor-probe";

// Starts in lower case because the texts that use it put "or " in front and add the final full
// stop themselves.
constexpr const char* kChooseFolder =
    "choose another with mureval-settings set DownloadsDirectory PATH";

// Uses decimal units with one decimal: 1,500,000,000 bytes gives "1.5 GB" and 31,000,000 gives
// "31.0 MB". Even the largest 64-bit value fits the buffer, as "18446744073.7 GB".
std::string size(std::uint64_t bytes) {
  char text[32];
  if (bytes >= 1000ull * 1000 * 1000) {
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  }
  return text;
}

// An entry's text without its trailing ": %@", as the doctor quotes it.
std::string withoutArgument(std::string_view message) {
  // When the suffix is absent, rfind returns npos and substr keeps the whole message.
  return std::string(message.substr(0, message.rfind(": %@")));
}

// Whether a file can be written directly inside `folder`, as the image write
// does it. The probe is removed again.
bool takesNewFiles(PlatformServices& platform, const std::string& folder) {
  const std::string probe = appendingPathComponent(folder, kProbeName);
  // A real write also catches what permission bits do not show, such as a read-only mount. The
  // probe is empty, so it says little about free space, which is checked separately.
  if (!platform.writeToFileAtomically(probe, Bytes{}).ok()) return false;
  // The status is ignored: a probe that cannot be removed is harmless, an
  // empty hidden file.
  static_cast<void>(platform.removeItemAtPath(probe));
  return true;
}

// The nearest path above `folder` at which something exists: "/" or "."
// when no other does.
std::string nearestExisting(PlatformServices& platform, const std::string& folder) {
  std::filesystem::path path(folder);
  while (true) {
    const std::filesystem::path parent = path.parent_path();
    // The walk ends where parent_path stops getting shorter: the parent of "/" is "/" itself, and
    // a bare relative name has an empty parent. For "pics/new" with "pics" missing, the second
    // round finds an empty parent and returns ".".
    if (parent.empty() || parent == path) return folder.starts_with("/") ? "/" : ".";
    path = parent;
    if (platform.itemAtPath(path.string()).exists) return path.string();
  }
}

// Counts what a clean-up would remove without removing anything. The count is made whatever
// DeleteOldWallpapers says, so the user can see the effect before turning it on.
std::string cleanUpFact(PlatformServices& platform, const RunSettings& run) {
  const auto names = platform.contentsOfDirectoryAtPath(run.downloadsFolder);
  if (!names.ok()) return "its entries cannot be listed, so a clean-up would remove nothing";
  int count = 0;
  for (const std::string& name : *names) {
    const std::string entry = appendingPathComponent(run.downloadsFolder, name);
    // The name is tested first, so the file system is asked just about names that match. A folder
    // with a matching name is not counted.
    if (isOldWallpaperName(name) && !platform.itemAtPath(entry).isDirectory) ++count;
  }
  const std::string files =
      std::to_string(count) + (count == 1 ? " old wallpaper" : " old wallpapers");
  if (run.deleteOldWallpapers) {
    return "DeleteOldWallpapers is true: the next run removes " + files +
           " (.jpg, .png, .gif) before it stores its picture";
  }
  return "DeleteOldWallpapers is false: a clean-up would remove " + files + ", but none runs";
}

// Judges three states of the path: a file, an existing folder, or nothing there yet. Each branch
// sets spaceAt before it returns, because the caller looks up free space there even when the check
// is a problem.
Check folderCheck(PlatformServices& platform, const RunSettings& run, std::string& spaceAt) {
  const std::string& folder = run.downloadsFolder;
  const std::string head = "Downloads: " + folder;
  const PlatformServices::ItemState item = platform.itemAtPath(folder);
  if (item.exists && !item.isDirectory) {
    spaceAt = folder;
    return problemCheck(head + " is a file, not a folder, so runs end with an error entry when "
                               "they write the picture",
                        "Move the file away, or " + std::string(kChooseFolder) + ".");
  }
  if (item.exists) {
    spaceAt = folder;
    if (!takesNewFiles(platform, folder)) {
      return problemCheck(head + " exists, but no file can be written in it, so runs end with "
                                 "an error entry",
                          "Make the folder writable for you and check its disk, or " +
                              std::string(kChooseFolder) + ".");
    }
    // Only an existing folder has entries to clean up, so the clean-up fact is added in this
    // branch alone.
    return okCheck(head + " exists and takes new files", {cleanUpFact(platform, run)});
  }
  const std::string above = nearestExisting(platform, folder);
  // The missing folder cannot be asked for its free space, so its nearest existing ancestor stands
  // in; the new folder would be made below it.
  spaceAt = above;
  const PlatformServices::ItemState aboveItem = platform.itemAtPath(above);
  // The nearest existing path can be a file. For "/home/u/notes/pics", where "notes" is a file, no
  // folder can be made below it, so the probe is not even tried.
  if (!aboveItem.isDirectory || !takesNewFiles(platform, above)) {
    return problemCheck(head + " does not exist and cannot be created in " + above +
                            ", so runs end with \"" + withoutArgument(kFolderCreationFailed) +
                            "\"",
                        "Create the folder yourself (mkdir -p " + folder + "), or " +
                            kChooseFolder + ".");
  }
  return okCheck(head + " does not exist yet; the next run creates it in " + above);
}

}  // namespace

std::optional<std::uint64_t> freeSpaceAt(const std::string& path) {
  struct statvfs info {};
  if (statvfs(path.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes are 4,096,000 bytes. Widening before the multiplication keeps large disks from
  // overflowing a 32-bit type.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Returns one to three checks: a warning for a relative path if it applies, the folder check, and
// a warning for low space if it applies. The lookup is a parameter, so a caller can supply its own
// figures.
Checklist checkDownloadsFolder(PlatformServices& platform, const RunSettings& run,
                               const FreeSpaceLookup& freeSpace) {
  const std::string& folder = run.downloadsFolder;
  // An empty setting returns at once, since there is no path for the steps below to probe or
  // measure.
  if (folder.empty()) {
    return {problemCheck(
        "Downloads: DownloadsDirectory is empty, so no folder can be made and runs end with an "
        "error entry",
        "Go back to the default folder with mureval-settings unset DownloadsDirectory.")};
  }
  Checklist checks;
  if (!folder.starts_with("/")) {
    checks.push_back(warningCheck(
        "Downloads: \"" + folder + "\" is not an absolute path; the agent takes it as written, "
        "from the folder it starts in (\"~\" is not expanded)",
        "Store an absolute path with mureval-settings set DownloadsDirectory PATH, which "
        "expands \"~\" and relative paths."));
  }
  std::string spaceAt;
  checks.push_back(folderCheck(platform, run, spaceAt));
  // When the lookup fails, space is simply not mentioned; the folder check stands on its own.
  if (const auto bytes = freeSpace(spaceAt)) {
    // The limit itself passes: exactly 32,000,000 bytes is added as a fact, one byte less gives a
    // warning.
    if (*bytes < kLowSpace) {
      checks.push_back(warningCheck("Downloads: only " + size(*bytes) + " free on the disk of " +
                                        spaceAt + ", too little for a large picture",
                                    "Free some space on that disk, or " +
                                        std::string(kChooseFolder) + "."));
    } else {
      // The last check in the list is the folder check pushed just above, even when the relative
      // path warning precedes it. The free space goes in front of its other facts.
      checks.back().facts.insert(checks.back().facts.begin(), size(*bytes) + " free on its disk");
    }
  }
  return checks;
}

}  // namespace mureval
