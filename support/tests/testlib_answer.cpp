// A small library for the loader tests: exports one known symbol.
extern "C" __attribute__((visibility("default"))) int qvtest_answer() { return 42; }
