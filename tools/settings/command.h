#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace mureval {

// The streams a subcommand writes to. Messages are one line each and carry
// the program's name.
struct ToolContext {
  std::ostream& out;
  std::ostream& err;

  void fail(const std::string& message) const { err << "mureval-settings: " << message << '\n'; }
  void warn(const std::string& message) const {
    err << "mureval-settings: warning: " << message << '\n';
  }
  void note(const std::string& message) const { err << "mureval-settings: " << message << '\n'; }
  // Writes the error of a failed `status` with fail(); true when it is ok.
  bool check(const Status& status) const {
    if (!status.ok()) fail(status.message());
    return status.ok();
  }
};

// One subcommand. `run` gets the words after the subcommand's name and
// returns false after it has written its one-line message with fail().
struct Command {
  std::string_view name;
  std::string_view arguments;  // for the usage line, "" when none
  std::string_view summary;
  std::size_t argumentCount;
  bool (*run)(ToolContext& context, const std::vector<std::string>& args);
  std::size_t optionalArgumentCount = 0;  // words it may take beyond argumentCount
};

// Every subcommand, in the order --help lists them. Each lives in its own
// file and is added to the table in command_table.cc.
std::span<const Command> allCommands();

// The subcommands, defined in their own files.
bool runList(ToolContext& context, const std::vector<std::string>& args);
bool runGet(ToolContext& context, const std::vector<std::string>& args);
bool runSet(ToolContext& context, const std::vector<std::string>& args);
bool runUnset(ToolContext& context, const std::vector<std::string>& args);
bool runPath(ToolContext& context, const std::vector<std::string>& args);
bool runEnable(ToolContext& context, const std::vector<std::string>& args);
bool runDisable(ToolContext& context, const std::vector<std::string>& args);
bool runDoctor(ToolContext& context, const std::vector<std::string>& args);

}  // namespace mureval
