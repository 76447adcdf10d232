/*
 * A desktop service that does no work: it holds one message, gives it out through its readiness
 * and returns it as the error of every attempt to set a picture.
 */
#include <string>

#include "platform/linux/desktop/failing_desktop.h"

namespace mureval {

namespace {

class FailingDesktop final : public DesktopPictureService {
 public:
  explicit FailingDesktop(std::string message) : message_(std::move(message)) {}
  // Empty, as a list of screens has no place for the message.
  std::vector<Screen> screens() override { return {}; }
  DesktopReadiness readiness() override { return {false, {}, message_}; }
  Status setDesktopImageURL(const FileURL&, const std::optional<Screen>&,
                            const DesktopImageOptions&) override {
    return Status::Error(message_);
  }

 private:
  std::string message_;
};

}  // namespace

std::unique_ptr<DesktopPictureService> makeFailingDesktop(std::string message) {
  return std::make_unique<FailingDesktop>(std::move(message));
}

}  // namespace mureval
