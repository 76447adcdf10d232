

namespace mureval {
// Does nothing. Built twice: linked like mureval (bench_libraries), and with
// only the libraries a run needs before its desktop step
// (bench_core_libraries), so bench/run can time what loading them costs.
int runProgram() { return 0; }

}  // namespace mureval

int main() { return mureval::runProgram(); }
