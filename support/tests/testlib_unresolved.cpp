// A small library for the loader tests: it calls a function that nothing in the
// process defines, so it loads only with lazy binding; an immediate-binding load
// must refuse it.
extern "C" int qvtest_defined_nowhere();
extern "C" __attribute__((visibility("default"))) int qvtest_unresolved() {
  return qvtest_defined_nowhere();
}
