// Two libraries that each carry the support core, loaded with global binding into
// one process: each keeps its own component name, hooks and code, and neither
// exports a support symbol.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "support/core/debug.h"
#include "support/core/status.h"

namespace {

// Wraps one library opened with RTLD_GLOBAL, so its symbols join the process-wide lookup scope,
// together with the three test entry points looked up in it by name; an entry point that is not
// found leaves its pointer null.
struct Library {
  void* handle;
  void (*componentFailure)(nQVOSTRAS100::tStatus*);
  void (*setOutput)(qvsdbg_OutputHook);
  void (*print)(const char*);

  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_GLOBAL)) {
    // A constructor cannot use a fatal assertion, so failure is only recorded here and the null
    // checks in the tests stop the run.
    EXPECT_NE(handle, nullptr) << dlerror();
    componentFailure = reinterpret_cast<decltype(componentFailure)>(dlsym(handle, "qvtest_componentFailure"));
    setOutput = reinterpret_cast<decltype(setOutput)>(dlsym(handle, "qvtest_setOutput"));
    print = reinterpret_cast<decltype(print)>(dlsym(handle, "qvtest_print"));
  }
};

// The hooks are plain function pointers, so the captureless lambdas can only collect text into
// globals like these.
std::string gFromA;
std::string gFromB;

}  // namespace

TEST(SupportIsolation, EachLibraryKeepsItsOwnSupportCode) {
  Library a(QV_TEST_COMPONENT_A);
  Library b(QV_TEST_COMPONENT_B);
  ASSERT_NE(a.componentFailure, nullptr);
  ASSERT_NE(b.componentFailure, nullptr);
  // Distinct addresses show that each library resolved its own copy rather than binding to the one
  // loaded first.
  ASSERT_NE(a.componentFailure, b.componentFailure);

  nQVOSTRAS100::tStatus fromA;
  nQVOSTRAS100::tStatus fromB;
  a.componentFailure(&fromA);
  b.componentFailure(&fromB);
  // Both report the same code, but each names its own component, so that text comes from each
  // library's own support core.
  EXPECT_EQ(fromA.code, -52005);
  EXPECT_STREQ(fromA.component, "compA");
  EXPECT_EQ(fromB.code, -52005);
  EXPECT_STREQ(fromB.component, "compB");

  // Each library has its own output hook.
  a.setOutput([](const char* text) { gFromA += text; });
  // B's hook must not replace A's; if the hook state were shared, both prints would land in
  // gFromB.
  b.setOutput([](const char* text) { gFromB += text; });
  a.print("one");
  b.print("two");
  EXPECT_EQ(gFromA, "one");
  EXPECT_EQ(gFromB, "two");
}

TEST(SupportIsolation, NoSupportSymbolIsExported) {
  Library a(QV_TEST_COMPONENT_A);
  for (const char* name : {"qvsdbg_printf", "qvsdbg_outputHook", "qvsdbg_formatHook", "tersa_initBuffer",
                           "tersa_parseValue", "_ZN12nQVOSTRAS1007tStatusC1Ev",
                           "_ZN12nQVOSTRAS1007tStatus7setCodeElPKcS2_m", "_ZN5qverr6Status7setCodeEPS0_i",
                           "_ZN5qverr6Status18defaultReallocJsonEPS0_j"}) {
    // The lookup is in A's handle only, and any name found here would be visible to every later
    // library through global binding.
    EXPECT_EQ(dlsym(a.handle, name), nullptr) << name;
  }
}
