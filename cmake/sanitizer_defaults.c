/* Linked into every program of the tree. Under the user-mode emulator
   LeakSanitizer hangs at exit, so leak checking stays off; tests that care
   count allocations, handles and threads themselves. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_leaks=0"; }
const char *__ubsan_default_options(void);
const char *__ubsan_default_options(void) { return "print_stacktrace=1"; }
