// Marks a symbol as a dynamic export of the library or program being built.
// Everything else is hidden (the build sets hidden visibility by default; a
// Windows library exports only what is marked), so use this exactly on the entry
// points that the library names as its interface.
#pragma once

#if defined(_WIN32) && defined(QV_EXPORTS_BY_DEFINITION)
// A Windows library whose export definition file (.def) names its exports.
#define QV_EXPORT
#elif defined(_WIN32)
#define QV_EXPORT __declspec(dllexport)
#else
#define QV_EXPORT __attribute__((visibility("default")))
#endif
