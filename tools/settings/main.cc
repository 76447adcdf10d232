// mureval-settings: reads and changes the "com.mureval" preferences and
// switches the systemd user timer that runs the agent.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "util/version.h"
#include "tools/settings/command.h"
#include "tools/settings/setting_values.h"

namespace mureval {

namespace {

void printUsage(std::ostream& out) {
  out << "Usage: mureval-settings COMMAND [ARGUMENTS]\n"
         "       mureval-settings --help | --version\n\nCommands:\n";
  for (const Command& command : allCommands()) {
    // The summaries start in one column: a head of 6 characters gets 12 blanks to reach 18, and
    // one of 18 or more gets a single blank. Testing the size first keeps the unsigned subtraction
    // from wrapping to a huge count.
    std::string head = std::string(command.name);
    if (!command.arguments.empty()) head += " " + std::string(command.arguments);
    out << "  " << head << std::string(head.size() < 18 ? 18 - head.size() : 1, ' ')
        << command.summary << '\n';
  }
  out << "\nKeys:\n";
  for (const SettingInfo& info : settingInfos()) {
    out << "  " << info.key << std::string(info.key.size() < 32 ? 32 - info.key.size() : 1, ' ')
        << info.meaning << '\n';
  }
  out << "\nSee mureval-settings(1).\n";
}

// Exact, case-sensitive match. The result points at the list's own entry, so that entry has to
// outlive this call; nullptr means no such command.
const Command* findCommand(const std::string& name) {
  for (const Command& command : allCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

int runProgram(int argc, char** argv) {
  ToolContext context{std::cout, std::cerr};
  // argc may be 0, and then argv + 1 would lie past the end of the range, so the program name is
  // skipped only when there is one.
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (words.empty()) {
    context.fail("no command given; see mureval-settings --help");
    return EXIT_FAILURE;
  }
  const std::string& name = words[0];
  if (name == "--help" || name == "-h" || name == "help") {
    printUsage(std::cout);
    return EXIT_SUCCESS;
  }
  if (name == "--version") {
    std::cout << "mureval-settings " << kMurevalVersion << '\n';
    return EXIT_SUCCESS;
  }
  const Command* command = findCommand(name);
  if (command == nullptr) {
    context.fail("unknown command \"" + name + "\"; see mureval-settings --help");
    return EXIT_FAILURE;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  // The run functions index args without checking, as runSet() does with args[0] and args[1], so a
  // wrong count has to stop here. With argumentCount 1 and optionalArgumentCount 1, one or two
  // words pass.
  if (args.size() < command->argumentCount ||
      args.size() > command->argumentCount + command->optionalArgumentCount) {
    std::string usage = "usage: mureval-settings " + std::string(command->name);
    if (!command->arguments.empty()) usage += " " + std::string(command->arguments);
    // An unquoted value with blanks reaches the program as several words and fails the count
    // above, hence the hint.
    if (command->argumentCount == 2) usage += " (quote a value that holds blanks)";
    context.fail(usage);
    return EXIT_FAILURE;
  }
  const bool ok = command->run(context, args);
  std::cout.flush();
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace mureval

int main(int argc, char** argv) { return mureval::runProgram(argc, argv); }
