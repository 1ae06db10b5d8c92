/* tests/support/alloc_fail.c — an LD_PRELOAD library for tests: alloc_fail_arm(k) makes exactly the k-th
   malloc/calloc/realloc of the process from then on fail once (returns NULL with errno ENOMEM, as the C library's
   own do); alloc_fail_arm(0) disarms. alloc_fail_left() is what is left of the count: arming with a count larger
   than any work needs, the allocations made since are that count less what is left. alloc_fail_mark(i) is what was
   left of the count when the i-th TLS handshake since the last arming ended (where its ALPN choice was read:
   SSL_get0_alpn_selected), 0 when there was none: a sweep places its k values around the hand-overs with it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>

extern void *__libc_malloc(size_t), *__libc_calloc(size_t, size_t), *__libc_realloc(void *, size_t);

static _Atomic long countdown = 0;
static __thread int in_shim __attribute__((tls_model("initial-exec"))) = 0;

#define MARKS 16
static _Atomic long marks[MARKS];
static _Atomic int marked = 0;

void alloc_fail_arm(long k) {
  if (k > 0) atomic_store(&marked, 0);
  atomic_store(&countdown, k);
}

long alloc_fail_left(void) { return atomic_load(&countdown); }

long alloc_fail_mark(int i) { return i >= 0 && i < MARKS && i < atomic_load(&marked) ? atomic_load(&marks[i]) : 0; }

typedef void AlpnSelected(const void *, const unsigned char **, unsigned *);

/* OpenSSL's own: libssl is loaded by then, but in the scope of the module that needs it, not the global one. */
static AlpnSelected *real_alpn_selected(void) {
  static const char *const names[] = {"libssl.so.3", "libssl.so.1.1", "libssl.so"};
  AlpnSelected *found = NULL;
  in_shim = 1;  /* what the loader allocates here is the shim's, neither counted nor failed */
  for (size_t i = 0; i < sizeof names / sizeof *names && found == NULL; ++i) {
    void *lib = dlopen(names[i], RTLD_LAZY | RTLD_NOLOAD);
    if (lib != NULL) found = (AlpnSelected *)dlsym(lib, "SSL_get0_alpn_selected");
  }
  in_shim = 0;
  return found;
}

void SSL_get0_alpn_selected(const void *ssl, const unsigned char **data, unsigned *len) {
  static AlpnSelected *_Atomic real = NULL;
  const int i = atomic_fetch_add(&marked, 1);
  if (i < MARKS) atomic_store(&marks[i], atomic_load(&countdown));
  if (real == NULL) real = real_alpn_selected();
  if (real != NULL) {
    real(ssl, data, len);
  } else {
    *data = NULL;
    *len = 0;
  }
}

static int fails(void) {
  if (in_shim || atomic_load(&countdown) <= 0 || atomic_fetch_sub(&countdown, 1) != 1) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }
void *calloc(size_t a, size_t b) { return fails() ? NULL : __libc_calloc(a, b); }
void *realloc(void *p, size_t n) { return n && fails() ? NULL : __libc_realloc(p, n); }
