/* The sanitizer build stops undefined behaviour at a trap instruction (see the sanitizer settings
 * in the top CMakeLists.txt); with this the address sanitizer reports such a stop with the stack
 * of where it happened, as it does a bad access. */
const char* __asan_default_options(void) { return "handle_sigill=1"; }
