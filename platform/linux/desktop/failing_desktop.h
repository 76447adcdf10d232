#pragma once

#include <memory>
#include <string>

#include "platform/desktop_picture_service.h"

namespace mureval {

// A service that answers every call with `message` as its error.
std::unique_ptr<DesktopPictureService> makeFailingDesktop(std::string message);

}  // namespace mureval
