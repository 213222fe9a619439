/* Preloaded into the demo and the saver: CLOCK_BOOTTIME, the clock their
 * frames and the texture's seed are read from, stands still at
 * FROZEN_CLOCK_MS milliseconds, so that every frame they show is the one the
 * capture tool draws at that reading. Every other clock runs as usual: the
 * saver paces its frames, and SDL its events, by CLOCK_MONOTONIC. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

int clock_gettime(clockid_t clock, struct timespec *now) {
  static int (*next)(clockid_t, struct timespec *);
  if (clock == CLOCK_BOOTTIME) {
    const char *ms = getenv("FROZEN_CLOCK_MS");
    const long long at = ms ? atoll(ms) : 0;
    now->tv_sec = (time_t)(at / 1000);
    now->tv_nsec = (long)(at % 1000 * 1000000);
    return 0;
  }
  if (!next) next = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
  return next(clock, now);
}
