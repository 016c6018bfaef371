// Interfaces of the system-configuration host, as the expert side sees them: the
// expert levels, the plug-and-play, create-delete and import-export interfaces, the
// property-bag levels, the string and tag enumerators, the notification sink and the
// bag collector; with their interface identifiers and the value types they carry.
//
// Layout rules every declaration here keeps, because the host calls these tables by
// position:
//  - slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release; every method
//    below is listed with its slot number in the table the host calls;
//  - no interface has a virtual destructor (it would add two slots): destructors are
//    protected and non-virtual, objects are destroyed by their own Release;
//  - results are HRESULTs, booleans are 32-bit integers (0 or 1), texts are BSTRs
//    that the receiver frees, names are NUL-terminated wide strings.
//
// Where the host leaves a choice open, it is fixed here once:
//  - the expert methods of slots 7 to 17 are split over IyxSysExpert (7 to 11),
//    IyxSysExpert2 (12 to 16) and IyxSysExpert3 (17); an object answers the four
//    expert identifiers with one table, so the split changes no slot;
//  - the bag methods are split over IyxSysPropertyBag (3 to 20), IyxSysPropertyBag2
//    (21, 22), IyxSysPropertyBag3 (23 to 26) and IyxSysPropertyBag4 (27 to 30);
//  - the notification sink and the bag collector get identifiers of this project's
//    own (the expert never asks for them by identifier), the sink receives the
//    notifying expert as its IUnknown, and the collector's slots 3 and 4, which the
//    expert never calls, are declared as Reserved3 and Reserved4;
//  - the four-argument SaveResource of the import-export interface is called
//    SaveResourceWithText here, so that it does not hide the three-argument one.
#pragma once

#include <cstdint>

#include "support/com/com_base.h"
#include "support/com/bstr.h"

// Change kinds of a notification.
enum : int32_t {
  kYxSysChangeAdded = 1,
  kYxSysChangeRemoved = 2,
  kYxSysChangeChanged = 3,
};

// A timestamp value: the absolute time in its two 64-bit words, the binary fraction
// of a second (units of 2^-64 s) first, then the signed seconds since 1904-01-01
// 00:00:00 UTC. All 16 bytes zero means that no time is set.
#pragma pack(push, 4)
struct yxSysAttrTimestampUTC {
  uint64_t fraction;
  int64_t seconds;
};
#pragma pack(pop)
static_assert(sizeof(yxSysAttrTimestampUTC) == 16 && alignof(yxSysAttrTimestampUTC) == 4);

// A local calendar time as the bag hands it out.
struct yxSysLocalTime {
  int32_t year;    // e.g. 2018
  int32_t month;   // 1 to 12
  int32_t day;     // day of the month
  int32_t hour;
  int32_t minute;
  int32_t second;
};
static_assert(sizeof(yxSysLocalTime) == 24);

struct IyxSysEnumStringList;
struct IyxSysEnumPropertyTag;
struct IyxSysPropertyBag4;

// {FB09815D-7F02-459F-87B8-78227BE84126}
inline constexpr GUID IID_IyxSysEnumStringList = {
    0xFB09815D, 0x7F02, 0x459F, {0x87, 0xB8, 0x78, 0x22, 0x7B, 0xE8, 0x41, 0x26}};
// {B21429CD-0DDD-48FA-9DDD-33A1CFA79CDE}
inline constexpr GUID IID_IyxSysEnumPropertyTag = {
    0xB21429CD, 0x0DDD, 0x48FA, {0x9D, 0xDD, 0x33, 0xA1, 0xCF, 0xA7, 0x9C, 0xDE}};
// {3E2F201D-CABE-466F-93AE-502244C18DDE}
inline constexpr GUID IID_IyxSysPropertyBag = {
    0x3E2F201D, 0xCABE, 0x466F, {0x93, 0xAE, 0x50, 0x22, 0x44, 0xC1, 0x8D, 0xDE}};
// {E275E061-297B-4463-A5F1-5D2D9D8F3898}
inline constexpr GUID IID_IyxSysPropertyBag2 = {
    0xE275E061, 0x297B, 0x4463, {0xA5, 0xF1, 0x5D, 0x2D, 0x9D, 0x8F, 0x38, 0x98}};
// {B122AAB9-2F03-4E75-A0D1-A0F7C7DF2838}
inline constexpr GUID IID_IyxSysPropertyBag3 = {
    0xB122AAB9, 0x2F03, 0x4E75, {0xA0, 0xD1, 0xA0, 0xF7, 0xC7, 0xDF, 0x28, 0x38}};
