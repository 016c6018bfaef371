// Insides of libqvtrgptp_api, declared for its unit tests (hidden in the library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qverr {
struct Status;
}

namespace qvtrgptp {

// Code of every failure that is not the caller's buffer: 0xBFFA8502.
inline constexpr int32_t kAttributeError = static_cast<int32_t>(0xBFFA8502u);
// The caller's buffer is too small.
inline constexpr int32_t kBufferTooSmall = -52019;
// The port state reported when anything fails (PTP_DISABLED).
inline constexpr int32_t kFailedPortState = 3;
// The source file named in the error details.
inline constexpr const char* kSourceFile = "gptp/query/qvtrgptp_api.cpp";
// Component named in the error details; the details object is named after it
// with "_debug" appended.
inline constexpr const char* kComponent = "qvtrgptp_api";

// Allocator handed to the manager: size 0 frees `block` and returns NULL, any other
// size reallocates it (realloc).
void* reallocOrFree(void* block, size_t size);

// Puts the decoded string value of the top-level member `name` of the JSON object
// `text` into `buf` (`len` bytes) as a NUL-terminated text. Failures (status):
// no such member, or its value does not parse (line 319); not a string (331); the
// buffer shorter than the raw length + 1, or NULL (-52019, 345); escapes that do not
// decode (354). A NULL text counts as not found. Never writes beyond the raw
// length + 1 bytes.
void extractStringAttribute(const char* name, const char* text, char* buf, size_t len,
                            qverr::Status* status);

// The IEEE 1588 state of a port-state text ("PTP_SLAVE" -> 9), or 0 when the text
// is not one of the nine (exact, case-sensitive match). The table is built once,
// on first use, and only read afterwards.
int32_t portStateFromText(const char* text);

// Records an error of this library: takes `code` into the status and, when it was
// taken, writes {"file", "line", "component", "qvtrgptp_api_debug": {"message"}}
// after reserving the record's exact (escaped) length. When the status cannot hold
// the record, the code stays without details.
void recordError(qverr::Status* status, int32_t code, int32_t line, const char* message);

}  // namespace qvtrgptp
