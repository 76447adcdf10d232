/*
 * Models a small file system in two containers, a set of folder paths and a map from file path to
 * contents, and answers platform calls from them and from public fields that a test sets. Paths
 * are normalized before they are looked up, so the stored keys have one spelling, while errors and
 * logs repeat the path as passed. Staged files and desktop services hold a reference back to the
 * platform object, which must therefore outlive them. A staged write adds to a shared byte count
 * on creation and gives it back on commit or destruction, and that count weighs on later writes.
 */
#include "platform/fake/fake_platform_services.h"

#include <algorithm>

namespace mureval {

namespace {

// A path as the file system resolves it: runs of "/" count as one and a
// trailing "/" is dropped ("/pics//a.jpg" and "/pics/" name what "/pics/a.jpg"
// and "/pics" name). Relative paths stay relative to ".", the working folder.
std::string normalized(const std::string& path) {
  std::string out;
  for (const char c : path) {
    // Compares with the last character kept, not the last one read, so "a///b" shrinks to "a/b" in
    // one pass.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  // The size test keeps the root: "//" has become "/" by now and must not turn into an empty path.
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// The folder part of a normalized path: everything before its last "/" ("/"
// for "/a", "." for a bare name).
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The last component of a normalized path.
std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Keeps no state of its own: calls are logged in the platform and answered from its fields, so a
// test can still inspect them after the service is gone.
class FakeDesktop final : public DesktopPictureService {
 public:
  explicit FakeDesktop(FakePlatformServices& platform) : platform_(platform) {}
  std::vector<Screen> screens() override { return platform_.screenList; }
  Status setDesktopImageURL(const FileURL& url, const std::optional<Screen>& screen,
                            const DesktopImageOptions& options) override {
    platform_.desktopCalls.push_back({url, screen, options});
    return platform_.desktopStatus;
  }
  Result<std::unique_ptr<PendingPicture>> prepare(const Bytes& data,
                                                  const std::optional<Screen>& screen,
                                                  const DesktopImageOptions& options) override {
    // Logged before the outcome is decided, so a refused preparation is recorded too.
    platform_.desktopPreparations.push_back({data, screen});
    if (!platform_.desktopPreparation.ok()) return platform_.desktopPreparation;
    // The inherited version returns a pending picture that refers to this object and whose show()
    // calls setDesktopImageURL, so a later show lands in desktopCalls. This service must live
    // until then.
    return DesktopPictureService::prepare(data, screen, options);
  }

 private:
  FakePlatformServices& platform_;
};

}  // namespace

// A staged write of the fake: its bytes count against the capacity until it
// is committed or dropped.
class FakeStagedFile final : public StagedFile {
 public:
  FakeStagedFile(FakePlatformServices& platform, std::string path, Bytes bytes)
      : platform_(platform), path_(std::move(path)), bytes_(std::move(bytes)) {
    platform_.stagedBytes_ += bytes_.size();
  }
  FakeStagedFile(const FakeStagedFile&) = delete;
  FakeStagedFile& operator=(const FakeStagedFile&) = delete;
  ~FakeStagedFile() override { release(); }
  Status commit() override {
    // Must come before the move: release() subtracts bytes_.size(), which is no longer dependable
    // once the bytes have been moved out. It also keeps the bytes from being counted twice, as
    // staged and as a file.
    release();
    return platform_.commitStaged(path_, std::move(bytes_));
  }

 private:
  void release() {
    // held_ makes a second call subtract nothing, as when the destructor runs after commit().
    platform_.stagedBytes_ -= held_ ? bytes_.size() : 0;
    held_ = false;
  }
  FakePlatformServices& platform_;
  std::string path_;  // as passed
  Bytes bytes_;
  bool held_ = true;
};

FakePlatformServices::FakePlatformServices() {
  // These two are their own parents under parentOf, so the upward walk in createDirectoryAtPath
  // ends only because they are present from the start.
  folders_.insert("/");
  folders_.insert(".");  // the working folder, for relative paths
}

// Expects `path` already normalized. The listed entries are normalized here, so a test may write
// "/pics/" in a switch and still match "/pics"; a plain set lookup would miss it.
bool FakePlatformServices::isListed(const std::set<std::string>& paths, const std::string& path) {
  for (const auto& listed : paths) {
    if (normalized(listed) == path) return true;
  }
  return false;
}

void FakePlatformServices::addFolder(const std::string& path) {
  // Stops at the first known folder, since folders are added together with those above them. For
  // "/a/b" in a new model it inserts "/a/b", then "/a", and stops at "/".
  for (std::string p = normalized(path); !p.empty() && !folders_.count(p); p = parentOf(p)) {
    folders_.insert(p);
  }
}

// Set-up bypasses the failure switches and the capacity, so a test can place files where the code
// under test could not write, or start out over capacity.
void FakePlatformServices::addFile(const std::string& path, const Bytes& bytes) {
  const std::string p = normalized(path);
  addFolder(parentOf(p));
  files_[p] = bytes;
}

std::optional<Bytes> FakePlatformServices::fileBytes(const std::string& path) const {
  const auto it = files_.find(normalized(path));
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

bool FakePlatformServices::folderExists(const std::string& path) const {
  return folders_.count(normalized(path)) > 0;
}

std::vector<std::string> FakePlatformServices::filePaths() const {
  std::vector<std::string> paths;
  for (const auto& [path, bytes] : files_) paths.push_back(path);
  return paths;
}

// Takes a normalized folder. Only that folder itself is looked up in the switch; an unwritable
// folder further up does not count.
bool FakePlatformServices::canCreateIn(const std::string& folder) const {
  return folders_.count(folder) && !isListed(unwritableFolders, folder) && !diskFull;
}

std::optional<PropertyValue> FakePlatformServices::copyPreferenceValue(const std::string& key) {
  preferenceReads.push_back(key);
  const auto it = preferences.find(key);
  if (it == preferences.end()) return std::nullopt;
  return it->second;
}

Status FakePlatformServices::setPreferenceValue(const std::string& key,
                                                const std::optional<PropertyValue>& value) {
  preferenceWrites.push_back(key);
  if (value) {
    preferences[key] = *value;
  } else {
    // An absent value deletes the key, so a later read finds nothing.
    preferences.erase(key);
  }
  return Status::Ok();
}

Status FakePlatformServices::appendToFile(const std::string& rawPath, std::string_view bytes) {
  const std::string path = normalized(rawPath);
  if (path.empty() || folders_.count(path)) return Status::Error("not a file: " + rawPath);
  const auto it = files_.find(path);
  // The folder matters only when the file is new: an existing file in an unwritable folder can
  // still be appended to.
  if (it == files_.end() && !canCreateIn(parentOf(path))) {
    return Status::Error("cannot create " + rawPath);
  }
  if (diskFull || isListed(failingWrites, path)) return Status::Error("cannot write " + rawPath);
  // Creates an empty entry when there is none, which is why the checks come first. capacityBytes
  // is not consulted for appends, though the added bytes count against later writes.
  Bytes& file = files_[path];
  file.insert(file.end(), bytes.begin(), bytes.end());
  return Status::Ok();
}

std::optional<std::string> FakePlatformServices::environmentValue(const std::string& name) {
  const auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> FakePlatformServices::searchPathForDirectories(SearchPathDirectory kind) {
  return kind == SearchPathDirectory::kStateFolder ? stateFolders : picturesFolders;
}

bool FakePlatformServices::fileExistsAtPath(const std::string& rawPath) {
  const std::string path = normalized(rawPath);
  return folders_.count(path) || files_.count(path);
}

PlatformServices::ItemState FakePlatformServices::itemAtPath(const std::string& rawPath) {
  const std::string path = normalized(rawPath);
  return {folders_.count(path) || files_.count(path), folders_.count(path) > 0};
}

Result<std::vector<std::string>> FakePlatformServices::contentsOfDirectoryAtPath(
    const std::string& rawDir) {
  listedFolders.push_back(rawDir);
  const std::string dir = normalized(rawDir);
  if (!folders_.count(dir) || isListed(unreadableFolders, dir)) {
    return Status::Error("cannot list " + rawDir);
  }
  std::vector<std::string> names;
  const auto collect = [&](const std::string& path) {
    // The first test keeps "/" and "." out of their own listings, as each is its own parent. Only
    // direct children match, by name without the folder; folders come before files.
    if (path != dir && parentOf(path) == dir) names.push_back(nameOf(path));
  };
  for (const auto& folder : folders_) collect(folder);
  for (const auto& [path, bytes] : files_) collect(path);
  return names;
}

Status FakePlatformServices::removeItemAtPath(const std::string& rawPath) {
  removedPaths.push_back(rawPath);
  const std::string path = normalized(rawPath);
  if (isListed(undeletablePaths, path)) return Status::Error("cannot remove " + rawPath);
  if (folders_.count(path)) return Status::Error("is a folder: " + rawPath);
  // Erasing the entry also frees its room, because hasRoomFor adds up the files anew each time.
  if (!files_.erase(path)) return Status::Error("nothing at " + rawPath);
  return Status::Ok();
}

Status FakePlatformServices::createDirectoryAtPath(const std::string& rawPath,
                                                   const FolderAttributes& attributes) {
  const std::string path = normalized(rawPath);
  if (path.empty()) return Status::Error("empty path");
  if (files_.count(path)) return Status::Error("a file is in the way");
  if (folders_.count(path)) return Status::Ok();
  std::vector<std::string> missing;
  std::string p = path;
  // Collects the missing folders from the deepest up, leaving p at the nearest existing one. With
  // "/a" present, "/a/b/c" gives "/a/b/c", "/a/b" and p = "/a".
  for (; !folders_.count(p); p = parentOf(p)) {
    if (files_.count(p)) return Status::Error("a file is in the way");
    missing.push_back(p);
  }
  // Nothing has been inserted yet, so a refusal leaves the model unchanged with no half-made
  // chain.
  if (!canCreateIn(p)) return Status::Error("not writable");
  // Reversed so that parents are made and logged before their children, here "/a/b" and then
  // "/a/b/c".
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    folders_.insert(*it);
    createdFolders.push_back({*it, attributes});
  }
  return Status::Ok();
}

Status FakePlatformServices::writeToFileAtomically(const std::string& rawPath,
                                                   const Bytes& bytes) {
  writtenPaths.push_back(rawPath);
  const std::string path = normalized(rawPath);
  // A file about to be replaced still counts as used: with a capacity of 100, rewriting a 60-byte
  // file with 60 new bytes needs 120 and fails.
  if (path.empty() || folders_.count(path) || isListed(failingWrites, path) ||
      !canCreateIn(parentOf(path)) || !hasRoomFor(bytes.size())) {
    return Status::Error("cannot write " + rawPath);
  }
  files_[path] = bytes;
  return Status::Ok();
}

bool FakePlatformServices::hasRoomFor(std::size_t size) const {
  if (!capacityBytes) return true;
  std::size_t used = stagedBytes_;
  for (const auto& [path, bytes] : files_) used += bytes.size();
  // Filling the capacity exactly is allowed. With 100 in total, 60 in files and 30 staged, 10 more
  // bytes fit and 11 do not.
  return used + size <= *capacityBytes;
}

StagedWrite FakePlatformServices::stageFileWrite(const std::string& rawPath, const Bytes& bytes) {
  writtenPaths.push_back(rawPath);
  const std::string path = normalized(rawPath);
  const std::string folder = parentOf(path);
  // Path trouble is tested before space, so a bad path on a full disk is reported without the flag
  // that marks lack of room. A name of exactly longestName bytes passes.
  if (path.empty() || folders_.count(path) || nameOf(path).size() > longestName ||
      isListed(failingWrites, path) || !folders_.count(folder) ||
      isListed(unwritableFolders, folder)) {
    return {Status::Error("cannot write " + rawPath)};
  }
  if (diskFull || !hasRoomFor(bytes.size())) {
    return {Status::Error("no room for " + rawPath), true};
  }
  // The model's files stay untouched until commit; from here on the bytes only take up room.
  return {std::unique_ptr<StagedFile>(std::make_unique<FakeStagedFile>(*this, rawPath, bytes))};
}

Status FakePlatformServices::commitStaged(const std::string& rawPath, Bytes bytes) {
  const std::string path = normalized(rawPath);
  // Checked again because folders may have been added since staging. The write switches and the
  // capacity are not consulted a second time; an existing file at the path is replaced.
  if (!folders_.count(parentOf(path)) || folders_.count(path)) {
    return Status::Error("cannot link " + rawPath);
  }
  committedPaths.push_back(rawPath);
  files_[path] = std::move(bytes);
  return Status::Ok();
}

Fetched FakePlatformServices::fetchURL(const std::optional<std::string>& url) {
  fetchedUrls.push_back(url);
  fetchesAndSleeps += 'F';
  // As on the real platform, an absent URL is no data and asks nobody: no
  // queued response is used up.
  if (!url) return noData("no URL");
  if (responses.empty()) return noData("no response");
  Fetched result = std::move(responses.front());
  responses.pop_front();
  return result;
}

Fetched FakePlatformServices::fetchURLReportingProgress(const std::optional<std::string>& url,
                                                        TransferObserver& observer) {
  // Going through fetchURL keeps the logs and the response queue the same for both kinds of fetch.
  Fetched result = fetchURL(url);
  // A body that came arrives in one piece, after a report of nothing yet.
  if (result.body.ok() && !result.body->empty()) {
    const std::uint64_t size = result.body->size();
    // A 10-byte body is reported as (0, 10) and then (10, 10); an error or an empty body brings no
    // report.
    observer.transferAdvanced(0, size);
    observer.transferAdvanced(size, size);
  }
  return result;
}

std::unique_ptr<DesktopPictureService> FakePlatformServices::desktopPictureService() {
  ++desktopServicesMade;
  return std::make_unique<FakeDesktop>(*this);
}

}  // namespace mureval
