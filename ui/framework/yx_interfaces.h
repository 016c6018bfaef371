// The configuration explorer's COM-style interfaces, as the framework sees them:
// those the framework answers to the host (providers, item UIs, commands, menus,
// wizards, bindable items, record and attribute enumerators) and those the host
// answers to the framework (host services, host object, the extra host interface,
// the entry builder, the system-object source).
//
// The host calls these tables by position, so every method is listed with its
// slot (0-2 are IUnknown). Slots whose meaning the host keeps to itself are held by
// numbered methods (ProviderSlot7, ...) with their argument counts (stdcall: the
// callee pops its arguments, so the counts matter on 32-bit Windows). Unnamed
// arguments are pointer-width (UINT_PTR) unless the host passes a 32-bit value.
// Several identifiers answered by one table form a chain of empty derived
// interfaces. No interface has a virtual destructor.
#pragma once

#include <cstdint>

#include "cable/store/yxs_storage.h"
#include "ui/framework/cqvim.h"
#include "ui/framework/platform/yx_platform.h"
#include "ui/framework/yx_records.h"

// Each use defines an inline constexpr IID named IID_ plus the interface name; inline lets every
// translation unit that includes the header share one definition, and the eleven arguments fill
// Data1, Data2, Data3 and the eight Data4 bytes in that order.
#define YX_IID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr IID IID_##name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};

