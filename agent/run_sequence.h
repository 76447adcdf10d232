#pragma once

#include "platform/platform_services.h"

// One whole run, from reading the arguments to the desktop picture. Returns
// the exit status: 1 exactly when an error entry was written, else 0.
int runMureval(PlatformServices& platform);
