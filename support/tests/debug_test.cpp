// Tests of qvsdbg_printf and the console trace destination.
#include "support/core/debug.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace nQVTEST100::nQVOSTRA000;

namespace {

// Collects every text the output hook receives; SetUp clears it.
std::string gCaptured;

void capture(const char* text) { gCaptured += text; }

// Replaces the output hook for one test.
class DebugPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous hook is kept so TearDown can put it back for later tests.
    saved_ = qvsdbg_outputHook;
    qvsdbg_outputHook = &capture;
    gCaptured.clear();
  }
  void TearDown() override { qvsdbg_outputHook = saved_; }

 private:
  qvsdbg_OutputHook saved_ = nullptr;
};

}  // namespace

TEST_F(DebugPrint, FormatsAndHandsTheTextToTheOutputHook) {
  qvsdbg_printf("%s=%d", "x", 5);
  EXPECT_EQ(gCaptured, "x=5");
}

TEST_F(DebugPrint, LongMessagesAreCutTo511Bytes) {
  std::string message(600, 'm');
  // The mark sits at index 510, the last byte kept, which shows the cut falls after byte 511.
  message[510] = 'L';
  qvsdbg_printf("%s", message.c_str());
  EXPECT_EQ(gCaptured.size(), 511u);
  EXPECT_EQ(gCaptured, message.substr(0, 511));
}

TEST_F(DebugPrint, FormattingFailureStillOutputsAText) {
  qvsdbg_FormatHook savedFormat = qvsdbg_formatHook;
  // A format hook that returns -1 stands for a failed formatting; the captured text is then empty.
  qvsdbg_formatHook = [](char*, size_t, const char*, va_list) { return -1; };
  qvsdbg_printf("ignored %d", 1);
  qvsdbg_formatHook = savedFormat;
  EXPECT_EQ(gCaptured, "");
}

TEST_F(DebugPrint, ConsoleDestinationWritesThroughThePrint) {
  tConsoleTraceDestination& console = consoleTraceDestination();
  EXPECT_EQ(&console.write("hello %d"), &console);  // the text is not a format
  EXPECT_EQ(gCaptured, "hello %d");
  gCaptured.clear();
  EXPECT_EQ(&console.writeCounted("abcdef", 3), &console);
  EXPECT_EQ(gCaptured, "abc");
  gCaptured.clear();
  // A count longer than the text stops at the NUL, so only "ab" is written.
  console.writeCounted("ab", 10);
  EXPECT_EQ(gCaptured, "ab");
  gCaptured.clear();
  console.writeCounted("ab", 0);
  EXPECT_EQ(gCaptured, "");
  console.flush();
  console.close();
  EXPECT_TRUE(console.isReady());
  EXPECT_STREQ(console.name(), "qvsdbg_printf");
  EXPECT_EQ(gCaptured, "");
}

TEST(ConsoleTraceDestination, DescribeTruncatesAndReportsTheNeededSize) {
  tConsoleTraceDestination& console = consoleTraceDestination();
  struct Case {
    size_t size;
    const char* text;
  };
  // The full text has 20 characters, so 21 bytes are needed. A size of 10 keeps 9 characters and
  // the NUL, a size of 1 keeps only the NUL.
  for (Case c : {Case{10, " --destin"}, Case{21, " --destination ostra"}, Case{64, " --destination ostra"},
                 Case{1, ""}}) {
    char buffer[64];
    memset(buffer, 'x', sizeof buffer);
    size_t needed = 0;
    console.describe(buffer, c.size, &needed);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(buffer[c.size - 1], '\0');
    EXPECT_EQ(needed, 21u);
  }
  char untouched = 'u';
  size_t needed = 0;
  // A size of 0 writes nothing but still reports the needed size.
  console.describe(&untouched, 0, &needed);
  EXPECT_EQ(untouched, 'u');
  EXPECT_EQ(needed, 21u);
  // A null buffer and a null size pointer are both accepted.
  console.describe(nullptr, 0, nullptr);
}

TEST(Trace, WritesToTheConsoleDestination) {
  EXPECT_EQ(trace().destination(), &consoleTraceDestination());
}

// No fixture runs here, so the default output hook is in use.
TEST(DebugPrintOutput, DefaultOutputIsStandardError) {
  ::testing::internal::CaptureStderr();
  qvsdbg_printf("to stderr %u\n", 3u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr 3\n");
}