// COM map entries, such as those in CyxCreateNewWizard, name these constants, so a query is
// matched against exactly the values listed here; altering any argument makes the host's request
// for that interface stop matching.
YX_IID(IyxProvider, 0xB7352CE0, 0xDAEF, 0x11D2, 0x95, 0x4B, 0x00, 0x60, 0x97, 0xB7, 0x7F, 0xC1)
YX_IID(IyxProvider2, 0xE047C79C, 0x91EB, 0x4CB0, 0xAF, 0xEE, 0xBE, 0xC2, 0x8D, 0xF5, 0x0E, 0xA1)
YX_IID(IyxProvider3, 0xA85B2124, 0xAFDA, 0x4E38, 0x93, 0x1E, 0xB9, 0xE4, 0xAC, 0xA2, 0x2B, 0xDD)
YX_IID(IyxProvider4, 0x6E07EB5C, 0x51A8, 0x4D27, 0xAF, 0x45, 0x58, 0x64, 0x4E, 0xF9, 0xD5, 0xEB)
YX_IID(IyxProvider5, 0xA7E5C5DF, 0x5099, 0x4E53, 0xB8, 0x19, 0x10, 0x64, 0x72, 0x61, 0xF8, 0x06)
YX_IID(IyxQuestionableProvider, 0xB410A108, 0x717C, 0x4DEC, 0x9B, 0x21, 0x76, 0x3C, 0x17, 0xEB, 0x45, 0x9A)
YX_IID(IyxObjectDeleter, 0x7576FF69, 0x04D3, 0x4D82, 0xB0, 0xA5, 0x15, 0xD1, 0xCE, 0xE7, 0x18, 0xD9)
YX_IID(IyxReportable, 0x392574D4, 0x4D33, 0x4BEC, 0x89, 0x8A, 0x0A, 0x80, 0xBE, 0x02, 0x55, 0xF8)
YX_IID(IyxTechSupport, 0xDD4BD904, 0xBA32, 0x4BFA, 0xAA, 0x5E, 0xB4, 0x97, 0xC0, 0x03, 0x7E, 0x26)
YX_IID(IyxBatchPopupMenu, 0x6BEB13C8, 0x6CCE, 0x4018, 0x86, 0x0C, 0xAE, 0x3D, 0x08, 0xBC, 0xD6, 0x57)
YX_IID(IyxBatchMenu, 0x6077A330, 0xE00B, 0x49C1, 0xB7, 0xB2, 0xEC, 0x2E, 0xBC, 0xDB, 0x16, 0x9E)
YX_IID(IyxBatchToolbar, 0xC12D63CB, 0x6D69, 0x4FD0, 0x84, 0x87, 0x61, 0x01, 0xD9, 0x54, 0x00, 0x7E)
YX_IID(IyxBatchCommand, 0xADEDDFEF, 0x8B89, 0x4DF3, 0xA7, 0x83, 0x67, 0x71, 0x57, 0x7F, 0x1A, 0x14)
YX_IID(IyxItemUI, 0x068CEEA0, 0xD809, 0x11D2, 0x95, 0x4B, 0x00, 0x60, 0x97, 0xB7, 0x7F, 0xC1)
YX_IID(IyxItemUI2, 0xEB0BB83E, 0xB1EC, 0x48E6, 0xB6, 0xDA, 0x4C, 0x77, 0x17, 0xDF, 0x71, 0x1E)
YX_IID(IyxItemUI3, 0xB62F77EA, 0xFB68, 0x4E99, 0x9F, 0x8C, 0x64, 0xA0, 0x7A, 0xC2, 0x0C, 0x53)
YX_IID(IyxItemUI4, 0xF61A1ED0, 0xA03D, 0x4236, 0x8F, 0x05, 0x30, 0x0D, 0x5A, 0xB4, 0xD9, 0x1B)
YX_IID(IyxItemUI5, 0x4C163C4A, 0xC6D2, 0x497B, 0x90, 0x05, 0x7E, 0x82, 0x3D, 0xFB, 0x80, 0x19)
YX_IID(IyxBindable, 0xD90E2BD6, 0x3EF6, 0x463C, 0xA7, 0x83, 0x5B, 0xC3, 0x07, 0xB7, 0xA4, 0xF6)
YX_IID(IyxBindable2, 0x30008506, 0x992A, 0x42A5, 0x82, 0x5F, 0xCC, 0x98, 0xA7, 0xC9, 0xDA, 0x08)
YX_IID(IyxUnBindable, 0x046F23B6, 0x5EEF, 0x4B69, 0x9C, 0xEE, 0x76, 0xCD, 0x5E, 0x86, 0xE1, 0x55)
YX_IID(IyxPersistableItem, 0x3A95B318, 0x2FE2, 0x44B3, 0xAF, 0x29, 0x9F, 0xDE, 0x04, 0x2F, 0x89, 0xE6)
YX_IID(IyxPersistableItem2, 0x009B8C2B, 0xB205, 0x423D, 0xB3, 0x48, 0xBE, 0x5D, 0xEB, 0xD7, 0x21, 0x74)
YX_IID(IyxPersistableItem3, 0x66F8E160, 0xD3ED, 0x43AD, 0xB0, 0x7B, 0xBD, 0x71, 0x27, 0x02, 0x9E, 0x97)
YX_IID(IyxDeviceOverride, 0xDE5D34AC, 0x91C7, 0x4671, 0xB8, 0x20, 0x57, 0x1F, 0xE4, 0x25, 0x8A, 0x14)
YX_IID(IyxCommand, 0x89F2A0A9, 0x2E9A, 0x42DC, 0x8C, 0x72, 0x62, 0x03, 0x68, 0x7E, 0x28, 0x3E)
YX_IID(IyxCommand2, 0x44480842, 0x4C1A, 0x4431, 0xB7, 0x45, 0x7B, 0xC9, 0x67, 0x7D, 0x6E, 0xD5)
YX_IID(IyxPopupMenu, 0xB9EEAAFF, 0xA33E, 0x45B0, 0xA3, 0xEA, 0x48, 0xCC, 0x64, 0x2B, 0x22, 0x04)
YX_IID(IyxMenu, 0x983654E4, 0x10EA, 0x48D9, 0x8B, 0x40, 0x26, 0x67, 0xC8, 0x64, 0x7F, 0x33)
YX_IID(IyxToolbar, 0x797AC146, 0xD70B, 0x4CFB, 0xA3, 0xEA, 0x39, 0x01, 0xDB, 0xF5, 0xEA, 0x94)
YX_IID(IyxStatusbar, 0xFBB9203C, 0x506F, 0x4CE6, 0x93, 0x77, 0xAC, 0x30, 0xD7, 0x4B, 0x72, 0x16)
YX_IID(IyxCreateNewWizard, 0x9D370E12, 0x5A3D, 0x11D3, 0x9E, 0x8F, 0x00, 0x60, 0x97, 0xB7, 0x7F, 0xC1)
YX_IID(IyxCreateNewWizard2, 0xFBF64F2C, 0x3A38, 0x47FC, 0x82, 0x03, 0x26, 0x5C, 0x50, 0xE2, 0xCB, 0xB4)
YX_IID(IyxCreateNewWizard3, 0xED486801, 0x230D, 0x45F5, 0xA2, 0x0C, 0xD1, 0xD3, 0xE5, 0x1D, 0x3D, 0xBC)
YX_IID(IyxCreateNewWizard4, 0xC4C8CD81, 0x6743, 0x4D25, 0xB4, 0xA8, 0xE1, 0xD0, 0x6C, 0xD0, 0x80, 0xBA)
YX_IID(IyxCreateNewWizard5, 0xB9ECDCCB, 0xE555, 0x452A, 0xA2, 0x7C, 0x7F, 0x5B, 0x5C, 0x5E, 0x6B, 0x92)
YX_IID(IyxEnumItemUIAttributes, 0x8916EDBA, 0x9ECF, 0x4B75, 0x89, 0x57, 0x91, 0x6C, 0xAF, 0x1D, 0xCA, 0x08)
YX_IID(IyxItemUIAttribute, 0xAF025DC3, 0x246E, 0x4207, 0xA5, 0x37, 0xA2, 0x0A, 0xAE, 0xA9, 0x57, 0x4E)
YX_IID(IEnumQVIM, 0x827D9992, 0x2923, 0x4779, 0x8F, 0x59, 0x42, 0x82, 0xFE, 0x78, 0xD4, 0xF5)
YX_IID(IyxHostServices, 0x3375C712, 0xF3B5, 0x4AFC, 0xB8, 0x5E, 0x79, 0x63, 0xB9, 0x96, 0x01, 0x24)
YX_IID(IyxHostObject, 0x8426EE3F, 0xC1D7, 0x4E6B, 0x8F, 0xDF, 0x2C, 0x9F, 0x46, 0x1F, 0xC1, 0x41)
// The host object's further interface that IyxProvider slot 21 hands out.
YX_IID(IyxHostExtension, 0xEC070E2E, 0x3305, 0x457E, 0xB4, 0xEC, 0xB6, 0x8D, 0x52, 0x63, 0xD5, 0xDC)
// The explorer object's source of its system object (slot 4).
YX_IID(IyxSystemObjectSource, 0x5736ADE7, 0xEB18, 0x4774, 0x89, 0x1A, 0x15, 0xC5, 0x0C, 0x46, 0x0C, 0x57)

