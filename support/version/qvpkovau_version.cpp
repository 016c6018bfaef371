// Version strings of the device connection library (libqvpkovau).
#include "support/version/version_table.h"

namespace {

// Declared before its definition so that the debug information refers to the one
// copy in read-only data instead of repeating the text.
using CommentsText = decltype(QV_VERSION_COMMENTS("qvpkovau"));
extern const CommentsText kComments;
const CommentsText kComments = QV_VERSION_COMMENTS("qvpkovau");

const char* const kVersionStrings[kVersionStringCount + 1] = {
    "nQVVersion_CompanyName=Hasket Instruments",
    "nQVVersion_LegalCopyright=Copyright (c) 2026 Hasket Instruments. All rights reserved.",
    "nQVVersion_ProductName=QVPKOVA",
    "nQVVersion_OriginalFilename=libqvpkovau.so.18.6.0",
    "nQVVersion_FileDescription=QV KOVA Pal Device SDK",
    "nQVVersion_ProductVersion=18.6.0f1",
    "nQVVersion_FileVersion=18.6.0f1",
    "nQVVersion_InternalName=QVPKOVA 18.6.0f1",
    kComments.text,
    nullptr,
};

}  // namespace

const char* const* getVersionStringArray() noexcept { return kVersionStrings; }
