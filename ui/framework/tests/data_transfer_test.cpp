// Item data transfer: the offered formats, their renderings (CF_TEXT in CP1252 and
// CP932) and the format enumerator.
#include "ui/framework/tests/ui_test_support.h"

namespace uitest {
namespace {

// Builds the request shape every offered format should have: content aspect, lindex -1 and an
// HGLOBAL medium, the same three fields offered() checks on each enumerated entry.
FORMATETC format(CLIPFORMAT cf) { return FORMATETC{cf, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}; }
// Registering a name that is already registered returns the same format id, so the test can name
// the item's registered formats without asking the item.
CLIPFORMAT registered(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }

class DataTransfer : public Scene {};

// Collects the formats in enumeration order, one entry per Next call, until Next stops answering
// S_OK; the enumerator is released before returning.
std::vector<CLIPFORMAT> offered(IyxItemUI5* ui) {
  IEnumFORMATETC* formats = nullptr;
  EXPECT_EQ(ui->EnumFormatEtc(DATADIR_GET, &formats), S_OK);
  std::vector<CLIPFORMAT> out;
  FORMATETC f;
  while (formats->Next(1, &f, nullptr) == S_OK) {
    EXPECT_EQ(f.lindex, -1);
    EXPECT_EQ(f.tymed, TYMED_HGLOBAL);
    EXPECT_EQ(f.dwAspect, DVASPECT_CONTENT);
    out.push_back(f.cfFormat);
  }
  formats->Release();
  return out;
}

TEST_F(DataTransfer, FormatsOfferedInOrder) {
  Cable cable = addCable(L"c");
  EXPECT_EQ(offered(cable.ui), (std::vector<CLIPFORMAT>{registered(L"QvYAX"), registered(L"QvYAX_QVIM"),
                                                       CF_UNICODETEXT, CF_TEXT}));
  // With both format switches on, the list grows from the four default formats to six.
  cable.item->setFormats(true, true);
  EXPECT_EQ(offered(cable.ui).size(), 6u);
  IEnumFORMATETC* formats = nullptr;
  // Asked through slot 10 for the formats it accepts (DATADIR_SET), the item answers E_FAIL.
  EXPECT_EQ((callSlot<HRESULT, DWORD, IEnumFORMATETC**>(cable.ui, 10, DATADIR_SET, &formats)), E_FAIL);
  cable.item->setFormats(false, false);
  FORMATETC opc = format(registered(L"QvOPC"));
  // With both switches off this registered format is not offered: slot 11 and GetData both answer
  // E_UNEXPECTED for it, while CF_TEXT stays offered.
  EXPECT_EQ((callSlot<HRESULT, FORMATETC*>(cable.ui, 11, &opc)), E_UNEXPECTED);
  STGMEDIUM medium{};
  EXPECT_EQ(cable.ui->GetData(&opc, &medium), E_UNEXPECTED);
  FORMATETC text = format(CF_TEXT);
  EXPECT_EQ(cable.ui->QueryGetData(&text), S_OK);
  cable.ui->Release();
}

TEST_F(DataTransfer, RenderingsOfEachFormat) {
  Cable cable = addCable(L"Kabel \u00E4");
  STGMEDIUM medium{};
  FORMATETC id = format(registered(L"QvYAX"));
  ASSERT_EQ((callSlot<HRESULT, FORMATETC*, STGMEDIUM*>(cable.ui, 9, &id, &medium)), S_OK);
  EXPECT_EQ(medium.tymed, TYMED_HGLOBAL);
  // The block is exactly sizeof(GUID) bytes and holds the object id, read straight from the
  // handle.
  EXPECT_EQ(GlobalSize(medium.hGlobal), sizeof(GUID));
  EXPECT_EQ(std::memcmp(medium.hGlobal, &cable.id, sizeof(GUID)), 0);
  GlobalFree(medium.hGlobal);
  FORMATETC moniker = format(registered(L"QvYAX_QVIM"));
  ASSERT_EQ(cable.ui->GetData(&moniker, &medium), S_OK);
  EXPECT_EQ(std::wstring(static_cast<wchar_t*>(medium.hGlobal)), cable.item->Record().MonikerText());
  GlobalFree(medium.hGlobal);
  FORMATETC unicode = format(CF_UNICODETEXT);
  ASSERT_EQ(cable.ui->GetData(&unicode, &medium), S_OK);
  EXPECT_EQ(std::wstring(static_cast<wchar_t*>(medium.hGlobal)), L"Kabel \u00E4");
  GlobalFree(medium.hGlobal);
  FORMATETC text = format(CF_TEXT);
  ASSERT_EQ(cable.ui->GetData(&text, &medium), S_OK);
  // In the default code page the name's one non-ASCII character becomes a single byte.
  EXPECT_STREQ(static_cast<char*>(medium.hGlobal), "Kabel \xE4");
  GlobalFree(medium.hGlobal);
  cable.ui->Release();
}

TEST_F(DataTransfer, AnsiTextInADoubleByteCodePageGetsTheBytesItNeeds) {
  win32sim::setCodePage(932);
  Cable cable = addCable(L"\u30B1\u30FC\u30D6\u30EB");  // four katakana, two bytes each in CP932
  STGMEDIUM medium{};
  FORMATETC text = format(CF_TEXT);
  ASSERT_EQ(cable.ui->GetData(&text, &medium), S_OK);
  // Four characters at two bytes each plus the terminator give 4 × 2 + 1 = 9 bytes; sizing by
  // character count (4 + 1 = 5) would cut the text.
  EXPECT_EQ(GlobalSize(medium.hGlobal), 9u);
  EXPECT_STREQ(static_cast<char*>(medium.hGlobal), "\x83\x50\x81\x5B\x83\x75\x83\x8B");
  GlobalFree(medium.hGlobal);
  cable.ui->Release();
}

TEST_F(DataTransfer, AFailedNameReadAllocatesNothing) {
  Cable cable = addCable(L"c");
  graph->failNext("GetString", kYxsSimNoMember);
  STGMEDIUM medium{};
  FORMATETC text = format(CF_TEXT);
  // The storage error comes back unchanged and no global block stays allocated.
  EXPECT_EQ(cable.ui->GetData(&text, &medium), kYxsSimNoMember);
  EXPECT_EQ(medium.hGlobal, nullptr);
  EXPECT_EQ(win32sim::liveGlobalBlocks(), 0);
  win32sim::failGlobalAlloc(1);
  FORMATETC unicode = format(CF_UNICODETEXT);
  // The next global allocation fails, and GetData answers E_OUTOFMEMORY.
  EXPECT_EQ(cable.ui->GetData(&unicode, &medium), E_OUTOFMEMORY);
  cable.ui->Release();
}

TEST_F(DataTransfer, FormatEnumerator) {
  CQVComObject<CyxIEnumFORMATETC>* formats = nullptr;
  ASSERT_EQ(CQVComObject<CyxIEnumFORMATETC>::CreateInstance(&formats), S_OK);
  formats->AddRef();
  // Fills the enumerator to capacity with the distinct formats 100, 101 and so on.
  for (int i = 0; i < kYxMaxFormats; ++i) {
    EXPECT_EQ(formats->Add(CqvFORMATETC(static_cast<CLIPFORMAT>(100 + i))), S_OK);
  }
  // Format 100 is already held, so Add answers S_FALSE even on a full list; only a new format
  // (200) meets the capacity limit and gets E_OUTOFMEMORY.
  EXPECT_EQ(formats->Add(CqvFORMATETC(100)), S_FALSE);
  EXPECT_EQ(formats->Add(CqvFORMATETC(200)), E_OUTOFMEMORY);
  // Slot 4 of IEnumFORMATETC is Skip; Skip(20) succeeds, and with the checks below this fixes the
  // count at 20.
  EXPECT_EQ((callSlot<HRESULT, ULONG>(static_cast<IEnumFORMATETC*>(formats), 4, 20u)), S_OK);
  EXPECT_EQ(formats->Reset(), S_OK);
  EXPECT_EQ(formats->Skip(19), S_OK);
  // After Skip(19) one entry is left, so Skip(2) fails and moves nothing: the next entry is still
  // the twentieth, format 100 + 19 = 119.
  EXPECT_EQ(formats->Skip(2), S_FALSE);  // all or nothing
  FORMATETC f;
  ULONG fetched = 0;
  EXPECT_EQ(formats->Next(1, &f, &fetched), S_OK);
  EXPECT_EQ(f.cfFormat, 119);
  IEnumFORMATETC* clone = nullptr;
  EXPECT_EQ(formats->Clone(&clone), E_NOTIMPL);
  static_cast<IEnumFORMATETC*>(formats)->Release();
}

}  // namespace
}  // namespace uitest