#undef YX_IID

#define YX_METHOD(name) virtual HRESULT STDMETHODCALLTYPE name

struct IyxHostServices;
// IyxCommandBuilder is defined near the end of the header, yet the Build methods of the batch and
// item menus take a pointer to it, which this forward declaration allows.
struct IyxCommandBuilder;
// IyxBindable slot 4 names IEnumQVIM before its definition further down; only its pointer type is
// needed there.
struct IEnumQVIM;
// IyxItemUI slot 41 returns this enumerator, which is defined after the item UI.
struct IyxEnumItemUIAttributes;

// ---- Provider -----------------------------------------------------------------

// One table of 22 methods answers IyxProvider to IyxProvider5.
struct IyxProvider : IUnknown {
  // The slot numbers in the trailing comments are vtable positions fixed purely by declaration
  // order, so inserting, removing or reordering a method here moves every later slot and the host
  // ends up calling the wrong function.
  YX_METHOD(Initialize)(IUnknown* services, std::uint32_t a, std::uint32_t b, IUnknown* host) = 0;        // 3
  YX_METHOD(Terminate)() = 0;                                                                              // 4
  YX_METHOD(GetSharedValue)(std::uint32_t* out) = 0;                                                       // 5
  YX_METHOD(SetSharedValue)(std::uint32_t value) = 0;                                                      // 6
  // A held slot keeps its exact parameter list even though nothing here names its meaning: with
  // three 32-bit arguments the callee pops 12 bytes on 32-bit Windows, and a different count would
  // leave the host's stack unbalanced.
  YX_METHOD(ProviderSlot7)(std::uint32_t a, std::uint32_t b, std::uint32_t c) = 0;                         // 7
  // Six 32-bit arguments: 6 × 4 = 24 bytes for the callee to remove on 32-bit Windows.
  YX_METHOD(ProviderSlot8)(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t e,
                           std::uint32_t f) = 0;                                                           // 8
  // The unused first argument still has to be declared so that out stays in the second position,
  // where the host passes it.
  YX_METHOD(ProviderSlot9)(UINT_PTR ignored, std::uint32_t* out) = 0;                                      // 9
  YX_METHOD(GetItemClasses)(GUID** out, ULONG* count) = 0;                                                 // 10
  YX_METHOD(GetProviderInfo)(YX_PROVIDER_INFO* out) = 0;                                                   // 11
  YX_METHOD(ProviderSlot12)(std::uint32_t* out1, std::uint32_t* out2, UINT_PTR ignored) = 0;               // 12
  YX_METHOD(HostCreateItemUI)(const CQVIM* item, IUnknown* outer, IUnknown** out) = 0;                     // 13
  YX_METHOD(HostCreateNthItemUI)(const CQVIM* item, IUnknown* resource, std::uint32_t skip, IUnknown* outer,
                                 IUnknown** out) = 0;                                                      // 14
  // Receives the host's IyxExtraHost, declared below, which carries RemoveHostItem at slot 9.
  YX_METHOD(SetExtraHostInterface)(IUnknown* extra) = 0;                                                   // 15
  YX_METHOD(HostGetItemClassName)(const GUID* itemClass, BSTR* name) = 0;                                  // 16
  YX_METHOD(GetItemTypes)(YX_ITEM_TYPE** out, ULONG* count) = 0;                                           // 17
  YX_METHOD(ProviderSlot18)(std::uint32_t* out) = 0;                                                       // 18
  YX_METHOD(ProviderSlot19)() = 0;                                                                         // 19
  YX_METHOD(ProviderSlot20)(std::uint32_t a, std::uint32_t b) = 0;                                         // 20
  // Hands out the host object's further interface, the one identified by IID_IyxHostExtension.
  YX_METHOD(GetHostExtension)(IUnknown** out) = 0;                                                         // 21
  // Unlike the other getters, the out parameter is typed as IyxHostServices, which is why that
  // interface is forward-declared at the top.
  YX_METHOD(QueryHostServices)(IyxHostServices** out) = 0;                                                 // 22
  YX_METHOD(GetBindableInterfaces)(GUID** out, ULONG* count) = 0;                                          // 23
  // Slot 24 closes the table: slots 3 to 24 make 24 - 3 + 1 = 22 methods, the count above the
  // struct, and 25 entries with the three IUnknown slots.
  YX_METHOD(ProviderSlot24)() = 0;                                                                         // 24

 protected:
  // Protected and non-virtual: deleting through an interface pointer does not compile, so objects
  // end through IUnknown::Release, and no destructor entry is added that would shift the slot
  // positions.
  ~IyxProvider() = default;
};
// Each derived interface adds no method, so a pointer to IyxProvider5 also serves as IyxProvider;
// one object pointer can answer all five identifiers with the same table.
struct IyxProvider2 : IyxProvider {};
struct IyxProvider3 : IyxProvider2 {};
struct IyxProvider4 : IyxProvider3 {};
struct IyxProvider5 : IyxProvider4 {};

// One query returning parallel arrays: index i of guids pairs with index i of values, for i from 0
// to count - 1.
struct IyxQuestionableProvider : IUnknown {
  // Two parallel CoTaskMem arrays of `count` entries (the receiver frees both).
  YX_METHOD(GetQuestionableItems)(GUID** guids, std::uint32_t** values, ULONG* count) = 0;  // 3

