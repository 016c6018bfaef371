// Version strings of the device connection library (libqvpkovau).
#include "support/version/version_table.h"

namespace {

constexpr auto kComments = qv::version::makeComments("nQVVersion_Comments=", __DATE__, __TIME__,
                                                     QV_VERSION_CONFIGURATION("qvpkovau"));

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
