#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/desktop_picture_service.h"

namespace mureval {

// How long one evaluateScript call may take before it counts as failed.
inline constexpr std::chrono::milliseconds kPlasmaCallTimeout{10'000};

// The KDE Plasma backend talking to plasmashell on the bus at `busAddress`.
// Screens are named by their Plasma index ("0", "1", ...), primary first.
std::unique_ptr<DesktopPictureService> makeKdeDesktop(std::string busAddress,
                                                      std::chrono::milliseconds timeout);

}  // namespace mureval