 protected:
  ~IyxQuestionableProvider() = default;
};

struct IyxObjectDeleter : IUnknown {
  // Three pointer-width arguments, 12 bytes for the callee to pop on 32-bit Windows; slot 4 has
  // the same shape.
  YX_METHOD(DeleteObjects)(UINT_PTR a, UINT_PTR b, UINT_PTR c) = 0;  // 3
  YX_METHOD(DeleterSlot4)(UINT_PTR a, UINT_PTR b, UINT_PTR c) = 0;   // 4

 protected:
  ~IyxObjectDeleter() = default;
};

struct IyxReportable : IUnknown {
  YX_METHOD(WriteReport)(UINT_PTR a, UINT_PTR b, UINT_PTR c, IUnknown* writer) = 0;  // 3
  // GetName sits at slot 4 here but at slot 3 in IyxItemUI; a class deriving from both can
  // override both with one GetName, since each base keeps its own table position.
  YX_METHOD(GetName)(BSTR* out) = 0;                                                 // 4
  // Same signature and slot as IyxItemUI::GetImage, so one override in a class deriving from both
  // serves both tables.
  YX_METHOD(GetImage)(std::uint32_t kind, HICON* out) = 0;                           // 5

 protected:
  ~IyxReportable() = default;
};

struct IyxTechSupport : IUnknown {
  YX_METHOD(TechSupportSlot3)(UINT_PTR a, UINT_PTR b) = 0;                          // 3
  // Four pointer-width arguments: 16 bytes popped by the callee on 32-bit Windows.
  YX_METHOD(TechSupportSlot4)(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d) = 0;  // 4

 protected:
  ~IyxTechSupport() = default;
};

// Provider-level menus: slot 3 builds; slot 4 is not used by the host we know.
struct IyxBatchBuild : IUnknown {
  // Unlike IyxBuild::Build, the builder arrives between two 32-bit values, so the signatures
  // differ and an override of one never overrides the other.
  YX_METHOD(Build)(std::uint32_t a, IyxCommandBuilder* builder, std::uint32_t b) = 0;  // 3
  YX_METHOD(BatchSlot4)() = 0;                                                         // 4

 protected:
  ~IyxBatchBuild() = default;
};
// A class deriving from several of these three gets one IyxBatchBuild base per interface, and a
// single Build override then serves all of them, so Build alone cannot tell which interface the
// host used.
struct IyxBatchPopupMenu : IyxBatchBuild {};
struct IyxBatchMenu : IyxBatchBuild {};
struct IyxBatchToolbar : IyxBatchBuild {};

struct IyxBatchCommand : IUnknown {
  YX_METHOD(BatchInvoke)(yxCommandKey key, UINT_PTR value) = 0;     // 3
  // Slots 4 to 6 all take two pointer-width arguments, 8 bytes each call on 32-bit Windows.
  YX_METHOD(BatchSlot4)(UINT_PTR a, UINT_PTR b) = 0;                // 4
  YX_METHOD(BatchSlot5)(UINT_PTR a, UINT_PTR b) = 0;                // 5
  YX_METHOD(BatchSlot6)(UINT_PTR a, UINT_PTR b) = 0;                // 6

 protected:
  ~IyxBatchCommand() = default;
};

// ---- Commands and menus of an item --------------------------------------------

struct IyxCommand : IUnknown {
  // IyxItemUI declares an InvokeCommand with the same signature at slot 12; a class deriving from
  // both serves both positions with one override.
  YX_METHOD(InvokeCommand)(yxCommandKey key) = 0;                                          // 3
  YX_METHOD(QueryCommandInfo)(void* query) = 0;                                            // 4
  YX_METHOD(GetCommandState)(yxCommandKey key, std::uint32_t* state) = 0;                  // 5
  YX_METHOD(SetCommandState)(yxCommandKey key, std::uint32_t state, std::uint32_t* previous) = 0;  // 6
  YX_METHOD(CommandSlot7)(UINT_PTR value) = 0;                                             // 7
  YX_METHOD(CommandSlot8)(UINT_PTR value) = 0;                                             // 8

 protected:
  ~IyxCommand() = default;
};
// Adds no method, so IID_IyxCommand2 can be answered with the same table as IID_IyxCommand.
struct IyxCommand2 : IyxCommand {};

// The item-level menus: slot 3 builds with the host's flags (bit 1: passed on to
// a delegate).
struct IyxBuild : IUnknown {
  YX_METHOD(Build)(std::uint32_t flags, IyxCommandBuilder* builder) = 0;  // 3

 protected:
  ~IyxBuild() = default;
};
// Four identifiers share one Build shape; a class deriving from several of them serves all with a
// single Build override, which receives only flags and builder, with nothing naming which of the
// four interfaces was called.
struct IyxPopupMenu : IyxBuild {};
struct IyxMenu : IyxBuild {};
struct IyxToolbar : IyxBuild {};
struct IyxStatusbar : IyxBuild {};

// ---- Item UI ------------------------------------------------------------------

