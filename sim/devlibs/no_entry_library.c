/* A device library that loads but offers no observeKOVAConfigurationChange: the
 * caller must skip it and unload it again. Plain C, so nothing keeps it loaded. */
#define API __attribute__((visibility("default")))

API int devlibSim_noEntry(void) { return 1; }
