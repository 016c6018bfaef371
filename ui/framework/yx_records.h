// The records the explorer host and the framework exchange by pointer: the command
// key, the menu and toolbar entry, the provider description, the item type and the
// create-new entry. Fields are natural C++ types; where the host's 32-bit build
// fixes a size and offsets they are pinned below for that build. Code uses
// sizeof(record), never the 32-bit byte counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/framework/platform/yx_platform.h"

// A command: a GUID and an index telling several entries of one command apart
// (20 bytes, passed by value). All zeros: no command.
struct yxCommandKey {
  GUID guid;
  std::uint32_t index;
};
bool yxIsNullCommandKey(const yxCommandKey& key) noexcept;

// Entry mask bits of YX_COMMAND_ENTRY.
enum : std::uint32_t {
  kYxEntryCommand = 1u << 0,
  kYxEntryCaption = 1u << 1,
  kYxEntryAlways = 0x4Cu,  // bits 2, 3 and 6
  kYxEntryImage = 1u << 4,
  kYxEntryGroup = 1u << 5,
  kYxEntrySecondText = 1u << 7,
  kYxEntryExtras = 1u << 8,
};

// One menu, toolbar or status-bar entry handed to the host's builder (slot 3).
// The builder copies what it keeps; the caller frees the two texts afterwards.
struct YX_COMMAND_ENTRY {
  std::uint32_t mask;          // which fields are valid (kYxEntry*)
  yxCommandKey command;        // the command run by the entry
  BSTR caption;                // the entry's caption
  std::uint32_t commandFlag;   // 2 when the command key is not all zeros
  std::uint32_t value;         // passed through from the row
  HICON image;                 // the entry's icon
  yxCommandKey group;          // the group the entry belongs to
  std::uint32_t position;      // place of the entry
  BSTR secondText;             // a second text of the entry
  std::uint32_t extra1;        // passed through when not 0
  std::uint32_t extra2;
};

// The provider description answered by IyxProvider slot 11.
struct YX_PROVIDER_INFO {
  std::uint32_t version;       // 7
  std::uint32_t flags;         // 0
  GUID provider;               // the provider GUID
  std::uint32_t reserved;      // 0
  GUID hostGuid;               // left as the host passed it
  std::uint32_t value1;        // 1
  std::uint32_t value2;        // 1
};

// One item type (IyxProvider slot 17): a name, a GUID and an array of GUIDs. The
// receiver owns the name (BSTR) and the array (CoTaskMem).
struct YX_ITEM_TYPE {
  BSTR name;
  GUID guid;
  GUID* classes;
  std::uint32_t classCount;
};

// One create-new entry (IyxCreateNewWizard slot 3): the receiver owns the caption.
struct YX_CREATE_NEW_ENTRY {
  BSTR caption;
  HICON image;
  UINT_PTR reserved;           // not written by the framework's base (0)
  GUID itemClass;              // class of the item the entry creates
  GUID secondGuid;
  std::uint32_t value1;
  std::uint32_t value2;
};

#if YX_WIN32_LAYOUT
static_assert(sizeof(yxCommandKey) == 20, "command key layout");
static_assert(sizeof(YX_COMMAND_ENTRY) == 76, "entry record layout");
static_assert(offsetof(YX_COMMAND_ENTRY, command) == 4 && offsetof(YX_COMMAND_ENTRY, caption) == 24 &&
                  offsetof(YX_COMMAND_ENTRY, commandFlag) == 28 && offsetof(YX_COMMAND_ENTRY, value) == 32 &&
                  offsetof(YX_COMMAND_ENTRY, image) == 36 && offsetof(YX_COMMAND_ENTRY, group) == 40 &&
                  offsetof(YX_COMMAND_ENTRY, position) == 60 && offsetof(YX_COMMAND_ENTRY, secondText) == 64 &&
                  offsetof(YX_COMMAND_ENTRY, extra1) == 68 && offsetof(YX_COMMAND_ENTRY, extra2) == 72,
              "entry record layout");
static_assert(sizeof(YX_PROVIDER_INFO) == 52, "provider description layout");
static_assert(sizeof(YX_ITEM_TYPE) == 28, "item type layout");
static_assert(sizeof(YX_CREATE_NEW_ENTRY) == 52, "create-new entry layout");
static_assert(offsetof(YX_CREATE_NEW_ENTRY, itemClass) == 12, "create-new entry layout");
#endif
static_assert(sizeof(yxCommandKey) == 20, "command key: a GUID and a 32-bit index");
