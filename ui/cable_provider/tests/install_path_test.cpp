// The explorer's installation path as the provider reads it, and the status it
// reports when there is none.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/win32/win32_control.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/framework/resources.h"

namespace {

TEST(InstallPath, AMissingPathIsReportedWithTheUtilitiesLine) {
  // Both the simulated registry and the registry reader are reset before the read, so the path is
  // absent.
  win32sim::reset();
  yxResetRegistryForTests();
  nQVOSTRAS100::tStatus status;
  EXPECT_EQ(nQVKOVAUIU100::getInstallPath(status), "");
  // With no registry value the path is empty, and the status carries code -52003 with the
  // component, file and line where it was set.
  EXPECT_EQ(status.code, -52003);
  EXPECT_STREQ(status.component, "qvkovauiu");
  EXPECT_STREQ(status.file, "ui/cable_provider/tUIProviderUtils.cpp");
  EXPECT_EQ(status.line, 21u);

  win32sim::setRegistryValue(L"Software\\Quorvane\\Orbisca", L"SelfRegisteredPath", L"C:\\Orbisca\\");
  yxResetRegistryForTests();
  nQVOSTRAS100::tStatus fine;
  // The value is returned as stored, with its trailing backslash, and the help path appends
  // Help\kovaprov.chm directly to it.
  EXPECT_EQ(nQVKOVAUIU100::getInstallPath(fine), "C:\\Orbisca\\");
  EXPECT_EQ(fine.code, 0);
  EXPECT_EQ(nQVKOVAUIU100::getHelpFilePath(), "C:\\Orbisca\\Help\\kovaprov.chm");
  // Resetting again keeps the registered path from reaching later tests.
  yxResetRegistryForTests();
}

// The one table both builds compile holds exactly the provider's ten strings.
TEST(ProviderStrings, TheTableHoldsTheTenTexts) {
  // The include expands each QV_PROVIDER_STRING entry into one {id, text} row, so the table holds
  // exactly what the .inc file lists, in its order.
  const struct {
    int id;
    const wchar_t* text;
  } table[] = {
#define QV_PROVIDER_STRING(id, text) {id, text},
#include "ui/cable_provider/resources/provider_strings.inc"
#undef QV_PROVIDER_STRING
  };
  std::vector<int> ids;
  for (const auto& row : table) {
    ids.push_back(row.id);
    EXPECT_STRNE(row.text, L"") << row.id;
  }
  EXPECT_EQ(ids, (std::vector<int>{100, 101, 102, 103, 104, 109, 110, 112, 115, 116}));
  // The tenth row, id 116, is the version-mismatch text the wizard shows; two spaces follow
  // "host.".
  EXPECT_STREQ(table[9].text,
               L"The remote target's QV-KOVA components are of a different version than the local host.  "
               L"The current operation has failed.");
}

}  // namespace
