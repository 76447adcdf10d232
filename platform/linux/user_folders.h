#pragma once

#include <string>

namespace mureval {

// The current user's folders on a freedesktop system, absolute, with the
// home folder written out. Read from the environment at each call.

// The home folder: $HOME, else the password database entry of the effective user.
std::string homeFolder();

// $XDG_STATE_HOME, else ~/.local/state: where the logs go (<this>/Logs/mureval/).
std::string stateFolder();

// XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs ($HOME expanded), else ~/Pictures.
std::string picturesFolder();

// $XDG_CONFIG_HOME, else ~/.config.
std::string configFolder();

// $XDG_CACHE_HOME, else ~/.cache.
std::string cacheFolder();

// The account name of the effective user, from the password database.
std::string accountName();

}  // namespace mureval
