// Debug print and trace: qvsdbg_printf formats a message into a 512-byte buffer and
// hands it to a replaceable output function (standard error by default; on Windows
// the debugger output, OutputDebugStringA, after vsnprintf_s); the trace
// classes of the platform layer write through it. There is no log file.
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstddef>

// The hook pair. Both are process-wide (per library) and set statically: the
// formatting hook to vsnprintf, the output hook to a function that writes the text
// to standard error ("%s", or fputs in builds configured with DBG_FPUTS). Tests may
// replace them; product code never does.
using qvsdbg_FormatHook = int (*)(char* buffer, size_t size, const char* format, va_list args);
using qvsdbg_OutputHook = void (*)(const char* text);
extern qvsdbg_FormatHook qvsdbg_formatHook;
extern qvsdbg_OutputHook qvsdbg_outputHook;

// Size of the message buffer; longer messages are cut to 511 bytes.
inline constexpr size_t qvsdbg_bufferSize = 512;

// Formats through the formatting hook into a 512-byte stack buffer, forces its last
// byte to NUL and passes it to the output hook. Errors are ignored. Thread-safe.
void qvsdbg_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef QV_LIB_NAMESPACE
namespace QV_LIB_NAMESPACE::nQVOSTRA000 {

// A place where trace text goes.
class iTraceDestination {
 public:
  virtual ~iTraceDestination() = default;
  // Writes a NUL-terminated text.
  virtual iTraceDestination& write(const char* text) = 0;
  // Writes at most `count` characters of `text`.
  virtual iTraceDestination& writeCounted(const char* text, size_t count) = 0;
  virtual void flush() = 0;
  // Copies the destination's configuration text into `buffer` of `size` bytes,
  // truncated and NUL-terminated when size > 0; stores the size the whole text
  // needs with its NUL into *needed when `needed` is not NULL.
  virtual void describe(char* buffer, size_t size, size_t* needed) = 0;
  virtual bool isReady() = 0;
  virtual void close() = 0;
  virtual const char* name() = 0;
};

// Writes through qvsdbg_printf. Stateless; one instance per library.
class tConsoleTraceDestination final : public iTraceDestination {
 public:
  iTraceDestination& write(const char* text) override;
  iTraceDestination& writeCounted(const char* text, size_t count) override;
  void flush() override;
  // Configuration text " --destination ostra".
  void describe(char* buffer, size_t size, size_t* needed) override;
  bool isReady() override;
  void close() override;
  // "qvsdbg_printf".
  const char* name() override;
};

// Objects that can describe themselves to a trace.
class iTraceable {
 public:
  virtual ~iTraceable() = default;
};

// The library's trace object: a destination and a lock that exists only once
// created (the constructor does not create it; the destructor destroys it only
// when it exists).
class tTrace {
 public:
  explicit tTrace(iTraceDestination* destination) noexcept;
  virtual ~tTrace();
  tTrace(const tTrace&) = delete;
  tTrace& operator=(const tTrace&) = delete;

  iTraceDestination* destination() const noexcept { return _destination; }

 private:
  iTraceDestination* _destination;
  pthread_mutex_t _lock;
  bool _lockCreated;
};

// The library's console destination and trace object, created at load (the
// destination first) and destroyed at unload.
tConsoleTraceDestination& consoleTraceDestination() noexcept;
tTrace& trace() noexcept;

}  // namespace QV_LIB_NAMESPACE::nQVOSTRA000
#endif
