// The engine stand-in: what it keeps, what it publishes, and injected failures.

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gptp/plugin/kzmEngine.h"
#include "sim/kzm/kzmsim_control.h"

namespace {

namespace fs = std::filesystem;

class EngineSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before setStatePath because the reset puts the path back to its default.
    kzmsim_reset();
    char pattern[] = "/tmp/kzm_engine_test.XXXXXX";
    // mkdtemp rewrites the XXXXXX in `pattern` in place, so `pattern` then holds the created
    // directory's name. On failure the ASSERT ends the test before any state is published.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    kzmsim_setStatePath((dir_ / "state.json").c_str());
  }
  void TearDown() override {
    // Resetting before the removal points publishing back at the default path, so no later write
    // targets the deleted directory.
    kzmsim_reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // ordered_json keeps the members in file order, which the key-order check in the first test
  // relies on.
  nlohmann::ordered_json state() {
    std::ifstream in(dir_ / "state.json");
    return nlohmann::ordered_json::parse(in);
  }

  // The address of the member instance_ serves as the slot. It is distinct per fixture object and
  // fixed for the whole test.
  qvkzmtr_handle slot() { return &instance_; }

  fs::path dir_;
  trInstance* instance_ = nullptr;
};

// Clears the status on scope exit, so any JSON the engine set is released even when an assertion
// ends the test early.
struct tStatus {
  qverr::Status status = qverr::Status::empty();
  ~tStatus() { qverr::Status::clear(&status); }
};

TEST_F(EngineSim, PublishesItsStateInTheAgreedFormat) {
  kzmsim_registerInstance(slot(), "IEEE 802.1AS-2011_1");
  kzmsim_setSelected("IEEE 802.1AS-2011_1");
  tStatus s;
  const double quality[3] = {1e-7, 2e-7, 0.5};
  qvkzm_setTRQuality(slot(), quality, "locked", &s.status);
  qvkzm_updateMetaData(slot(), R"({"gmClockId":"00:1b:21:ff:fe:3c:4d:5e","portState":"PTP_SLAVE"})", &s.status);
  // The instance is selected, so the published offset becomes tr - tk = 1500 - 1000 = 500.
  qvkzm_adjustTime(slot(), 1500, 1000, &s.status);
  ASSERT_EQ(s.status._code, 0);

  auto published = state();
  std::vector<std::string> keys;
  for (auto& [key, value] : published.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"selectedTrId", "selectedTrOffsetNanos", "trs"}));
  EXPECT_EQ(published["selectedTrId"], "IEEE 802.1AS-2011_1");
  EXPECT_EQ(published["selectedTrOffsetNanos"], 500);
  auto tr = published["trs"]["IEEE 802.1AS-2011_1"];
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lx", reinterpret_cast<unsigned long>(slot()));
  EXPECT_EQ(tr["slot"], hex);
  EXPECT_EQ(tr["quality"], nlohmann::ordered_json({1e-7, 2e-7, 0.5}));
  EXPECT_EQ(tr["reason"], "locked");
  EXPECT_EQ(tr["metadata"]["portState"], "PTP_SLAVE");
  EXPECT_EQ(tr["lastAdjust"], nlohmann::ordered_json({1500, 1000}));
  // Written through a temporary file and a rename: nothing else is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // An explicit offset overrides the one derived from the last adjustment, and the file is
  // rewritten at once.
  kzmsim_setSelectedOffsetNanos(-42);
  EXPECT_EQ(state()["selectedTrOffsetNanos"], -42);
  kzmsim_unregisterInstance(slot());
  EXPECT_TRUE(state()["trs"].empty());
}

// No kzmsim_registerInstance call is made, so the entry's key is the slot's hex text.
TEST_F(EngineSim, UnregisteredInstanceIsNamedBySlot) {
  tStatus s;
  qvkzm_updateMetaData(slot(), "{}", &s.status);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%lx", reinterpret_cast<unsigned long>(slot()));
  EXPECT_TRUE(state()["trs"].contains(hex));
}

