// Fixture for tests of the cable expert: the storage stand-in in strict mode with a
// data directory per test, the recording device libraries loaded by path (the
// expert finds the same two by name), the expert object made by its export and
// driven through the host stand-in, and helpers that write cables through a session
// of the test's own.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "cable/expert/kova_expert_factory.h"
#include "cable/expert/kova_storage.h"
#include "cable/store/tests/store_fixture.h"
#include "sim/devlibs/device_library_control.h"
#include "sim/host/host.h"
#include "sim/yxs/yxs_sim_control.h"

// Which recorders the fixture loads by path (a loaded library is what the expert's
// load by name then finds, whatever the library path says), and the folder of the
// recording libqvsmpfu.so it watches.
#ifndef RECORD_DEVICE_LIBRARY
#define RECORD_DEVICE_LIBRARY 1
#endif
#ifndef RECORD_OUTSIDE_LIBRARY
#define RECORD_OUTSIDE_LIBRARY 1
#endif
#ifndef OUTSIDE_LIBRARY_FOLDER
#define OUTSIDE_LIBRARY_FOLDER "recording"
#endif

namespace kovatest {

using namespace std::chrono_literals;
using nQVOSTRAS100::tStatus;

// One recording device library, loaded by path.
class Recorder {
 public:
  explicit Recorder(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    EXPECT_NE(handle_, nullptr) << dlerror();
    if (handle_ == nullptr) return;
    count_ = reinterpret_cast<decltype(count_)>(dlsym(handle_, "devlibSim_callCount"));
    call_ = reinterpret_cast<decltype(call_)>(dlsym(handle_, "devlibSim_call"));
    reset_ = reinterpret_cast<decltype(reset_)>(dlsym(handle_, "devlibSim_reset"));
    result_ = reinterpret_cast<decltype(result_)>(dlsym(handle_, "devlibSim_setResult"));
    probe_ = reinterpret_cast<decltype(probe_)>(dlsym(handle_, "devlibSim_setProbe"));
    reset_();
  }
  ~Recorder() {
    if (handle_ != nullptr) {
      reset_();
      dlclose(handle_);
    }
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<tDevLibCall> calls() const {
    std::vector<tDevLibCall> all(static_cast<size_t>(count_()));
    for (size_t i = 0; i < all.size(); ++i) call_(static_cast<int32_t>(i), &all[i]);
    return all;
  }
  void answer(intptr_t code) { result_(code); }
  void probe(tDevLibProbe p) { probe_(p); }

 private:
  void* handle_;
  int32_t (*count_)() = nullptr;
  int32_t (*call_)(int32_t, tDevLibCall*) = nullptr;
  void (*reset_)() = nullptr;
  void (*result_)(intptr_t) = nullptr;
  void (*probe_)(tDevLibProbe) = nullptr;
};

// What the storage holds while a device library is called.
inline void storageProbe(const tDevLibGuid* cable, int32_t* committedMask, int32_t* lockHeld) {
  uint32_t mask = 0;
  *committedMask = yxsSim_committedU32(L"", cable, nQVCKOVA100::kLineReservationMember, &mask) != 0
                       ? static_cast<int32_t>(mask)
                       : -2;
  *lockHeld = yxsSim_lockHeld(L"");
}

inline std::wstring resourceOf(const GUID& g) { return simhost::guidText(g); }

inline GUID guidOf(const tDevLibCall& call) {
  GUID g;
  static_assert(sizeof g == sizeof call.cable);
  std::memcpy(&g, &call.cable, sizeof g);
  return g;
}

class ExpertTest : public storetest::StoreTest {
 protected:
  void SetUp() override {
    yxsSim_setStrict(1);
    uncommitted_ = yxsSim_uncommittedAtUnlock();
    reentrant_ = yxsSim_reentrantLockAttempts();
    StoreTest::SetUp();
    if (RECORD_DEVICE_LIBRARY) {
      device_ = std::make_unique<Recorder>(std::string(DEVLIBS_DIR) + "/recording/libqvpkovau.so");
      device_->probe(&storageProbe);
    }
    if (RECORD_OUTSIDE_LIBRARY) {
      outside_ = std::make_unique<Recorder>(std::string(DEVLIBS_DIR) + "/" + OUTSIDE_LIBRARY_FOLDER + "/libqvsmpfu.so");
      outside_->probe(&storageProbe);
    }
  }
  void TearDown() override {
    stopExpert();
    device_.reset();
    outside_.reset();
    EXPECT_EQ(yxsSim_uncommittedAtUnlock(), uncommitted_) << "the storage lock was given back with pending writes";
    EXPECT_EQ(yxsSim_reentrantLockAttempts(), reentrant_) << "a storage lock was asked for under its own holder";
    StoreTest::TearDown();
  }

  // Makes the expert object, initializes it and sets a recording sink.
  void startExpert() {
    IUnknown* object = nullptr;
    ASSERT_EQ(createKOVASysApiExpert(&object), S_OK);
    host_ = std::make_unique<simhost::ExpertHost>(object);
    ASSERT_EQ(host_->expert()->Initialize(), S_OK);
    sink_ = simhost::RecordingSink::create();
    ASSERT_EQ(host_->plugPlay()->SetNotificationSink(sink_), S_OK);
  }
  void stopExpert() {
    if (host_) {
      host_->expert()->Shutdown();
      host_.reset();
    }
    if (sink_ != nullptr) sink_->Release();
    sink_ = nullptr;
  }

  IyxSysExpert3* expert() { return host_->expert(); }

  // The bag of a cable through GetPropertyBag (one reference for the caller).
  IyxSysPropertyBag4* bagOf(const std::wstring& name) {
    IyxSysPropertyBag* bag = nullptr;
    EXPECT_EQ(expert()->GetPropertyBag(name.c_str(), &bag), S_OK);
    if (bag == nullptr) return nullptr;
    void* bag4 = nullptr;
    bag->QueryInterface(IID_IyxSysPropertyBag4, &bag4);
    bag->Release();
    return static_cast<IyxSysPropertyBag4*>(bag4);
  }

  uint32_t storedMask(const GUID& id) {
    tStatus st;
    nQVCKOVA100::tKOVAReaderWithLock r(session(), st);
    uint32_t mask = r.reader->getLineReservation(id, st);
    EXPECT_EQ(st.code, 0);
    return mask;
  }
  void reserve(const GUID& id, uint32_t mask) {
    tStatus st;
    nQVCKOVA100::tKOVAWriterWithLock w(session(), st);
    w.writer->setLineReservation(id, mask, st);
    w.writer->commit(st);
    EXPECT_EQ(st.code, 0);
  }

  // Waits until the sink saw a delivery of `kind` holding `name`.
  bool waitForNotice(int kind, const std::wstring& name, std::chrono::milliseconds timeout = 10s) {
    return sink_->waitFor(
        [&](const std::vector<simhost::Delivery>& all) {
          for (const auto& d : all) {
            if (d.kind != kind) continue;
            for (const auto& n : d.names) {
              if (n == name) return true;
            }
          }
          return false;
        },
        timeout);
  }

  std::unique_ptr<Recorder> device_;
  std::unique_ptr<Recorder> outside_;
  std::unique_ptr<simhost::ExpertHost> host_;
  simhost::RecordingSink* sink_ = nullptr;

 private:
  int64_t uncommitted_ = 0;
  int64_t reentrant_ = 0;
};

}  // namespace kovatest
