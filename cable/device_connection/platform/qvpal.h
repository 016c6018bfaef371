// The platform abstraction library (libqvpalu) as the device connection library
// calls it: memory, version words, sync objects, atomic counters, thread identity,
// the device tree with its devices and removal observers, and the package-event log.
//
// Status arguments are the int32 code of a status record: negative an error,
// positive a warning. Operations that receive an error code do nothing.
// The tables of the abstract interfaces are laid out slot by slot as the 64-bit Linux
// build of the platform lays them out; reserved entries keep the named operations on
// their slots and are never called.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cable/device_connection/platform/qvguid.h"

#define QV_PAL_API __attribute__((visibility("default")))

namespace nQVPAL100 {

// ---- memory ----

// Allocates `size` bytes (at least 1); NULL when there is no memory.
QV_PAL_API void* memAlloc(size_t size);
// Frees a block from memAlloc (or a block an operation below hands to its caller).
// NULL is accepted.
QV_PAL_API void memFree(void* block);

// ---- version words ----

// A version word: major in bits 31-24, minor 23-20, update 19-16, phase 15-12
// (0xC is the final phase "f") and build 11-0.
class QV_PAL_API tSSVersion {
 public:
  tSSVersion() : _version(0) {}
  explicit tSSVersion(uint32_t version) : _version(version) {}
  uint32_t get() const { return _version; }
  // Writes the text form ("18.6.0f1") into `buffer` (NUL-terminated, cut to `size`).
  // Returns `buffer`.
  char* toString(char* buffer, size_t size) const;

 private:
  uint32_t _version;
};

// ---- sync objects ----

class QV_PAL_API iSync {
 public:
  // How a sync object is made. The device library asks for a process-private
  // counting semaphore that starts at 0: {1, 1, 0, 0, 0, 0, 1}.
  struct tParam {
    int32_t kind;          // 1: counting semaphore
    int32_t scope;         // 1: private to the process
    int32_t initialCount;  // count at creation
    uint64_t name;         // 0: unnamed
    uint64_t reserved;     // 0
    int32_t flags;         // 0
    int32_t version;       // 1: this layout
  };

  virtual ~iSync();                                  // slots 0, 1
  // Slot 2: waits until the count is above 0 and takes one. `timeoutMs` -1 waits
  // forever. Returns 1 when the caller may go on, 0 on a time-out, negative on failure.
  virtual int32_t wait(int32_t timeoutMs, int32_t flags) = 0;
  virtual int32_t tryWait() = 0;                     // slot 3
  // Slot 4: adds one to the count, letting one waiter go on. 0, or negative on failure.
  virtual int32_t post(int32_t flags) = 0;
};

// Makes a sync object; NULL with an error in *status on failure.
QV_PAL_API iSync* syncOpen(const iSync::tParam& param, int* status);
// Destroys a sync object from syncOpen; `status` may be NULL.
QV_PAL_API void syncClose(iSync* sync, int* status);

// ---- atomic counter ----

class QV_PAL_API tSyncAtomicU32 {
 public:
  explicit tSyncAtomicU32(uint32_t value);
  tSyncAtomicU32& operator=(uint32_t value);
  uint32_t operator++();     // returns the new value
  uint32_t operator++(int);  // returns the old value
  uint32_t operator--(int);  // returns the old value
  uint32_t get() const;

