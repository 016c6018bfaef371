// Version strings of the cable SDK library (libqvckovau).
#include "support/version/version_table.h"

namespace {

// Declared before its definition so that the debug information refers to the one
// copy in read-only data instead of repeating the text.
using CommentsText = decltype(QV_VERSION_COMMENTS("qvckovau"));
extern const CommentsText kComments;
const CommentsText kComments = QV_VERSION_COMMENTS("qvckovau");

const char* const kVersionStrings[kVersionStringCount + 1] = {
    "nQVVersion_CompanyName=Hasket Instruments",
    "nQVVersion_LegalCopyright=Copyright (c) 2026 Hasket Instruments. All rights reserved.",
    "nQVVersion_ProductName=QVCKOVA",
    "nQVVersion_OriginalFilename=libqvckovau.so.18.6.0",
    "nQVVersion_FileDescription=QV KOVA Cable SDK",
    "nQVVersion_ProductVersion=18.6.0f1",
    "nQVVersion_FileVersion=18.6.0f1",
    "nQVVersion_InternalName=QVCKOVA 18.6.0f1",
    kComments.text,
    nullptr,
};

}  // namespace

const char* const* getVersionStringArray() noexcept { return kVersionStrings; }