// One table of 46 methods answers IyxItemUI to IyxItemUI5.
struct IyxItemUI : IUnknown {
  YX_METHOD(GetName)(BSTR* out) = 0;                                                          // 3
  YX_METHOD(SetName)(const wchar_t* name) = 0;                                                // 4
  YX_METHOD(GetImage)(std::uint32_t kind, HICON* out) = 0;                                    // 5
  YX_METHOD(GetObjectId)(GUID* out) = 0;                                                      // 6
  YX_METHOD(GetChildRecords)(std::uint32_t flags, ULONG* count, CQVIM** records) = 0;         // 7
  // Six pointer-width inputs and one out pointer: 7 × 4 = 28 bytes popped on 32-bit Windows.
  YX_METHOD(ItemSlot8)(UINT_PTR a, UINT_PTR b, UINT_PTR c, UINT_PTR d, UINT_PTR e, UINT_PTR f,
                       std::uint32_t* out) = 0;                                               // 8
  // Slots 9 to 11 carry the argument lists of IDataObject's GetData, EnumFormatEtc and
  // QueryGetData, but at positions in this table, not in an IDataObject table, so the item UI
  // cannot be handed out as an IDataObject by position.
  YX_METHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) = 0;                               // 9
  YX_METHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** out) = 0;                        // 10
  YX_METHOD(QueryGetData)(FORMATETC* format) = 0;                                             // 11
  YX_METHOD(InvokeCommand)(yxCommandKey key) = 0;                                             // 12
  // Slots 13 to 16 have IyxBuild::Build's flags-and-builder shape; keep the order context menu,
  // menu, status bar, toolbar, which swaps toolbar and status bar relative to the identifier list
  // above.
  YX_METHOD(BuildContextMenu)(std::uint32_t flags, IyxCommandBuilder* builder) = 0;           // 13
  YX_METHOD(BuildMenu)(std::uint32_t flags, IyxCommandBuilder* builder) = 0;                  // 14
  YX_METHOD(BuildStatusbar)(std::uint32_t flags, IyxCommandBuilder* builder) = 0;             // 15
  YX_METHOD(BuildToolbar)(std::uint32_t flags, IyxCommandBuilder* builder) = 0;               // 16
  YX_METHOD(GetFlags)(std::uint32_t* out) = 0;                                                // 17
  YX_METHOD(SetFlags)(std::uint32_t value) = 0;                                               // 18
  YX_METHOD(Notify)(std::uint32_t kind, UINT_PTR value) = 0;                                  // 19
  YX_METHOD(OnKey)(std::uint32_t message, std::uint32_t key, UINT_PTR value) = 0;             // 20
  YX_METHOD(GetHelp)(std::uint32_t kind, BSTR* text, std::uint32_t* id) = 0;                  // 21
  YX_METHOD(ItemQueryCommandInfo)(void* query) = 0;                                           // 22
  YX_METHOD(ItemSlot23)(UINT_PTR value) = 0;                                                  // 23
  YX_METHOD(Delete)(BOOL quiet) = 0;                                                          // 24
  // Typed with IyxsObject from the storage header, whereas host services slot 28 hands out a
  // storage object as plain IUnknown.
  YX_METHOD(GetStorageObject)(IyxsObject** out) = 0;                                          // 25
  YX_METHOD(ItemSlot26)(std::uint32_t* a, std::uint32_t* b) = 0;                              // 26
  YX_METHOD(ItemSlot27)(std::uint32_t* a, std::uint32_t* b) = 0;                              // 27
  YX_METHOD(ItemSlot28)(UINT_PTR a, UINT_PTR b, UINT_PTR c) = 0;                              // 28
  YX_METHOD(GetValueList)(UINT_PTR value, std::uint32_t** out, ULONG* count) = 0;             // 29
  // Same signature as IyxBindable slot 3; a class deriving from both can answer both positions
  // with one override.
  YX_METHOD(GetItemRecord)(CQVIM* out) = 0;                                                   // 30
  YX_METHOD(ItemSlot31)(std::uint32_t* out) = 0;                                              // 31
  YX_METHOD(ItemSlot32)(std::uint32_t* out) = 0;                                              // 32
  YX_METHOD(ItemSlot33)(UINT_PTR value) = 0;                                                  // 33
  YX_METHOD(ItemSlot34)(UINT_PTR a, UINT_PTR b) = 0;                                          // 34
  YX_METHOD(ItemSlot35)(UINT_PTR a, UINT_PTR b) = 0;                                          // 35
  YX_METHOD(ItemSlot36)(UINT_PTR value) = 0;                                                  // 36
  YX_METHOD(ItemSlot37)(UINT_PTR a, UINT_PTR b) = 0;                                          // 37
  YX_METHOD(ItemSlot38)(std::uint32_t* out) = 0;                                              // 38
  YX_METHOD(Unregister)() = 0;                                                                // 39
  YX_METHOD(ItemSlot40)(std::uint32_t* a, std::uint32_t* b) = 0;                              // 40
  // Returns the enumerator forward-declared above; its Next yields IyxItemUIAttribute pointers.
  YX_METHOD(EnumAttributes)(IyxEnumItemUIAttributes** out) = 0;                               // 41
  YX_METHOD(ItemSlot42)(UINT_PTR value) = 0;                                                  // 42
  YX_METHOD(ItemSlot43)(UINT_PTR value) = 0;                                                  // 43
  YX_METHOD(ItemSlot44)(std::uint32_t* out) = 0;                                              // 44
  // Hands back a plain IUnknown, the same shape as the wizard's GetProvider at slot 10.
  YX_METHOD(QueryProvider)(IUnknown** out) = 0;                                               // 45
  YX_METHOD(ItemSlot46)(UINT_PTR value) = 0;                                                  // 46
  YX_METHOD(ItemSlot47)(UINT_PTR a, UINT_PTR b) = 0;                                          // 47
  // Last slot: 48 - 3 + 1 = 46 methods, matching the count above the struct, and 49 table entries
  // once slots 0 to 2 are included.
  YX_METHOD(ItemSlot48)(UINT_PTR value) = 0;                                                  // 48

 protected:
  ~IyxItemUI() = default;
};
// The four derived identifiers add nothing, which lets one object answer IyxItemUI to IyxItemUI5
// with a single table.
struct IyxItemUI2 : IyxItemUI {};
struct IyxItemUI3 : IyxItemUI2 {};
struct IyxItemUI4 : IyxItemUI3 {};
struct IyxItemUI5 : IyxItemUI4 {};

