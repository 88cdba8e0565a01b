/* The sanitizer settings of the fuzzers. As in every program of the tree
   (cmake/sanitizer_defaults.c) leak checking is off under the user-mode
   emulator and a refused allocation returns null; the quarantine of freed
   memory is kept small, since a 32-bit process running for many minutes
   would otherwise fill its address space with it. Allocations above
   256 MiB (a header's size field of up to 4 GiB) are refused as a full
   memory refuses them: a zero-filled data memory of a GiB would alone pass
   libFuzzer's -rss_limit_mb, which is there to catch growth across
   inputs. */
const char *__asan_default_options(void);
const char *__asan_default_options(void) {
  return "detect_leaks=0:allocator_may_return_null=1:quarantine_size_mb=32:"
         "max_allocation_size_mb=256";
}
const char *__ubsan_default_options(void);
const char *__ubsan_default_options(void) {
  return "print_stacktrace=1";
}
