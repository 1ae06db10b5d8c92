/* tests/support/slow_lookup.c — an LD_PRELOAD library for tests: getaddrinfo of a name ending ".stall.test" waits
   STALL_SECS seconds (30 when unset) and fails with EAI_AGAIN, as the C library's does when no nameserver answers;
   one ending ".none.test" fails at once with EAI_NONAME; one ending ".loop.test" is 127.0.0.1, and one ending
   ".slow.test" too after 2 s. Any of them asked for as a numeric host fails with EAI_NONAME; other names are looked
   up as usual. lookups_of(name) tells how many look-ups of `name` began. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_NAMES 4096

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static char* names[MAX_NAMES];
static int counts[MAX_NAMES];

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
  if (!stall && !none && !loop && !slow) return real(node, service, hints, res);
  if (hints != NULL && (hints->ai_flags & AI_NUMERICHOST)) return EAI_NONAME;
  count(node);
  if (none) return EAI_NONAME;
  if (slow) sleep(2);
  if (loop || slow) return real("127.0.0.1", service, hints, res);
  const char* secs = getenv("STALL_SECS");
  sleep(secs != NULL ? (unsigned)atoi(secs) : 30);
  return EAI_AGAIN;
}
