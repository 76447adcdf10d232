
namespace mureval {
// A loadable library that exports something, but not the desktop factory.
extern "C" int mureval_test_module_answer() { return 42; }

}  // namespace mureval
