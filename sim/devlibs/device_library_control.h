/* Test controls of the device-library stand-ins (the recording libqvsmpfu.so, and
 * the same recorder built as libqvpkovau.so for tests that must see the order of
 * both calls). Product code never includes this header.
 *
 * A test loads the stand-in itself first (dlopen by path), so its recordings live
 * across the expert's load and unload of the library, and reads them through the
 * handle with dlsym. */
#ifndef QV_SIM_DEVICE_LIBRARY_CONTROL_H
#define QV_SIM_DEVICE_LIBRARY_CONTROL_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} tDevLibGuid;

/* One call of observeKOVAConfigurationChange. */
typedef struct {
  tDevLibGuid cable;
  wchar_t oldName[256];
  wchar_t newName[256];
  int32_t lineReservation;
  uint64_t monotonicNs;   /* CLOCK_MONOTONIC when called: orders calls across libraries */
  int32_t committedMask;  /* what the probe saw in the storage (-1 without a probe) */
  int32_t lockHeld;       /* whether the probe found the storage lock held (-1 without) */
} tDevLibCall;

/* Fills in what the storage held at the moment of a call. */
typedef void (*tDevLibProbe)(const tDevLibGuid* cable, int32_t* committedMask, int32_t* lockHeld);

int32_t devlibSim_callCount(void);
/* Copies call `index` (0 = first); 0 when there is no such call. */
int32_t devlibSim_call(int32_t index, tDevLibCall* out);
/* Forgets the calls, the probe and the answer. */
void devlibSim_reset(void);
/* The code every call leaves in the caller's status (0 leaves it untouched). */
void devlibSim_setResult(intptr_t code);
void devlibSim_setProbe(tDevLibProbe probe);

#ifdef __cplusplus
}
#endif

#endif
