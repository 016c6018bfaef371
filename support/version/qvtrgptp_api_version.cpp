// Version strings of the 802.1AS status query library (libqvtrgptp_api).
#include "support/version/version_table.h"

namespace {

// Declared before its definition so that the debug information refers to the one
// copy in read-only data instead of repeating the text.
using CommentsText = decltype(QV_VERSION_COMMENTS("qvtrgptp_api"));
extern const CommentsText kComments;
const CommentsText kComments = QV_VERSION_COMMENTS("qvtrgptp_api");

const char* const kVersionStrings[kVersionStringCount + 1] = {
    "nQVVersion_CompanyName=Hasket Instruments",
    "nQVVersion_LegalCopyright=Copyright (c) 2026 Hasket Instruments. All rights reserved.",
    "nQVVersion_ProductName=QVTRGPTP_API",
    "nQVVersion_OriginalFilename=libqvtrgptp_api.so.18.1.0",
    "nQVVersion_FileDescription=IEEE 802.1AS-2011 QV-Chronel Time Reference API Library",
    "nQVVersion_ProductVersion=18.1.0f0",
    "nQVVersion_FileVersion=18.1.0f0",
    "nQVVersion_InternalName=QVTRGPTP_API 18.1.0f0",
    kComments.text,
    nullptr,
};

}  // namespace

const char* const* getVersionStringArray() noexcept { return kVersionStrings; }
