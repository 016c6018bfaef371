// The entry points of a stand-in data-dictionary plug-in with one component, as
// the storage stand-in loads every dictionary: yxsGetComponentInfoCount (1),
// yxsGetComponentInfo (the component GUID, version 1.0), yxsGetAsComponent (the
// component record with the GUID at byte 16) and yxsGetDictionary. Used once per
// plug-in, at namespace scope, after the component GUID and the tYxsDictionary.
#pragma once

#include <cstdint>
#include <cstring>

#include "cable/dictionary/yxs_dd_framework.h"

// Expands into the four exported entry points of a plug-in library, so it can appear only once per
// library. Each returns 0 on success and a nonzero code when an output pointer is null; the two
// info calls use one code and the other two a different one. yxsGetComponentInfo accepts only
// index 0, because the count is 1, and it leaves its wide-string argument untouched.
// yxsGetAsComponent zeroes kYxsComponentRecordSize bytes, so the caller's buffer must be at least
// that large, and then copies the GUID to byte offset 16. yxsGetDictionary hands out the
// dictionary's address, so both arguments must be objects of static storage whose address can be
// taken.
#define YXS_SIM_DICTIONARY_PLUGIN(componentGuid, dictionary)                                                 \
  extern "C" __attribute__((visibility("default"))) int32_t yxsGetComponentInfoCount(int* count) {           \
    if (count == nullptr) return static_cast<int32_t>(0x80004005);                                           \
    *count = 1;                                                                                              \
    return 0;                                                                                                \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) int32_t yxsGetComponentInfo(int index, GUID* component,  \
                                                                                uint32_t* version, wchar_t*) { \
    if (index != 0 || component == nullptr || version == nullptr) return static_cast<int32_t>(0x80004005);   \
    *component = (componentGuid);                                                                            \
    *version = 0x01000000;                                                                                   \
    return 0;                                                                                                \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) int32_t yxsGetAsComponent(void* record) {                \
    if (record == nullptr) return static_cast<int32_t>(0x80004003);                                          \
    std::memset(record, 0, kYxsComponentRecordSize);                                                         \
    std::memcpy(static_cast<unsigned char*>(record) + 16, &(componentGuid), sizeof(GUID));                   \
    return 0;                                                                                                \
  }                                                                                                          \
  extern "C" __attribute__((visibility("default"))) int32_t yxsGetDictionary(const tYxsDictionary** out) {   \
    if (out == nullptr) return static_cast<int32_t>(0x80004003);                                             \
    *out = &(dictionary);                                                                                    \
    return 0;                                                                                                \
  }
