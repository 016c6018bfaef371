// qvsdbg_printf and the console trace destination.
#include "support/core/debug.h"

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

#include "support/core/platform.h"

#ifndef QV_DBG_FPUTS
// With 0, output goes through fprintf with "%s"; a nonzero setting uses fputs instead.
#define QV_DBG_FPUTS 0
#endif

namespace {

#ifdef _WIN32
// Windows: the secure, truncating formatter and the debugger output.
int formatTruncating(char* buffer, size_t size, const char* format, va_list args) {
  // _TRUNCATE makes an overlong message get cut to fit the buffer instead of being treated as an
  // error.
  return vsnprintf_s(buffer, size, _TRUNCATE, format, args);
}

void writeToDebugger(const char* text) { OutputDebugStringA(text); }
#else
void writeToStandardError(const char* text) {
#if QV_DBG_FPUTS
  fputs(text, stderr);
#else
  fprintf(stderr, "%s", text);
#endif
}
#endif

}  // namespace

#ifdef _WIN32
qvsdbg_FormatHook qvsdbg_formatHook = &formatTruncating;
qvsdbg_OutputHook qvsdbg_outputHook = &writeToDebugger;
#else
qvsdbg_FormatHook qvsdbg_formatHook = &vsnprintf;
qvsdbg_OutputHook qvsdbg_outputHook = &writeToStandardError;
#endif

void qvsdbg_printf(const char* format, ...) {
  char buffer[qvsdbg_bufferSize];
  // A formatting hook that writes nothing still leaves an empty text to output.
  buffer[0] = '\0';
  va_list args;
  va_start(args, format);
  qvsdbg_formatHook(buffer, sizeof buffer, format, args);
  va_end(args);
  // A replaced hook may leave the last byte unset; a 600-character message is output as its first
  // 511 characters.
  buffer[sizeof buffer - 1] = '\0';
  qvsdbg_outputHook(buffer);
}

namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

namespace {

constexpr char kConfiguration[] = " --destination ostra";

}  // namespace

iTraceDestination& tConsoleTraceDestination::write(const char* text) {
  qvsdbg_printf("%s", text);
  return *this;
}

iTraceDestination& tConsoleTraceDestination::writeCounted(const char* text, size_t count) {
  // "%.<count>s" prints at most `count` characters of the text.
  char format[32] = "%.";
  // With count 5 the format becomes "%.5s". 32 bytes hold "%.", up to 20 decimal digits, 's' and
  // the NUL. unsignedToText returns a pointer to its NUL, which the 's' overwrites.
  char* end = unsignedToText(format + 2, count, 10);
  end[0] = 's';
  end[1] = '\0';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is built only from digits; the caller's text is passed as an argument, never as the
  // format.
  qvsdbg_printf(format, text);
#pragma GCC diagnostic pop
  return *this;
}

void tConsoleTraceDestination::flush() {}

void tConsoleTraceDestination::describe(char* buffer, size_t size, size_t* needed) {
  // needed is 21: the 20 characters and the NUL.
  if (needed != nullptr) *needed = sizeof kConfiguration;
  if (buffer == nullptr || size == 0) return;
  // At most size-1 characters are copied; with size 8, n is 7 and the buffer holds " --dest".
  const size_t n = size - 1 < sizeof kConfiguration - 1 ? size - 1 : sizeof kConfiguration - 1;
  memcpy(buffer, kConfiguration, n);
  buffer[n] = '\0';
  buffer[size - 1] = '\0';
}

bool tConsoleTraceDestination::isReady() { return true; }

void tConsoleTraceDestination::close() {}

const char* tConsoleTraceDestination::name() { return "qvsdbg_printf"; }

tTrace::tTrace(iTraceDestination* destination) noexcept
    : _destination(destination), _lock(), _lockCreated(false) {}

tTrace::~tTrace() {
  if (_lockCreated) pthread_mutex_destroy(&_lock);
}

namespace {

// Created at load in this order (one translation unit), destroyed at unload.
tConsoleTraceDestination gConsoleDestination;
// gConsoleDestination is defined above, so it already exists when gTrace stores its address, and
// it is destroyed after gTrace.
tTrace gTrace(&gConsoleDestination);

}  // namespace

tConsoleTraceDestination& consoleTraceDestination() noexcept { return gConsoleDestination; }

tTrace& trace() noexcept { return gTrace; }

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
