// A minimal plug-in: one exported entry that calls back into the program
// that loaded it, one internal function that must stay invisible.
extern "C" int host_callback(int value);

extern "C" int smoke_internal(int value) {
  return value * 2;
}

extern "C" __attribute__((visibility("default"))) int smoke_entry(int value) {
  return host_callback(smoke_internal(value));
}