// {9F3973B1-2DAD-4ED7-98E5-DF0BDA39414C}
inline constexpr GUID IID_IyxSysPropertyBag4 = {
    0x9F3973B1, 0x2DAD, 0x4ED7, {0x98, 0xE5, 0xDF, 0x0B, 0xDA, 0x39, 0x41, 0x4C}};
// {9C257614-172D-4D5D-81BB-3D4F72BD30A4}
inline constexpr GUID IID_IyxSysExpertInfo = {
    0x9C257614, 0x172D, 0x4D5D, {0x81, 0xBB, 0x3D, 0x4F, 0x72, 0xBD, 0x30, 0xA4}};
// {B259235B-6978-4402-8910-E19E1295F326}
inline constexpr GUID IID_IyxSysExpert = {
    0xB259235B, 0x6978, 0x4402, {0x89, 0x10, 0xE1, 0x9E, 0x12, 0x95, 0xF3, 0x26}};
// {CF3357AD-3023-4121-A60E-2FF9B3A87BEE}
inline constexpr GUID IID_IyxSysExpert2 = {
    0xCF3357AD, 0x3023, 0x4121, {0xA6, 0x0E, 0x2F, 0xF9, 0xB3, 0xA8, 0x7B, 0xEE}};
// {A8D97CB7-BA52-43F6-ABFF-417631C6727A}
inline constexpr GUID IID_IyxSysExpert3 = {
    0xA8D97CB7, 0xBA52, 0x43F6, {0xAB, 0xFF, 0x41, 0x76, 0x31, 0xC6, 0x72, 0x7A}};
// {C20E7758-0346-431A-A411-BF7C1E736A60}
inline constexpr GUID IID_IyxSysExpertPlugPlay = {
    0xC20E7758, 0x0346, 0x431A, {0xA4, 0x11, 0xBF, 0x7C, 0x1E, 0x73, 0x6A, 0x60}};
// {1AC3D864-B9C4-41EB-AC70-649FD825D14D}
inline constexpr GUID IID_IyxSysExpertCreateDelete = {
    0x1AC3D864, 0xB9C4, 0x41EB, {0xAC, 0x70, 0x64, 0x9F, 0xD8, 0x25, 0xD1, 0x4D}};
// {D1740B5F-2210-4F24-B70A-742B2F069D1E}
inline constexpr GUID IID_IyxSysExpertImportExport = {
    0xD1740B5F, 0x2210, 0x4F24, {0xB7, 0x0A, 0x74, 0x2B, 0x2F, 0x06, 0x9D, 0x1E}};
// This project's own identifier for the notification sink.
// {54D86438-159A-4B3B-961D-A73D099E4EAE}
inline constexpr GUID IID_IyxSysExpertNotificationSink = {
    0x54D86438, 0x159A, 0x4B3B, {0x96, 0x1D, 0xA7, 0x3D, 0x09, 0x9E, 0x4E, 0xAE}};
// This project's own identifier for the bag collector.
// {16ABDB07-A5AB-46DE-B12B-6E7AF6AE1435}
inline constexpr GUID IID_IyxSysPropertyBagCollector = {
    0x16ABDB07, 0xA5AB, 0x46DE, {0xB1, 0x2B, 0x6E, 0x7A, 0xF6, 0xAE, 0x14, 0x35}};

// Resource names, one BSTR per element (the receiver frees each).
struct IyxSysEnumStringList : IUnknown {
  // 3: copies up to `count` names from the current position into `names`; `fetched`
  //    may be null only when count is 1. S_OK when count names were copied, S_FALSE
  //    when fewer.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, BSTR* names, ULONG* fetched) = 0;
  // 4: moves the position on by `count`; S_FALSE when the end came first.
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  // 5: back to the first name.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  // 6: a new enumerator over the same names at the same position.
  virtual HRESULT STDMETHODCALLTYPE Clone(IyxSysEnumStringList** out) = 0;

 protected:
  ~IyxSysEnumStringList() = default;
};

// Property tags (unsigned 32-bit), ascending.
struct IyxSysEnumPropertyTag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, uint32_t* tags, ULONG* fetched) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;                                   // 4
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;                                             // 5
  virtual HRESULT STDMETHODCALLTYPE Clone(IyxSysEnumPropertyTag** out) = 0;                  // 6

 protected:
  ~IyxSysEnumPropertyTag() = default;
};

