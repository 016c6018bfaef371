// Marks a symbol as a dynamic export of the library or program being built.
// Everything else is hidden (the build sets hidden visibility by default), so use
// this exactly on the entry points that the library names as its interface.
#pragma once

#define QV_EXPORT __attribute__((visibility("default")))