// Item UIs and wizards: slot 3 copies the bound record into *out (the receiver
// owns the copy).
struct IyxBindable : IUnknown {
  // The callee fills *out and the caller owns it afterwards; CyxCreateNewWizard keeps its own
  // bound record in m_record.
  YX_METHOD(GetItemRecord)(CQVIM* out) = 0;              // 3
  YX_METHOD(GetReboundRecord)(IEnumQVIM** out) = 0;      // 4
  YX_METHOD(BindableSlot5)(UINT_PTR value) = 0;          // 5
  YX_METHOD(BindableSlot6)() = 0;                        // 6

 protected:
  ~IyxBindable() = default;
};
// Unlike the empty derived chains, this adds slot 7, so an object answering IID_IyxBindable2 needs
// a table with that extra entry; CyxCreateNewWizard's map lists IID_IyxBindable but not
// IID_IyxBindable2.
struct IyxBindable2 : IyxBindable {
  YX_METHOD(BindableSlot7)() = 0;  // 7

 protected:
  ~IyxBindable2() = default;
};

struct IyxUnBindable : IUnknown {
  YX_METHOD(Unbind)(UINT_PTR a, UINT_PTR b) = 0;  // 3

 protected:
  ~IyxUnBindable() = default;
};

struct IyxPersistableItem : IUnknown {
  // Slots 3 to 6 take nothing; slot 7 takes two pointer-width values, 8 bytes on 32-bit Windows.
  YX_METHOD(PersistSlot3)() = 0;                        // 3
  YX_METHOD(PersistSlot4)() = 0;                        // 4
  YX_METHOD(PersistSlot5)() = 0;                        // 5
  YX_METHOD(PersistSlot6)() = 0;                        // 6
  YX_METHOD(PersistSlot7)(UINT_PTR a, UINT_PTR b) = 0;  // 7

 protected:
  ~IyxPersistableItem() = default;
};
struct IyxPersistableItem2 : IyxPersistableItem {};
struct IyxPersistableItem3 : IyxPersistableItem2 {};

struct IyxDeviceOverride : IUnknown {
  // An out BSTR follows the usual COM rule: the caller frees it with SysFreeString.
  YX_METHOD(GetExpertName)(BSTR* out) = 0;  // 3

 protected:
  ~IyxDeviceOverride() = default;
};

// An attribute of an item (the host knows its slots; the framework passes it on).
struct IyxItemUIAttribute : IUnknown {
 protected:
  // Only the three IUnknown slots are declared, so through this type the framework can do nothing
  // but QueryInterface, AddRef and Release.
  ~IyxItemUIAttribute() = default;
};

struct IyxEnumItemUIAttributes : IUnknown {
  // Follows the usual COM enumerator layout: Next, Skip, Reset and Clone at slots 3 to 6.
  YX_METHOD(Next)(ULONG count, IyxItemUIAttribute** out, ULONG* fetched) = 0;  // 3
  YX_METHOD(Skip)(ULONG count) = 0;                                            // 4
  YX_METHOD(Reset)() = 0;                                                      // 5
  YX_METHOD(Clone)(IyxEnumItemUIAttributes** out) = 0;                         // 6

 protected:
  ~IyxEnumItemUIAttributes() = default;
};

// Records: Next deep-copies into the caller's records (the caller owns them).
struct IEnumQVIM : IUnknown {
  // out must point to an array of at least count records supplied by the caller.
  YX_METHOD(Next)(ULONG count, CQVIM* out, ULONG* fetched) = 0;  // 3
  YX_METHOD(Skip)(ULONG count) = 0;                              // 4
  YX_METHOD(Reset)() = 0;                                        // 5
  YX_METHOD(Clone)(IEnumQVIM** out) = 0;                         // 6

 protected:
  ~IEnumQVIM() = default;
};

// ---- Create-new wizard --------------------------------------------------------

