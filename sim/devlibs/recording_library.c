/* A device library that records every change it is told of. Built as the outside
 * data-acquisition library (libqvsmpfu.so) and, for tests, as a recording
 * libqvpkovau.so. Plain C: nothing in it is a unique symbol that would keep the
 * library loaded after the caller's dlclose. */
#include <pthread.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

#include "sim/devlibs/device_library_control.h"

#define API __attribute__((visibility("default")))
/* Calls past the 1024th are answered but not stored: gCount stops at MAX_CALLS. */
#define MAX_CALLS 1024

/* The platform status record the caller passes (x86-64 layout). */
typedef struct {
  uintptr_t structSize;
  intptr_t code;
  char component[10];
  char file[101];
  uintptr_t line;
} tCallerStatus;

/* gMutex guards the calls, the count, the result code and the probe, because the library may be
   called from several threads at once. */
static pthread_mutex_t gMutex = PTHREAD_MUTEX_INITIALIZER;
static tDevLibCall gCalls[MAX_CALLS];
static int32_t gCount = 0;
static intptr_t gResult = 0;
static tDevLibProbe gProbe = NULL;

/* A null name becomes the empty string. Longer names are cut to 255 characters so the terminator
   still fits the 256-wide fields. */
static void copyName(wchar_t* to, const wchar_t* from) {
  size_t n = from != NULL ? wcslen(from) : 0;
  if (n > 255) n = 255;
  if (n > 0) memcpy(to, from, n * sizeof(wchar_t));
  to[n] = L'\0';
}

API void observeKOVAConfigurationChange(const tDevLibGuid* cable, const wchar_t* oldName, const wchar_t* newName,
                                        int lineReservation, tCallerStatus* status) {
  tDevLibCall call;
  struct timespec now;
  tDevLibProbe probe;
  memset(&call, 0, sizeof call);
  if (cable != NULL) call.cable = *cable;
  copyName(call.oldName, oldName);
  copyName(call.newName, newName);
  call.lineReservation = lineReservation;
  clock_gettime(CLOCK_MONOTONIC, &now);
  /* Seconds and nanoseconds are merged into one count, so 2 s and 5 ns give 2000000005. */
  call.monotonicNs = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
  call.committedMask = -1;
  call.lockHeld = -1;
  pthread_mutex_lock(&gMutex);
  /* The probe is read under the lock but run without it. That way a probe may call the devlibSim
     functions, which take the same non-recursive mutex. */
  probe = gProbe;
  pthread_mutex_unlock(&gMutex);
  if (probe != NULL && cable != NULL) probe(cable, &call.committedMask, &call.lockHeld);
  pthread_mutex_lock(&gMutex);
  if (gCount < MAX_CALLS) gCalls[gCount++] = call;
  /* The set result goes only into a status whose code is still 0, so an error the caller already
     holds is kept. */
  if (gResult != 0 && status != NULL && status->code == 0) {
    status->code = gResult;
    strcpy(status->component, "qvsmpfu");
    strcpy(status->file, "sim/devlibs/recording_library.c");
    status->line = 77;
  }
  pthread_mutex_unlock(&gMutex);
}

API int32_t devlibSim_callCount(void) {
  int32_t n;
  pthread_mutex_lock(&gMutex);
  n = gCount;
  pthread_mutex_unlock(&gMutex);
  return n;
}

API int32_t devlibSim_call(int32_t index, tDevLibCall* out) {
  int32_t found = 0;
  pthread_mutex_lock(&gMutex);
  if (index >= 0 && index < gCount && out != NULL) {
    *out = gCalls[index];
    found = 1;
  }
  pthread_mutex_unlock(&gMutex);
  return found;
}

API void devlibSim_reset(void) {
  pthread_mutex_lock(&gMutex);
  gCount = 0;
  gResult = 0;
  gProbe = NULL;
  pthread_mutex_unlock(&gMutex);
}

API void devlibSim_setResult(intptr_t code) {
  pthread_mutex_lock(&gMutex);
  gResult = code;
  pthread_mutex_unlock(&gMutex);
}

API void devlibSim_setProbe(tDevLibProbe probe) {
  pthread_mutex_lock(&gMutex);
  gProbe = probe;
  pthread_mutex_unlock(&gMutex);
}
