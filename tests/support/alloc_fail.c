/* tests/support/alloc_fail.c — an LD_PRELOAD library for tests: alloc_fail_arm(k) makes exactly the k-th
   malloc/calloc/realloc of the process from then on fail once (returns NULL with errno ENOMEM, as the C library's
   own do); alloc_fail_arm(0) disarms. */
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>

extern void *__libc_malloc(size_t), *__libc_calloc(size_t, size_t), *__libc_realloc(void *, size_t);

static _Atomic long countdown = 0;

void alloc_fail_arm(long k) { atomic_store(&countdown, k); }

static int fails(void) {
  if (atomic_load(&countdown) <= 0 || atomic_fetch_sub(&countdown, 1) != 1) return 0;
  errno = ENOMEM;
  return 1;
}

void *malloc(size_t n) { return fails() ? NULL : __libc_malloc(n); }
void *calloc(size_t a, size_t b) { return fails() ? NULL : __libc_calloc(a, b); }
void *realloc(void *p, size_t n) { return n && fails() ? NULL : __libc_realloc(p, n); }