TEST_F(EngineSim, InjectedFailuresTakeEffectAsOftenAsAsked) {
  struct tCase {
    int32_t code;
    const char* json;
    const char* expectedJson;  // NULL: no buffer
    bool takesEffect;
  };
  // Negative codes are errors, so the metadata is not stored. The positive code is a warning, so
  // the call still takes effect.
  const tCase cases[] = {{-50001, R"({"why":"test"})", R"({"why":"test"})", false},
                         {-50002, nullptr, nullptr, false},
                         {7, R"({"warn":1})", R"({"warn":1})", true}};
  kzmsim_registerInstance(slot(), "A");
  for (const auto& c : cases) {
    tStatus reset;
    // This call first resets the metadata to {}, so a stored {"n":1} from the previous case cannot
    // make this case pass.
    qvkzm_updateMetaData(slot(), "{}", &reset.status);
    kzmsim_setFailure("qvkzm_updateMetaData", c.code, c.json, 1);
    tStatus failed;
    qvkzm_updateMetaData(slot(), R"({"n":1})", &failed.status);
    EXPECT_EQ(failed.status._code, c.code);
    if (c.expectedJson == nullptr) {
      EXPECT_EQ(failed.status._json, nullptr);
    } else {
      EXPECT_STREQ(failed.status._json, c.expectedJson);
    }
    EXPECT_EQ(state()["trs"]["A"]["metadata"] == nlohmann::ordered_json({{"n", 1}}), c.takesEffect);

    tStatus next;  // only once
    qvkzm_updateMetaData(slot(), "{}", &next.status);
    EXPECT_EQ(next.status._code, 0);
  }
}

TEST_F(EngineSim, ErrorOnEntryIsNotRecorded) {
  tStatus s;
  s.status._code = -1;
  // The status already holds an error on entry, so the engine returns without recording anything.
  // Null for both function and slot counts every call.
  qvkzm_adjustTime(slot(), 1, 2, &s.status);
  EXPECT_EQ(kzmsim_callCount(nullptr, nullptr), 0u);
}

TEST_F(EngineSim, SelectedMetadataIsMadeWithTheCallersAllocator) {
  kzmsim_registerInstance(slot(), "A");
  tStatus s;
  qvkzm_updateMetaData(slot(), R"({"x":1})", &s.status);
  char* text = nullptr;
  // The text is allocated through the realloc passed in, which is why std::free releases it. While
  // no instance is selected, `text` stays null.
  qvkzm_getSelectedTRMetaData(slot(), &realloc, &text, &s.status);
  EXPECT_EQ(text, nullptr) << "nothing selected";
  kzmsim_setSelected("A");
  qvkzm_getSelectedTRMetaData(slot(), &realloc, &text, &s.status);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, R"({"x":1})");
  free(text);
  kzmsim_setProtocolGatewayEnabled(true);
  EXPECT_TRUE(qvkzm_isProtocolGatewayEnabled(slot(), &s.status));
}

TEST_F(EngineSim, TextThatIsNoUtf8IsRecordedAndPublishedWithReplacements) {
  kzmsim_registerInstance(slot(), "A");
  tStatus s;
  const double quality[3] = {1, 2, 3};
  // Both bytes are invalid UTF-8. Each one is replaced by the same three-byte sequence in the call
  // log and in the published reason alike.
  qvkzm_setTRQuality(slot(), quality, "bad \xff\xfe byte", &s.status);
  EXPECT_EQ(s.status._code, 0);
  char* log = kzmsim_callLogJson();
  ASSERT_NE(log, nullptr);
  auto calls = nlohmann::json::parse(log);
  kzmsim_freeText(log);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["args"]["reasonMsg"], "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
  EXPECT_EQ(state()["trs"]["A"]["reason"], "bad \xEF\xBF\xBD\xEF\xBF\xBD byte");
}

TEST_F(EngineSim, CallLogNamesTheCallingThreadAndItsScheduling) {
  // The call is made from a thread that names itself and switches to SCHED_BATCH, which needs
  // priority 0. The log must report that caller rather than the test's thread.
  std::thread caller([this] {
    pthread_setname_np(pthread_self(), "engine_caller");
    sched_param parameter{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameter);
    tStatus s;
    qvkzm_adjustTime(slot(), 1, 2, &s.status);
  });
  // Joining first guarantees the call is recorded before the log is read.
  caller.join();
  char* log = kzmsim_callLogJson();
  auto calls = nlohmann::json::parse(log);
  kzmsim_freeText(log);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["thread"], "engine_caller");
  EXPECT_EQ(calls[0]["policy"], "SCHED_BATCH");
}

}  // namespace