// A set of typed values keyed by property tag. Type codes: 1 bool, 2 int, 3 unsigned,
// 4 double, 5 GUID, 6 string, 7 timestamp.
struct IyxSysPropertyBag : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTags(IyxSysEnumPropertyTag** out) = 0;             // 3
  virtual HRESULT STDMETHODCALLTYPE HasProperty(uint32_t tag) = 0;                        // 4
  virtual HRESULT STDMETHODCALLTYPE GetPropertyType(uint32_t tag, int32_t* type) = 0;     // 5
  virtual HRESULT STDMETHODCALLTYPE RemoveProperty(uint32_t tag) = 0;                     // 6
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;                                          // 7
  virtual HRESULT STDMETHODCALLTYPE SetBool(uint32_t tag, int32_t value) = 0;             // 8
  virtual HRESULT STDMETHODCALLTYPE SetInt(uint32_t tag, int32_t value) = 0;              // 9
  virtual HRESULT STDMETHODCALLTYPE SetUnsigned(uint32_t tag, uint32_t value) = 0;        // 10
  virtual HRESULT STDMETHODCALLTYPE SetDouble(uint32_t tag, double value) = 0;            // 11
  virtual HRESULT STDMETHODCALLTYPE SetGuid(uint32_t tag, GUID value) = 0;                // 12
  virtual HRESULT STDMETHODCALLTYPE SetString(uint32_t tag, BSTR text) = 0;               // 13
  virtual HRESULT STDMETHODCALLTYPE Reserved14() = 0;                                     // 14: E_NOTIMPL
  virtual HRESULT STDMETHODCALLTYPE GetBool(uint32_t tag, int32_t* out) = 0;              // 15
  virtual HRESULT STDMETHODCALLTYPE GetInt(uint32_t tag, int32_t* out) = 0;               // 16
  virtual HRESULT STDMETHODCALLTYPE GetUnsigned(uint32_t tag, uint32_t* out) = 0;         // 17
  virtual HRESULT STDMETHODCALLTYPE GetDouble(uint32_t tag, double* out) = 0;             // 18
  virtual HRESULT STDMETHODCALLTYPE GetGuid(uint32_t tag, GUID* out) = 0;                 // 19
  virtual HRESULT STDMETHODCALLTYPE GetString(uint32_t tag, BSTR* out) = 0;               // 20

 protected:
  ~IyxSysPropertyBag() = default;
};

struct IyxSysPropertyBag2 : IyxSysPropertyBag {
  virtual HRESULT STDMETHODCALLTYPE GetLocalTime(uint32_t tag, yxSysLocalTime* out) = 0;  // 21
  virtual HRESULT STDMETHODCALLTYPE Copy(IyxSysPropertyBag4** out) = 0;                   // 22

 protected:
  ~IyxSysPropertyBag2() = default;
};

struct IyxSysPropertyBag3 : IyxSysPropertyBag2 {
  virtual HRESULT STDMETHODCALLTYPE ClearModified() = 0;                                              // 23
  virtual HRESULT STDMETHODCALLTYPE GetModifiedTags(IyxSysEnumPropertyTag** out) = 0;                 // 24
  virtual HRESULT STDMETHODCALLTYPE GetTimestamp(uint32_t tag, yxSysAttrTimestampUTC* out) = 0;       // 25
  virtual HRESULT STDMETHODCALLTYPE SetTimestamp(uint32_t tag, const yxSysAttrTimestampUTC* value) = 0;  // 26

 protected:
  ~IyxSysPropertyBag3() = default;
};

struct IyxSysPropertyBag4 : IyxSysPropertyBag3 {
  virtual HRESULT STDMETHODCALLTYPE Lock() = 0;                                           // 27
  virtual HRESULT STDMETHODCALLTYPE Unlock() = 0;                                         // 28
  virtual HRESULT STDMETHODCALLTYPE ClearModifiedTag(uint32_t tag, int32_t* anyLeft) = 0;  // 29
  virtual HRESULT STDMETHODCALLTYPE MarkModified(uint32_t tag) = 0;                       // 30

 protected:
  ~IyxSysPropertyBag4() = default;
};

// The host's receiver of change notifications.
struct IyxSysExpertNotificationSink : IUnknown {
  // 3: `expert` is the notifying expert object, `kind` one of the change kinds,
  //    `names` the resource names (the sink adds its own reference to keep it).
  virtual HRESULT STDMETHODCALLTYPE OnResourcesChanged(IUnknown* expert, int32_t kind,
                                     IyxSysEnumStringList* names) = 0;

 protected:
  ~IyxSysExpertNotificationSink() = default;
};