// One chain of 13 methods answers IyxCreateNewWizard to IyxCreateNewWizard5.
struct IyxCreateNewWizard : IUnknown {
  // category is a GUID passed by value: on 32-bit Windows its 16 bytes go on the stack, so the
  // callee pops 16 + 4 + 4 = 24 bytes for this call.
  YX_METHOD(GetEntries)(GUID category, ULONG* count, YX_CREATE_NEW_ENTRY** entries) = 0;          // 3
  // GUID by value again: 16 + 4 + 4 = 24 bytes of arguments on 32-bit Windows.
  YX_METHOD(WizardSlot4)(GUID guid, UINT_PTR a, UINT_PTR b) = 0;                                   // 4
  YX_METHOD(CreateObject)(UINT_PTR value, GUID* newId) = 0;                                        // 5
  YX_METHOD(WizardSlot6)(UINT_PTR value) = 0;                                                      // 6
  YX_METHOD(WizardSlot7)(UINT_PTR ignored, GUID* guid, UINT_PTR a, UINT_PTR b) = 0;                // 7
  // Create and Create2 at slot 14 have identical argument lists; the host tells them apart by slot
  // alone.
  YX_METHOD(Create)(const CQVIM* parent, const GUID* itemClass, UINT_PTR value, CQVIM* record) = 0;  // 8
  YX_METHOD(WizardSlot9)(UINT_PTR ignored, UINT_PTR value) = 0;                                    // 9
  YX_METHOD(GetProvider)(IUnknown** out) = 0;                                                      // 10
  YX_METHOD(GetEntriesForItem)(CQVIM* item, ULONG* count, YX_CREATE_NEW_ENTRY** entries) = 0;       // 11
  // The by-value target GUID ahead of the item adds 16 bytes to GetEntriesForItem's list, 28 bytes
  // in all on 32-bit Windows.
  YX_METHOD(GetEntriesForTarget)(GUID target, CQVIM* item, ULONG* count, YX_CREATE_NEW_ENTRY** entries) = 0;  // 12
  YX_METHOD(WizardSlot13)(UINT_PTR value, GUID* guid, std::uint32_t* out, UINT_PTR b) = 0;         // 13
  YX_METHOD(Create2)(const CQVIM* parent, const GUID* itemClass, UINT_PTR value, CQVIM* record) = 0;  // 14
  // Slots 3 to 15 make 15 - 3 + 1 = 13 methods, the count stated above the struct.
  YX_METHOD(WizardSlot15)(UINT_PTR ignored, UINT_PTR value) = 0;                                   // 15

 protected:
  ~IyxCreateNewWizard() = default;
};
// The derived identifiers add no slots; CyxCreateNewWizard's map answers all five with its
// IyxCreateNewWizard5 base.
struct IyxCreateNewWizard2 : IyxCreateNewWizard {};
struct IyxCreateNewWizard3 : IyxCreateNewWizard2 {};
struct IyxCreateNewWizard4 : IyxCreateNewWizard3 {};
struct IyxCreateNewWizard5 : IyxCreateNewWizard4 {};

// ---- Host side ----------------------------------------------------------------

#define YX_HOST_SLOT(n) YX_METHOD(HostSlot##n)() = 0;

// The explorer's services (40 slots).
struct IyxHostServices : IUnknown {
  // Each YX_HOST_SLOT holds a host position with a parameterless pure method named HostSlot plus
  // its number; it must not be called as though it took arguments, and its only job is to keep the
  // named methods at their indices.
  YX_HOST_SLOT(3)
  YX_HOST_SLOT(4)
  YX_HOST_SLOT(5)
  // The item UI the explorer holds for the storage object `id`.
  YX_METHOD(GetItemUIOfObject)(GUID id, IUnknown** out) = 0;  // 6
  // Slots 7 to 27 are held so GetStorageObject lands at 28; dropping one line would put every
  // later named method one slot too early.
  YX_HOST_SLOT(7)
  YX_HOST_SLOT(8)
  YX_HOST_SLOT(9)
  YX_HOST_SLOT(10)
  YX_HOST_SLOT(11)
  YX_HOST_SLOT(12)
  YX_HOST_SLOT(13)
  YX_HOST_SLOT(14)
  YX_HOST_SLOT(15)
  YX_HOST_SLOT(16)
  YX_HOST_SLOT(17)
  YX_HOST_SLOT(18)
  YX_HOST_SLOT(19)
  YX_HOST_SLOT(20)
  YX_HOST_SLOT(21)
  YX_HOST_SLOT(22)
  YX_HOST_SLOT(23)
  YX_HOST_SLOT(24)
  YX_HOST_SLOT(25)
  YX_HOST_SLOT(26)
  YX_HOST_SLOT(27)
  // The storage object (IyxsObject) of the id.
  YX_METHOD(GetStorageObject)(GUID id, IUnknown** out) = 0;  // 28
  // Held slots 29 to 34 place GetExplorerObject at 35.
  YX_HOST_SLOT(29)
  YX_HOST_SLOT(30)
  YX_HOST_SLOT(31)
  YX_HOST_SLOT(32)
  YX_HOST_SLOT(33)
  YX_HOST_SLOT(34)
  // The explorer object that stands for the record.
  YX_METHOD(GetExplorerObject)(CQVIM* record, IUnknown** out) = 0;  // 35
  // Slots 36 and 37 are held; the two named methods after them must stay at 38 and 39, the last
  // entries of the 40-slot table.
  YX_HOST_SLOT(36)
  YX_HOST_SLOT(37)
  // Every item record the explorer shows.
  YX_METHOD(EnumItemRecords)(IEnumQVIM** out) = 0;  // 38
  // Tells the explorer about a record that was created.
  YX_METHOD(ItemCreated)(CQVIM* record) = 0;  // 39

 protected:
  ~IyxHostServices() = default;
};

