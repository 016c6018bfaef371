// Version strings of the cable record dictionary (libqvkovadd).
#include "support/version/version_table.h"

namespace {

// Declared before its definition so that the debug information refers to the one
// copy in read-only data instead of repeating the text.
using CommentsText = decltype(QV_VERSION_COMMENTS("qvkovadd"));
extern const CommentsText kComments;
const CommentsText kComments = QV_VERSION_COMMENTS("qvkovadd");

const char* const kVersionStrings[kVersionStringCount + 1] = {
    "nQVVersion_CompanyName=Hasket Instruments",
    "nQVVersion_LegalCopyright=Copyright (c) 2026 Hasket Instruments. All rights reserved.",
    "nQVVersion_ProductName=QVKOVADD",
    "nQVVersion_OriginalFilename=libqvkovadd.so",
    "nQVVersion_FileDescription=QV KOVA Data Dictionary",
    "nQVVersion_ProductVersion=18.6.0f0",
    "nQVVersion_FileVersion=18.6.0f0",
    "nQVVersion_InternalName=QVKOVADD 18.6.0f0",
    kComments.text,
    nullptr,
};

}  // namespace

const char* const* getVersionStringArray() noexcept { return kVersionStrings; }

extern "C" const char* const* nQVVersion_QVKOVADD_getVersionStringArray(void) {
  return getVersionStringArray();
}
