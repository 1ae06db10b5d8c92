/* tests/support/slow_thread_start.c — an LD_PRELOAD library for tests: every pthread_create waits
   THREAD_START_DELAY_MS milliseconds (50 when unset) before it creates the thread, as a loaded machine may take. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static create_fn real;
  if (real == NULL) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char* ms = getenv("THREAD_START_DELAY_MS");
  const long delay = ms != NULL ? atol(ms) : 50;
  struct timespec ts = {delay / 1000, (delay % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
  return real(thread, attr, start, arg);
}
