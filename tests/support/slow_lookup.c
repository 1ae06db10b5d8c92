/* tests/support/slow_lookup.c — an LD_PRELOAD library for tests: getaddrinfo of a name ending ".stall.test" waits
   STALL_SECS seconds (30 when unset) and fails with EAI_AGAIN, as the C library's does when no nameserver answers;
   one ending ".none.test" fails at once with EAI_NONAME; one ending ".loop.test" is 127.0.0.1, and one ending
   ".slow.test" too after 2 s; one ending ".scoped.test" is the address SCOPED_ADDR ("fe80::1%eth0", say), and one
   ending ".moved.test" the address written in the file MOVED_FILE when it is looked up. Any of them asked for as a
   numeric host fails with EAI_NONAME; other names are looked up as usual. lookups_of(name) tells how many look-ups
   of `name` began, peak_stalls() how many ".stall.test" look-ups were under way at once at most. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_NAMES 4096

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static char* names[MAX_NAMES];
static int counts[MAX_NAMES];
static int stalls, peak;  // ".stall.test" look-ups under way, and their most at once

static void count(const char* node) {
  pthread_mutex_lock(&mu);
  for (int i = 0; i < MAX_NAMES; ++i) {
    if (names[i] == NULL) names[i] = strdup(node);
    if (names[i] != NULL && strcmp(names[i], node) == 0) {
      ++counts[i];
      break;
    }
  }
  pthread_mutex_unlock(&mu);
}

int lookups_of(const char* node) {
  int n = 0;
  pthread_mutex_lock(&mu);
  for (int i = 0; i < MAX_NAMES && names[i] != NULL; ++i) {
    if (strcmp(names[i], node) == 0) n = counts[i];
  }
  pthread_mutex_unlock(&mu);
  return n;
}

int peak_stalls(void) {
  pthread_mutex_lock(&mu);
  const int n = peak;
  pthread_mutex_unlock(&mu);
  return n;
}

static void stalling(int d) {
  pthread_mutex_lock(&mu);
  stalls += d;
  if (stalls > peak) peak = stalls;
  pthread_mutex_unlock(&mu);
}

/* The address of `text` (numeric, with a scope if any) for the query's service and hints. */
static int numeric(const char* text, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  typedef int (*Real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Real real;
  if (real == NULL) real = (Real)dlsym(RTLD_NEXT, "getaddrinfo");
  struct addrinfo h = {0};
  if (hints != NULL) h = *hints;
  h.ai_flags = (h.ai_flags & ~AI_ADDRCONFIG) | AI_NUMERICHOST;
  return real(text, service, &h, res);
}

static int ends_with(const char* s, const char* suffix) {
  const size_t n = strlen(s), k = strlen(suffix);
  return n >= k && strcmp(s + n - k, suffix) == 0;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** res) {
  typedef int (*Real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  static Real real;
  if (real == NULL) real = (Real)dlsym(RTLD_NEXT, "getaddrinfo");
  if (node == NULL) return real(node, service, hints, res);
  const int stall = ends_with(node, ".stall.test"), none = ends_with(node, ".none.test");
  const int loop = ends_with(node, ".loop.test"), slow = ends_with(node, ".slow.test");
  const int scoped = ends_with(node, ".scoped.test"), moved = ends_with(node, ".moved.test");
  if (!stall && !none && !loop && !slow && !scoped && !moved) return real(node, service, hints, res);
  if (hints != NULL && (hints->ai_flags & AI_NUMERICHOST)) return EAI_NONAME;
  count(node);
  if (none) return EAI_NONAME;
  if (slow) sleep(2);
  if (loop || slow) return real("127.0.0.1", service, hints, res);
  if (scoped) return getenv("SCOPED_ADDR") != NULL ? numeric(getenv("SCOPED_ADDR"), service, hints, res) : EAI_NONAME;
  if (moved) {
    char addr[128] = "";
    FILE* f = getenv("MOVED_FILE") != NULL ? fopen(getenv("MOVED_FILE"), "r") : NULL;
    if (f == NULL) return EAI_NONAME;
    const int got = fscanf(f, "%127s", addr);
    fclose(f);
    return got == 1 ? numeric(addr, service, hints, res) : EAI_NONAME;
  }
  const char* secs = getenv("STALL_SECS");
  stalling(1);
  sleep(secs != NULL ? (unsigned)atoi(secs) : 30);
  stalling(-1);
  return EAI_AGAIN;
}
