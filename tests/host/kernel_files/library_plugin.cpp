// A plug-in for the library tests: one export.
extern "C" __attribute__((visibility("default"))) int plugin_answer(void) {
  return 42;
}
