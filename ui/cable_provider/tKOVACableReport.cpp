// The cable item's child table of connected devices and its property report.
#include <memory>
#include <string>

#include "ui/cable_provider/cable_store_access.h"
#include "ui/cable_provider/device_connectors.h"
#include "ui/cable_provider/provider_resources.h"
#include "ui/cable_provider/qvsys_framework.h"
#include "ui/cable_provider/tKOVACable.h"
#include "ui/framework/qvim_enum.h"

using namespace nQVKOVAUIU100;

// Allocates a one-element array with CoTaskMemAlloc, and the caller frees it with CoTaskMemFree,
// as the test does. When the allocation fails, E_OUTOFMEMORY is returned and neither output is
// written.
HRESULT tKOVACable::GetColumnIds(std::uint32_t** ids, ULONG* count) {
  YX_MANAGE_STATE();
  if (ids == nullptr || count == nullptr) return E_POINTER;
  auto* array = static_cast<std::uint32_t*>(CoTaskMemAlloc(sizeof(std::uint32_t)));
  if (array == nullptr) return E_OUTOFMEMORY;
  array[0] = kConnectedDevicesColumn;
  *ids = array;
  *count = 1;
  return S_OK;
}

// Output pointers are checked before the column, so a null output answers E_POINTER for any
// column. The outputs are assigned only once the caption BSTR exists, so every failure leaves them
// untouched. The caller owns the returned BSTR.
HRESULT tKOVACable::GetColumnInfo(std::uint32_t column, std::uint32_t* first, std::uint32_t* second, BSTR* caption) {
  YX_MANAGE_STATE();
  if (first == nullptr || second == nullptr || caption == nullptr) return E_POINTER;
  if (column != kConnectedDevicesColumn) return E_INVALIDARG;
  try {
    const std::wstring text = loadProviderString(kStringConnectedDevices);
    BSTR value = SysAllocString(text.c_str());
    if (value == nullptr) return E_OUTOFMEMORY;
    *first = 150;
    *second = 1;
    *caption = value;
    return S_OK;
  } catch (HRESULT hr) {
    // An HRESULT thrown inside is returned as it stands, and any other exception becomes E_FAIL;
    // the other methods here follow the same pattern.
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Nulls *text before any other check, so no failing path leaves an earlier pointer in it. The
// label is read from the row's property bag; in the test a device yields the text QV-1: "Dev1".
HRESULT tKOVACable::GetCellText(IUnknown* row, std::uint32_t column, BSTR* text) {
  YX_MANAGE_STATE();
  if (text == nullptr) return E_POINTER;
  *text = nullptr;
  if (column != kConnectedDevicesColumn) return E_INVALIDARG;
  // A row without an object cannot be described.
  if (row == nullptr) return E_POINTER;
  try {
    CqvComPtr<IyxSysPropertyBag> bag = CqvComPtr<IyxSysPropertyBag>::Attach(QueryItemResource(row));
    *text = getDeviceLabel(bag.Get());
    return S_OK;
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// These table slots are not implemented and always answer E_NOTIMPL.
HRESULT tKOVACable::TableSlot6(UINT_PTR) { return E_NOTIMPL; }
HRESULT tKOVACable::TableSlot7(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT tKOVACable::TableSlot9(UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT tKOVACable::TableSlot10(UINT_PTR, UINT_PTR, UINT_PTR) { return E_NOTIMPL; }
HRESULT tKOVACable::TableSlot11(UINT_PTR, UINT_PTR) { return E_NOTIMPL; }

// The unique_ptr keeps the list owned while listConnectedDevices fills it, so an exception there
// frees it. release() runs only inside the call that passes the list to the enumerator.
HRESULT tKOVACable::EnumRows(IEnumQVIM** out) {
  YX_MANAGE_STATE();
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    auto rows = std::make_unique<std::vector<CQVIM>>();
    listConnectedDevices(*rows);
    // The enumerator owns the list from here on (and deletes it when it fails).
    *out = CyxpEnumQVIMOnSTL::Create(rows.release(), true);
    return S_OK;
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}

// Opens the reader on a session for systemName_ and closes it at the end of its block, before the
// devices are listed. The mask goes through int32_t, so 0x80000005 becomes 2147483653 minus 2^32,
// which is the text "-2147483643".
HRESULT tKOVACable::WriteReport(UINT_PTR, UINT_PTR, UINT_PTR, IUnknown* writerObject) {
  YX_MANAGE_STATE();
  if (writerObject == nullptr) return E_POINTER;
  try {
    const GUID cable = cableId();
    tCableSession session(systemName_);
    std::wstring name;
    std::wstring mask;
    {
      tCableReader reader(session);
      name = readCableName(reader.get(), cable);
      mask = std::to_wstring(static_cast<int32_t>(reader.lineReservation(cable)));
    }
    std::wstring aliases;
    std::vector<CQVIM> devices;
    listConnectedDevices(devices);
    for (const CQVIM& record : devices) {
      CqvComPtr<IyxSysPropertyBag> bag = getDeviceResource(record);
      // A record without a resource adds neither an alias nor a separator.
      if (!bag) continue;
      const std::wstring alias = readText(bag.Get(), qvsys::kTagUserAlias);
      // The separator goes before every alias but the first, giving "Dev1, Dev2". An empty alias
      // that is not first still adds ", ".
      if (!aliases.empty()) aliases += L", ";
      aliases += alias;
    }
    // Nothing is written before every value is known.
    auto* writer = reinterpret_cast<IyxReportWriter*>(writerObject);
    writer->SetKey((L"_kova_" + name).c_str());
    CqvComPtr<IyxReportTable> table;
    writer->AddTable(2, L"100%", table.Out());
    // Without a table the key is already set and the call still answers S_OK.
    if (!table) return S_OK;
    // In each row, column 0 takes the property at 38% width and column 2 takes the value at 62%.
    // The header row uses style 9 and the data rows use style 1.
    const struct {
      std::uint32_t style;
      const wchar_t* property;
      const wchar_t* value;
    } rows[] = {
        {9, L"Property", L"Value"},
        {1, L"KOVA.ConnDevs", aliases.c_str()},
        {1, L"KOVA.LineReservationMask", mask.c_str()},
    };
    for (const auto& row : rows) {
      CqvComPtr<IyxReportRow> line;
      table->AddRow(0, line.Out());
      // A row the table did not add is skipped, and later rows are still written.
      if (!line) continue;
      line->SetCell(0, row.style, L"38%", row.property);
      line->SetCell(2, row.style, L"62%", row.value);
    }
    return S_OK;
  } catch (HRESULT hr) {
    return hr;
  } catch (...) {
    return E_FAIL;
  }
}