// The explorer's host object (71 slots).
struct IyxHostObject : IUnknown {
  // Three IUnknown slots plus slots 3 to 70 give 71 entries, the count above the struct.
  YX_HOST_SLOT(3)
  // Sets the state of a command of the item class.
  YX_METHOD(SetCommandState)(GUID itemClass, yxCommandKey key, std::uint32_t state) = 0;  // 4
  // Held slots 5 to 12 keep ShowMessage at 13.
  YX_HOST_SLOT(5)
  YX_HOST_SLOT(6)
  YX_HOST_SLOT(7)
  YX_HOST_SLOT(8)
  YX_HOST_SLOT(9)
  YX_HOST_SLOT(10)
  YX_HOST_SLOT(11)
  YX_HOST_SLOT(12)
  // A message box; *answer receives the button pressed (6 yes, 7 no, ...).
  YX_METHOD(ShowMessage)(const wchar_t* text, const wchar_t* caption, std::uint32_t style,
                         std::uint32_t* answer) = 0;  // 13
  // Held slots 14 to 69 keep RefreshItem at 70: 69 - 14 + 1 = 56 lines, one per slot.
  YX_HOST_SLOT(14)
  YX_HOST_SLOT(15)
  YX_HOST_SLOT(16)
  YX_HOST_SLOT(17)
  YX_HOST_SLOT(18)
  YX_HOST_SLOT(19)
  YX_HOST_SLOT(20)
  YX_HOST_SLOT(21)
  YX_HOST_SLOT(22)
  YX_HOST_SLOT(23)
  YX_HOST_SLOT(24)
  YX_HOST_SLOT(25)
  YX_HOST_SLOT(26)
  YX_HOST_SLOT(27)
  YX_HOST_SLOT(28)
  YX_HOST_SLOT(29)
  YX_HOST_SLOT(30)
  YX_HOST_SLOT(31)
  YX_HOST_SLOT(32)
  YX_HOST_SLOT(33)
  YX_HOST_SLOT(34)
  YX_HOST_SLOT(35)
  YX_HOST_SLOT(36)
  YX_HOST_SLOT(37)
  YX_HOST_SLOT(38)
  YX_HOST_SLOT(39)
  YX_HOST_SLOT(40)
  YX_HOST_SLOT(41)
  YX_HOST_SLOT(42)
  YX_HOST_SLOT(43)
  YX_HOST_SLOT(44)
  YX_HOST_SLOT(45)
  YX_HOST_SLOT(46)
  YX_HOST_SLOT(47)
  YX_HOST_SLOT(48)
  YX_HOST_SLOT(49)
  YX_HOST_SLOT(50)
  YX_HOST_SLOT(51)
  YX_HOST_SLOT(52)
  YX_HOST_SLOT(53)
  YX_HOST_SLOT(54)
  YX_HOST_SLOT(55)
  YX_HOST_SLOT(56)
  YX_HOST_SLOT(57)
  YX_HOST_SLOT(58)
  YX_HOST_SLOT(59)
  YX_HOST_SLOT(60)
  YX_HOST_SLOT(61)
  YX_HOST_SLOT(62)
  YX_HOST_SLOT(63)
  YX_HOST_SLOT(64)
  YX_HOST_SLOT(65)
  YX_HOST_SLOT(66)
  YX_HOST_SLOT(67)
  YX_HOST_SLOT(68)
  YX_HOST_SLOT(69)
  // Refreshes the views of a record.
  YX_METHOD(RefreshItem)(CQVIM* record, UINT_PTR a, UINT_PTR b, std::uint32_t message, UINT_PTR c,
                         UINT_PTR d) = 0;  // 70

 protected:
  ~IyxHostObject() = default;
};

// The further host interface handed to IyxProvider slot 15 (no identifier).
struct IyxExtraHost : IUnknown {
  // Slots 3 to 8 are held so RemoveHostItem is reached at slot 9; no identifier is declared for
  // this interface, so it is obtained by being handed over at IyxProvider slot 15.
  YX_HOST_SLOT(3)
  YX_HOST_SLOT(4)
  YX_HOST_SLOT(5)
  YX_HOST_SLOT(6)
  YX_HOST_SLOT(7)
  YX_HOST_SLOT(8)
  // Removes a pure host item (no storage object) by its record.
  YX_METHOD(RemoveHostItem)(CQVIM* record) = 0;  // 9

 protected:
  ~IyxExtraHost() = default;
};

// The host's menu, toolbar and status-bar builder.
struct IyxCommandBuilder : IUnknown {
  // Receives one YX_COMMAND_ENTRY per call; this is the builder every Build method above is given.
  YX_METHOD(AddEntry)(YX_COMMAND_ENTRY* entry) = 0;  // 3

 protected:
  ~IyxCommandBuilder() = default;
};

// The explorer object's source of its system object.
struct IyxSystemObjectSource : IUnknown {
  // Slot 3 is held so GetSystemObject sits at 4.
  YX_HOST_SLOT(3)
  YX_METHOD(GetSystemObject)(IUnknown** out) = 0;  // 4

 protected:
  ~IyxSystemObjectSource() = default;
};
// A system object: slot 3 gives its name.
struct IyxSystemObject : IUnknown {
  // Same position and signature as IyxItemUI::GetName; the out BSTR is the caller's to free.
  YX_METHOD(GetName)(BSTR* out) = 0;  // 3

 protected:
  ~IyxSystemObject() = default;
};

#undef YX_HOST_SLOT
