/* Linked into every program of the tree. Under the user-mode emulator
   LeakSanitizer hangs at exit, so leak checking stays off; tests that care
   count allocations, handles and threads themselves. An allocation that
   cannot be had returns null, as it does without the sanitizers: callers
   answer it (a download's data memory that cannot grow), it is never fatal. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "detect_leaks=0:allocator_may_return_null=1"; }
const char *__ubsan_default_options(void);
const char *__ubsan_default_options(void) { return "print_stacktrace=1"; }
