// Stand-in of libqvmdbgu: tStatus2 with its heap description, check reports and a
// trace that records finished lines (and echoes them to standard error).
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "sim/pal/palTestControl.h"

namespace {

// Provides the status, check and trace calls of the debugging library in process, with records
// that tests read back. tStatus2 owns a heap description, which copying clones and destruction
// frees; each description counts itself live, so a test can catch one left unfreed. evalCheck
// records every check, passed or failed, and asks for a report only on a failure while reporting
// is on. Trace text builds up per thread through putPrefix and putf until endl prints the line and
// stores it. g_mutex guards the shared records and counters but not the per-thread line.
std::mutex g_mutex;
size_t g_liveDescriptions = 0;
bool g_reportChecks = true;
std::vector<qvsim::CheckReport> g_checks;
std::vector<std::string> g_traceLines;

class SimDescription final : public nQVMDBG100::iStatus2Description {
 public:
  SimDescription(int32_t code, const char* component, const char* file, uint32_t line)
      : _code(code), _component(component ? component : ""), _file(file ? file : ""),
        _line(line) {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_liveDescriptions;
  }
  ~SimDescription() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    --g_liveDescriptions;
  }

  nQVMDBG100::iStatus2Description* clone() const override {
    // With nothrow, a failed allocation gives a null description.
    return new (std::nothrow) SimDescription(_code, _component.c_str(), _file.c_str(), _line);
  }
  int32_t getCode() const override { return _code; }
  const char* getComponent() const override { return _component.c_str(); }
  const char* getFile() const override { return _file.c_str(); }
  uint32_t getLine() const override { return _line; }

 private:
  int32_t _code;
  std::string _component;
  std::string _file;
  uint32_t _line;
};

constexpr uint32_t kVerdictReport = 1;

// Per thread, so parts of lines written by different threads never mix.
thread_local std::string t_traceLine;

}  // namespace

namespace nQVMDBG100 {

iStatus2Description::~iStatus2Description() = default;

tStatus2::tStatus2(const tStatus2& other)
    : _impl(other._impl ? other._impl->clone() : nullptr), _code(other._code) {}

tStatus2& tStatus2::operator=(const tStatus2& other) {
  if (this != &other) {
    // The copy is made before the old description is freed.
    iStatus2Description* copy = other._impl ? other._impl->clone() : nullptr;
    delete _impl;
    _impl = copy;
    _code = other._code;
  }
  return *this;
}

tStatus2::~tStatus2() { delete _impl; }

void tStatus2::_allocateImplementationObject(int32_t code, const char* component,
                                             const char* file, uint32_t line, void*) {
  // Replaces any earlier description. If the allocation fails, _impl is null but _code is still
  // set.
  delete _impl;
  _impl = new (std::nothrow) SimDescription(code, component, file, line);
  _code = code;
}

uint32_t evalCheck(bool passed, tCheckLevel level, const char* component, const char* file,
                   uint32_t line, const char* checkText) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_checks.push_back(qvsim::CheckReport{passed, level, component ? component : "",
                                        file ? file : "", line, checkText ? checkText : ""});
  // Returns the report bit only for a failed check while reporting is on. notificationAction tests
  // that bit, and continuationAction always lets the caller go on.
  return (!passed && g_reportChecks) ? kVerdictReport : 0;
}

bool notificationAction(uint32_t verdict) { return (verdict & kVerdictReport) != 0; }
bool continuationAction(uint32_t) { return true; }

tTrace& tTrace::getInstance() {
  static tTrace trace;
  return trace;
}

tTrace& tTrace::putPrefix(const char* component, const char* file, uint32_t line) {
  t_traceLine += "[";
  t_traceLine += component ? component : "";
  t_traceLine += "] ";
  t_traceLine += file ? file : "";
  // Appended piece by piece: g++ 12 at -O3 misreads ":" + std::to_string(...) (-Wrestrict).
  t_traceLine += ":";
  t_traceLine += std::to_string(line);
  t_traceLine += ": ";
  return *this;
}

tTrace& tTrace::putf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A first pass with a null buffer measures the length. The va_list is copied because each pass
  // consumes the one it is given.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n > 0) {
    // One extra byte holds the NUL that vsnprintf writes, and resize then drops it. When n is 0 or
    // negative, nothing is appended.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    t_traceLine += text;
  }
  va_end(args);
  return *this;
}

tTrace& tTrace::endl() {
  // Printed before the lock is taken, so with several threads the order on stderr may differ from
  // the order stored in g_traceLines.
  std::fprintf(stderr, "%s\n", t_traceLine.c_str());
  std::lock_guard<std::mutex> lock(g_mutex);
  g_traceLines.push_back(t_traceLine);
  t_traceLine.clear();
  return *this;
}

}  // namespace nQVMDBG100

namespace qvsim {

void mdbgReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_checks.clear();
  g_traceLines.clear();
  // Turns reporting back on but leaves the live description count, which tracks objects that still
  // exist.
  g_reportChecks = true;
}

void mdbgSetReportChecks(bool report) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_reportChecks = report;
}

std::vector<CheckReport> mdbgChecks() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_checks;
}

std::vector<std::string> mdbgTraceLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_traceLines;
}

size_t mdbgLiveDescriptions() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_liveDescriptions;
}

}  // namespace qvsim