 private:
  uint32_t _value;
};

// ---- threads ----

class QV_PAL_API tThreadUtility {
 public:
  // The calling thread's id; never 0.
  static uint64_t getCurrentThreadId();
};

// ---- devices and the device tree ----

// Class codes of devices, as four characters in one word.
constexpr uint32_t kDeviceClassDaq = 0x20646171;   // ' daq'
constexpr uint32_t kDeviceClassDaqx = 0x64617178;  // 'daqx'
constexpr uint32_t kDeviceClassUser = 0x75736572;  // 'user'
// Attribute code of a device's GUID.
constexpr uint32_t kDeviceAttributeId = 0x4944;    // 'ID'

// A value block returned by iDevice::getAttribute; the caller frees it with memFree.
struct tDeviceAttribute {
  uint32_t size;       // bytes of `value` in use
  uint32_t code;       // the attribute code
  uint8_t value[16];   // bytes 8 to 23 of the block
};
static_assert(sizeof(tDeviceAttribute) == 24, "the value sits at bytes 8 to 23");

class QV_PAL_API iDevice {
 public:
  virtual void reservedSlot0();
  virtual void reservedSlot1();
  virtual void reservedSlot2();
  virtual void reservedSlot3();
  virtual void reservedSlot4();
  virtual void reservedSlot5();
  virtual void reservedSlot6();
  // Slot 7: a number that is the same for two handles of the same device.
  virtual uint32_t getIdentity(uint32_t reserved1, uint32_t reserved2) = 0;
  // Slot 8: the four-character class code; 0 with an error in *status on failure.
  virtual uint32_t getClass(uint32_t reserved, int* status) = 0;
  virtual void reservedSlot9();
  virtual void reservedSlot10();
  // Slot 11: a new value block of the attribute, or NULL with an error in *status.
  virtual tDeviceAttribute* getAttribute(uint32_t code, int* status) = 0;

 protected:
  ~iDevice() = default;
};

// Told by the device tree when a device goes away, on the tree's own thread.
// Implemented by the tree's users (no part of it lives in the platform library).
class iDevObserverDeviceRemoved {
 public:
  // Slot 0. `device` stays valid until every observer has returned.
  virtual void deviceRemoved(iDevice* device, int* status) = 0;

 protected:
  ~iDevObserverDeviceRemoved() = default;
};

// One registration with the device tree: {1, 1, 0, -1, observer} asks for the
// removal of any device.
struct tDevObserverRecord {
  uint32_t version;   // 1
  uint32_t events;    // 1: device removed
  uint64_t device;    // 0: any device
  int32_t priority;   // -1: no particular order
  iDevObserverDeviceRemoved* observer;
};

// A list of devices from listDevices; the caller frees `devices` with memFree.
// The devices themselves belong to the tree.
struct tDeviceList {
  iDevice** devices;
  uint32_t count;
};

constexpr uint32_t kDeviceListAll = 4;

class QV_PAL_API iDeviceTree {
 public:
  static iDeviceTree* getDeviceTree();

  // Slot 0: registers the observer of the record (the record must outlive it).
  virtual void addObserver(tDevObserverRecord* record, int* status) = 0;
  virtual void reservedSlot1();
  virtual void reservedSlot2();
  virtual void reservedSlot3();
  // Slot 4: unregisters it; waits for a call of the observer in flight on another
  // thread to return, so the observer may go away afterwards.
  virtual void removeObserver(tDevObserverRecord* record, int* status) = 0;
  virtual void reservedSlot5();
  // Slot 6: the devices of the tree (kind kDeviceListAll).
  virtual tDeviceList listDevices(uint32_t kind, uint32_t reserved1, uint32_t reserved2,
                                  int* status) = 0;

 protected:
  ~iDeviceTree() = default;
};

// ---- package events ----

// Events of a module's life: 0 loading, 1 unloaded, 2 loaded, 3 unloading,
// 4 thread attached, 5 thread detached.
typedef int32_t (*tPackageEventHandler)(int32_t event);

// Logs a package event of a module and returns 0, or a negative status.
QV_PAL_API int32_t pkgModulePackageEventLog(int32_t event, const char* moduleName,
                                            const char* buildText, const char* entryName,
                                            tPackageEventHandler handler);
// Tells the package loader that a client failed to load with `status`.
QV_PAL_API void libSetSSPackageClientLoadStatus(int32_t status);

}  // namespace nQVPAL100
