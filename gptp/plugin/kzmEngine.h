// What the time-reference plug-in calls in the time-synchronization manager's
// engine. The plug-in names no library for these functions: they resolve from
// the global symbols of the process that loads it, so the manager loads its
// engine with global binding before any plug-in.
//
// `slot` is the instance's qvkzmtr_handle (the address of the manager's slot for
// the instance). Every function takes the caller's qverr::Status last: a negative
// code afterwards means failure and the status JSON carries the details.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/core/status.h"

struct trInstance;
typedef struct trInstance** qvkzmtr_handle;

// Allocator handed to the engine: behaves like realloc.
typedef void* (*qvkzm_allocFn)(void* old, size_t size);

extern "C" {

// A time adjustment of the instance: time-reference time `tr` and timekeeper
// time `tk`. The plug-in ignores the result.
int32_t qvkzm_adjustTime(qvkzmtr_handle slot, int64_t tr, int64_t tk, qverr::Status* status);

// The instance's quality {trInstanceAccuracySec, trSourceAccuracySec,
// trSourceStabilityPPM} and the reason for it. The plug-in also reports
// {-2.0, -2.0, -2.0} when its daemon cannot start or has died.
int32_t qvkzm_setTRQuality(qvkzmtr_handle slot, const double quality[3], const char* reasonMsg,
                           qverr::Status* status);

// The instance's protocol metadata, one JSON object text ("{}" clears it).
int32_t qvkzm_updateMetaData(qvkzmtr_handle slot, const char* jsonProtocolData, qverr::Status* status);

// The metadata of the selected time reference. `*text` is NULL on entry; the
// engine stores a NUL-terminated text made with `alloc`, or leaves NULL (empty).
// The caller frees the text.
int32_t qvkzm_getSelectedTRMetaData(qvkzmtr_handle slot, qvkzm_allocFn alloc, char** text,
                                    qverr::Status* status);

// Whether the manager's protocol gateway is enabled.
bool qvkzm_isProtocolGatewayEnabled(qvkzmtr_handle slot, qverr::Status* status);

}  // extern "C"
