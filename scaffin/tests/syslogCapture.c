/* Test shim, preloaded into the scaffin program by the end-to-end tests: records
 * every syslog call as "ident|facility|priority|message" lines in the file named by
 * SYSLOG_CAPTURE_FILE instead of sending it to the system log. */
#define _GNU_SOURCE
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#define SHIM_EXPORT __attribute__((visibility("default")))

static const char* g_ident = "";
static int g_facility = LOG_USER;

SHIM_EXPORT void openlog(const char* ident, int option, int facility) {
  (void)option;
  g_ident = ident != NULL ? ident : "";
  g_facility = facility;
}

SHIM_EXPORT void closelog(void) {
  g_ident = "";
  g_facility = LOG_USER;
}

SHIM_EXPORT void vsyslog(int priority, const char* format, va_list args) {
  const char* path = getenv("SYSLOG_CAPTURE_FILE");
  if (path == NULL) return;
  FILE* f = fopen(path, "a");
  if (f == NULL) return;
  fprintf(f, "%s|%d|%d|", g_ident, g_facility, priority);
  vfprintf(f, format, args);
  fputc('\n', f);
  fclose(f);
}

SHIM_EXPORT void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

SHIM_EXPORT void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
  (void)flag;
  vsyslog(priority, format, args);
}

SHIM_EXPORT void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}
