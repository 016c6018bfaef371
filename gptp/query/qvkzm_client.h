// The time-synchronization manager's client libraries as the status query library
// and its wrapper call them: the RPC client library libqvkzm_rpc.so and the client
// API library libqvkzm_clientapi.so. Both are outside components; this header only
// declares what this system relies on.
//
// Every function takes the caller's qverr::Status last and follows the flat
// convention: it does nothing when the status already holds an error (a negative
// code), and reports its own failure as a negative code with JSON details.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qverr {
struct Status;
}

extern "C" {

// Allocator handed to the manager: (old block or NULL, new size) -> new block, or
// NULL. Size 0 frees the block.
typedef void* (*qvkzm_allocFn)(void* old, size_t size);

// Asks the manager for one attribute of the time reference `trId` and stores, in
// *json, a NUL-terminated JSON object text that holds the attribute as a top-level
// key. *json is NULL on entry; the text is made with `alloc` and the caller frees
// it. The manager may have made a text even when it reports an error.
void qvkzmrpcc_getTrAttrJson(const char* trId, const char* attribute, qvkzm_allocFn alloc,
                             char** json, qverr::Status* status);

// Writes the id of the time reference the manager has selected into `buf` (`len`
// bytes; callers give 256) and returns true; returns false when none is selected.
bool qvkzmclientapi_getSelectedTrId(char* buf, size_t len, qverr::Status* status);

// Gives the offset of the selected time reference in nanoseconds.
void qvkzmclientapi_getSelectedTrOffsetNanos(int64_t* offsetNanos, qverr::Status* status);

}  // extern "C"