// The host's receiver of the bags of a full listing.
struct IyxSysPropertyBagCollector : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;                       // 3: never called by the expert
  virtual HRESULT STDMETHODCALLTYPE Reserved4() = 0;                       // 4: never called by the expert
  virtual HRESULT STDMETHODCALLTYPE AddBag(IyxSysPropertyBag4* bag) = 0;   // 5: one bag per call

 protected:
  ~IyxSysPropertyBagCollector() = default;
};

struct IyxSysExpertInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetExpertGuid(GUID* out) = 0;   // 3
  virtual HRESULT STDMETHODCALLTYPE GetDisplayName(BSTR* out) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE GetVersion(BSTR* out) = 0;      // 5
  virtual HRESULT STDMETHODCALLTYPE GetExpertName(BSTR* out) = 0;   // 6

 protected:
  ~IyxSysExpertInfo() = default;
};

struct IyxSysExpert : IyxSysExpertInfo {
  virtual HRESULT STDMETHODCALLTYPE Initialize() = 0;                                                  // 7
  virtual HRESULT STDMETHODCALLTYPE Shutdown() = 0;                                                    // 8
  virtual HRESULT STDMETHODCALLTYPE GetAllPropertyBags(IyxSysPropertyBagCollector* collector) = 0;     // 9
  virtual HRESULT STDMETHODCALLTYPE ListResourceNames(IyxSysEnumStringList** out) = 0;                 // 10
  virtual HRESULT STDMETHODCALLTYPE GetPropertyBag(const wchar_t* name, IyxSysPropertyBag** out) = 0;  // 11

 protected:
  ~IyxSysExpert() = default;
};

struct IyxSysExpert2 : IyxSysExpert {
  // 12: `tags` may hold `count` tags; `flag` is passed through to the expert.
  virtual HRESULT STDMETHODCALLTYPE RefreshPropertyBag(const wchar_t* name, uint32_t count, const uint32_t* tags,
                                     int32_t flag, IyxSysPropertyBag** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLocale(int32_t lcid) = 0;  // 13
  // 14: `movedOther` receives 1 when another resource had to give up the new name,
  //     whose resource name then goes into `otherName`.
  virtual HRESULT STDMETHODCALLTYPE RenameResource(const wchar_t* name, const wchar_t* newName, int32_t flags,
                                 int32_t* movedOther, BSTR* otherName) = 0;
  virtual HRESULT STDMETHODCALLTYPE ValidateResource(const wchar_t* name, IyxSysPropertyBag* bag,
                                   IyxSysEnumPropertyTag** outTags, BSTR* outText) = 0;  // 15
  virtual HRESULT STDMETHODCALLTYPE SaveResource(const wchar_t* name, IyxSysPropertyBag* bag,
                               int32_t* outFlag) = 0;  // 16

 protected:
  ~IyxSysExpert2() = default;
};

struct IyxSysExpert3 : IyxSysExpert2 {
  virtual HRESULT STDMETHODCALLTYPE ListResourceTags(const wchar_t* name, IyxSysEnumPropertyTag** out) = 0;  // 17

 protected:
  ~IyxSysExpert3() = default;
};

struct IyxSysExpertPlugPlay : IUnknown {
  // 3: a non-null sink replaces the current one; null clears it.
  virtual HRESULT STDMETHODCALLTYPE SetNotificationSink(IyxSysExpertNotificationSink* sink) = 0;

 protected:
  ~IyxSysExpertPlugPlay() = default;
};

struct IyxSysExpertCreateDelete : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE ValidateNewResource(IyxSysPropertyBag* bag, IyxSysEnumPropertyTag** outTags,
                                      BSTR* outText) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CreateResource(IyxSysPropertyBag* bag, BSTR* outText,
                                 IyxSysPropertyBag** outBag) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE DeleteResource(const wchar_t* name, int32_t mode, int32_t* outFlag,
                                 BSTR* outText) = 0;  // 5

 protected:
  ~IyxSysExpertCreateDelete() = default;
};

struct IyxSysExpertImportExport : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSettableTags(const wchar_t* name, IyxSysEnumPropertyTag** out) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE ImportResources(IyxSysPropertyBag* bag, BSTR* outText,
                                  IyxSysEnumStringList** outNames, int32_t* outCount) = 0;  // 4
  virtual HRESULT STDMETHODCALLTYPE SaveResourceWithText(const wchar_t* name, IyxSysPropertyBag* bag,
                                       int32_t* outFlag, BSTR* outText) = 0;  // 5

 protected:
  ~IyxSysExpertImportExport() = default;
};

// The expert library's entry: creates one expert object and hands it out with one
// reference.
extern "C" typedef HRESULT (*PFN_createKOVASysApiExpert)(IUnknown** out);
