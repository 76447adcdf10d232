#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop_picture_service.h"
#include "shared/log_sink.h"
#include "shared/preferences_store.h"
#include "shared/property_value.h"
#include "util/bytes.h"
#include "util/status.h"

namespace mureval {

// The folders that searchPathForDirectories can find. kStateFolder is the
// user's folder for what programs keep between runs, the logs among it
// ($XDG_STATE_HOME on Linux); kPictures the user's pictures.
enum class SearchPathDirectory { kStateFolder, kPictures };

// Attributes given to every folder that createDirectoryAtPath makes.
struct FolderAttributes {
  // Exactly these bits, not reduced by the umask; a set-group-ID bit inherited
  // from the parent folder stays.
  unsigned posixPermissions = 0744;
  std::string ownerAccountName;  // the owning user; the group is the one the folder is made with
};

// What one HTTP(S) fetch brought back.
struct Fetched {
  Result<Bytes> body;   // the whole body, or no data and the error of the attempt
  long httpStatus = 0;  // the last status seen, also without data; 0 without a response
};

// A file written in full beside its path and not visible there yet.
// Dropped without commit(), it leaves nothing behind.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  // Puts the file at its path in one step, replacing an earlier file there.
  // An error when it could not; the path then keeps its earlier file.
  [[nodiscard]] virtual Status commit() = 0;
};

// What staging a file's write brought: the staged file, or the error.
struct StagedWrite {
  Result<std::unique_ptr<StagedFile>> file;
  bool outOfSpace = false;  // the error was a full file system or quota
};

// The longest document (a source's JSON or web page) that a fetch keeps: far
// beyond any real one, and small enough to parse within the run's memory.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{8} * 1024 * 1024;

// Told how one transfer advances, on the thread that fetches, as often as the
// HTTP library reports (several times a second while data flows, about once
// a second while it stalls). It must not block for long.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // `received` body bytes so far; `expected` the announced length, 0 when unknown.
  virtual void transferAdvanced(std::uint64_t received, std::uint64_t expected) = 0;
};

// Every operation of the operating system that the agent uses. main creates
// the one real implementation and passes it down; tests use a fake.
class PlatformServices : public PreferencesStore, public LogSink {
 public:
  ~PlatformServices() override = default;

  // Process.

  // The path the process was started by, then each command-line word.
  [[nodiscard]] virtual std::vector<std::string> processArguments() = 0;
  // The value of an environment variable, nullopt when unset.
  [[nodiscard]] virtual std::optional<std::string> environmentValue(const std::string& name) = 0;
  // True when standard error is a terminal, so that a person may be watching.
  [[nodiscard]] virtual bool standardErrorIsTerminal() = 0;

  // Folders and account.

  // Absolute paths of the user's folder of that kind, home folder written out; first is used.
  [[nodiscard]] virtual std::vector<std::string> searchPathForDirectories(
      SearchPathDirectory kind) = 0;
  // The account name of the effective user.
  [[nodiscard]] virtual std::string userName() = 0;
  // Where the preferences are kept, for texts shown to the user (a file path on Linux).
  [[nodiscard]] virtual std::string preferencesLocation() = 0;

  // File system.

  // True when a file or folder exists at `path`.
  [[nodiscard]] virtual bool fileExistsAtPath(const std::string& path) = 0;
  struct ItemState {
    bool exists = false;
    bool isDirectory = false;
  };
  // Whether an item exists at `path`, and whether it is a folder.
  [[nodiscard]] virtual ItemState itemAtPath(const std::string& path) = 0;
  // Bare names of the entries directly inside `dir`, in any order; an error
  // when the folder cannot be read.
  virtual Result<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& dir) = 0;
  // Removes the one file or link at `path` (a link, not what it points to).
  // Never removes a folder, let alone its contents: a folder is an error.
  virtual Status removeItemAtPath(const std::string& path) = 0;
  // Creates `path` and every missing folder above it with `attributes`; an
  // existing folder is success. An error when a folder could not be made.
  virtual Status createDirectoryAtPath(const std::string& path,
                                       const FolderAttributes& attributes) = 0;
  // Writes `bytes` so that `path` holds either its earlier file or all of
  // them, never a part. An error when the folder is missing or not writable
  // (no temporary file is left behind, an earlier file at `path` is kept);
  // creates no folder.
  virtual Status writeToFileAtomically(const std::string& path, const Bytes& bytes) = 0;

  // writeToFileAtomically in two halves: the bytes are written now and
  // appear at `path` only at the staged file's commit(). An error, leaving
  // nothing behind, when the folder is missing or not writable, the file
  // system lacks the room (outOfSpace), a folder stands at `path` or its name
  // is longer than the file system allows; creates no folder.
  [[nodiscard]] virtual StagedWrite stageFileWrite(const std::string& path, const Bytes& bytes) = 0;

  // HTTP.

  // One GET of an http or https URL; an absent or malformed URL is a fetch without data.
  [[nodiscard]] virtual Fetched fetchURL(const std::optional<std::string>& url) = 0;
  // The same fetch, telling `observer` how it advances. A platform that cannot
  // tell fetches without it, as this default does.
  [[nodiscard]] virtual Fetched fetchURLReportingProgress(const std::optional<std::string>& url,
                                                          TransferObserver& observer) {
    static_cast<void>(observer);
    return fetchURL(url);
  }
  // The same fetch for a source's document: a body longer than
  // kMaxDocumentBytes is no data. A platform that cannot stop such a transfer
  // early checks the whole body, as this default does.
  [[nodiscard]] virtual Fetched fetchDocumentURL(const std::optional<std::string>& url) {
    Fetched fetched = fetchURL(url);
    if (fetched.body.ok() && fetched.body->size() > kMaxDocumentBytes) {
      fetched.body = Status::Error("document longer than the limit");
    }
    return fetched;
  }

  // Waits.

  // Blocks for `seconds` (whole seconds in practice); a negative or zero wait returns at once.
  virtual void sleepForSeconds(double seconds) = 0;

  // Desktop picture.

  // The desktop-picture service of this session, chosen from the environment
  // at the call. Never null: without a supported desktop its calls fail.
  // The only call that may run on another thread beside the others (the run
  // starts its desktop step beside the picture's download), and one that may
  // still be under way when the run has ended: it uses nothing that ends
  // with this object. The service it returns is used on one thread at a time.
  [[nodiscard]] virtual std::unique_ptr<DesktopPictureService> desktopPictureService() = 0;
};

}  // namespace mureval
