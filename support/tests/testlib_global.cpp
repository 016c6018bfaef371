// A small library for the loader tests: its symbol is looked up process-wide,
// which pins the library in the process (so the unload tests use another one).
extern "C" __attribute__((visibility("default"))) int qvtest_global() { return 7; }
