// The checklist's lines and how they are printed.
#include <algorithm>

#include "tools/settings/doctor.h"

namespace mureval {

namespace {

// Each mark is padded to eight characters, so the lines' texts start in the same column whatever
// the verdict.
const char* mark(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "ok      ";
    case Verdict::kWarning: return "warning ";
    case Verdict::kProblem: return "problem ";
  }
  return "";
}

// Ten spaces, two more than a mark, which sets fixes and facts below the line they belong to.
constexpr const char* kIndent = "          ";

}  // namespace

Check okCheck(std::string line, std::vector<std::string> facts) {
  return {Verdict::kOk, std::move(line), {}, std::move(facts)};
}

Check warningCheck(std::string line, std::string fix, std::vector<std::string> facts) {
  return {Verdict::kWarning, std::move(line), std::move(fix), std::move(facts)};
}

Check problemCheck(std::string line, std::string fix, std::vector<std::string> facts) {
  return {Verdict::kProblem, std::move(line), std::move(fix), std::move(facts)};
}

// The fix comes before the facts because a fix may introduce them: timerCheck ends one with "run
// these commands there:" and passes the commands as facts.
void printChecklist(std::ostream& out, const Checklist& checks) {
  for (const Check& check : checks) {
    out << mark(check.verdict) << check.line << '\n';
    if (!check.fix.empty()) out << kIndent << "fix: " << check.fix << '\n';
    for (const std::string& fact : check.facts) out << kIndent << fact << '\n';
  }
}

// count_if returns a signed difference type, hence the cast to int.
int countVerdict(const Checklist& checks, Verdict verdict) {
  return static_cast<int>(std::count_if(checks.begin(), checks.end(),
                                        [&](const Check& c) { return c.verdict == verdict; }));
}

}  // namespace mureval
