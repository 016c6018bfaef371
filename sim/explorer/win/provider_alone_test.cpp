// qvkovauiu.yxx without the cable store: run from a folder that holds the provider
// and the framework library but no qvckovau.dll, the provider loads (the store is
// imported delay-loaded) and answers its export, identity and item classes.
#include <gtest/gtest.h>

#include "sim/explorer/win/provider_host.h"

namespace {

using namespace providerhost;

TEST(ProviderWithoutStore, LoadsAndAnswersItsIdentity) {
  // The cable store is really absent from this installation.
  HMODULE store = LoadLibraryW(L"qvckovau.dll");
  ASSERT_EQ(store, nullptr) << "qvckovau.dll must not be on the search path of this test";

  HMODULE provider = loadProvider();
  ASSERT_NE(provider, nullptr) << "error " << GetLastError();
  PFN_yxGetProvider entry = providerEntry(provider);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(GetProcAddress(provider, "yxGetProvider"), nullptr) << "only the decorated name is exported";
  EXPECT_EQ(entry(FALSE, nullptr), E_POINTER);

  IyxProvider* shared = nullptr;
  ASSERT_EQ(entry(FALSE, &shared), S_OK);
  ASSERT_NE(shared, nullptr);
  YX_PROVIDER_INFO info{};
  ASSERT_EQ(shared->GetProviderInfo(&info), S_OK);
  EXPECT_TRUE(IsEqualGUID(info.provider, kProviderGuid));
  GUID* classes = nullptr;
  ULONG count = 0;
  ASSERT_EQ(shared->GetItemClasses(&classes, &count), S_OK);
  EXPECT_EQ(count, 4u);
  CoTaskMemFree(classes);
  EXPECT_EQ(GetModuleHandleW(L"qvckovau.dll"), nullptr) << "nothing asked the store yet";
  shared->Release();
}

}  // namespace
