/*
 * Ties each subcommand's name and help text to the function that runs it, and hands the table out
 * as a span.
 */
#include "tools/settings/command.h"

namespace mureval {

namespace {

// The number before the function is the count of required words; doctor's trailing 1 lets it take
// one optional word.
const Command kCommands[] = {
    {"list", "", "show every key: its value, whether stored or default, its kind", 0, runList},
    {"get", "KEY", "print the value the agent sees for KEY", 1, runGet},
    {"set", "KEY VALUE", "store VALUE under KEY, checked against the key's kind", 2, runSet},
    {"unset", "KEY", "remove the stored value, so the default answers again", 1, runUnset},
    {"path", "", "print the path of the preferences file", 0, runPath},
    {"enable", "", "set Enabled and start the timer that runs the agent every DownloadInterval",
     0, runEnable},
    {"disable", "", "clear Enabled and stop the timer", 0, runDisable},
    {"doctor", "[--offline]", "check each step of a run and say why the picture may not change",
     0, runDoctor, 1},
};

}  // namespace

// The span stays valid because the array has static storage.
std::span<const Command> allCommands() { return kCommands; }

}  // namespace mureval
