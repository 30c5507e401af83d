/* Never read: its alignment raises the alignment of the TLS block of the library it is linked
 * into (see the sanitizer settings in the top CMakeLists.txt). */
static _Thread_local _Alignas(64) char qv_tls_align __attribute__((used));
