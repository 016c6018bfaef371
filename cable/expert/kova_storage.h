// The cables of the cable store as resources with property bags: the vocabulary the
// host and the cable UI provider see (resource names, the 29 values under 22 tags of
// a cable's bag, the localized product name, the settable tags), and every write the
// cable expert makes (rename, create from a bag, save a bag, validate a bag).
//
// Each operation opens its own reader or writer on the session and releases it
// before returning. A write that fails after its first pending change reverts the
// writer before giving it back, so the next commit never stores half of it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "cable/expert_framework/expert.h"
#include "cable/expert_framework/property_bag_cache.h"
#include "cable/store/kova_store.h"

namespace nQVCKOVA100 {

// Tags of a cable's bag besides those the framework names (property_bag_handle.h).
inline constexpr unsigned int kQVTarvoResourcePropertyIsDevice = 0x1001000;
inline constexpr unsigned int kQVTarvoResourcePropertyConnectsToBusType = 0x1002000;
inline constexpr unsigned int kQVTarvoResourcePropertyIsQVProduct = 0x1008000;
inline constexpr unsigned int kQVTarvoResourcePropertyNumberOfExperts = 0x101C000;
inline constexpr unsigned int kQVTarvoResourcePropertyIsPresent = 0x1024000;
inline constexpr unsigned int kQVTarvoResourcePropertyIsChassis = 0x1028000;
inline constexpr unsigned int kKOVAProperty102A = 0x102A000;
inline constexpr unsigned int kKOVAProperty1038 = 0x1038000;
inline constexpr unsigned int kKOVAProperty1044 = 0x1044000;
inline constexpr unsigned int kKOVAProperty1054 = 0x1054000;
inline constexpr unsigned int kKOVAProperty1072 = 0x1072000;

// The number of reservable lines of a cable, and the vendor text.
inline constexpr int kKOVALineCount = 8;
inline constexpr const wchar_t* kKOVAVendorName = L"Quorvane";

// The source text of failures raised here, and its fixed lines.
inline constexpr const char* kKOVAStorageSource = "sysapi/KOVAStorage";
inline constexpr int kStorageRenameNoCableLine = 265;
inline constexpr int kStorageProductNameLine = 318;
inline constexpr int kStorageLineCountLine = 329;
inline constexpr int kStorageLineFlagsMissingLine = 333;
inline constexpr int kStorageLineFlagLine = 352;
inline constexpr int kStorageVendorLine = 386;
inline constexpr int kStorageIsPresentLine = 395;
inline constexpr int kStorageIsSimulatedLine = 401;
inline constexpr int kStorageSaveTagLine = 419;
inline constexpr int kStorageSaveNoCableLine = 431;
inline constexpr int kStorageDeleteLine = 486;

// The product name shown for a Windows locale id ("QV-KOVA Cable" for every id
// without a translation, also 0).
std::wstring productNameFor(int lcid);
// The six product names, as wide text.
std::vector<std::wstring> allProductNames();

class KOVAStorage : public halvex::PropertyBagFactory {
 public:
  // `session` (not owned) outlives the storage. Locale 0.
  explicit KOVAStorage(tKOVASession* session);

  // False when `lcid` is the current locale; otherwise takes it (and its product
  // name) and returns true, also when the text stays the same. Safe against bags
  // being built at the same time.
  bool setLocale(int lcid);
  // The current locale id.
  int locale() const;
  std::wstring productName() const;

  // Resource names of every cable, in the store's order. Store failures raise.
  std::vector<std::wstring> listResourceNames() override;
  // One bag per name whose cable can be read, in the given order; a name that is
  // malformed or names no readable cable is left out without an error.
  std::vector<halvex::PropertyBagHandle> getPropertyBags(const std::vector<std::wstring>& names) override;

  // Renames the cable `name`; with bit 0 of `flags`, a different cable holding the
  // new name (ignoring case) is first renamed aside and `otherName` receives its
  // resource name (else it is cleared); without, `otherName` is left alone. After
  // the commit and the release of the storage lock, the device libraries are told
  // (cable, old name, the name as stored, reservation).
  void renameResource(const std::wstring& name, const std::wstring& newName, int flags, std::wstring& otherName);
  // Creates a cable from the bag's user alias (0x101F000) and line flags (bit set
  // for a flag equal to 1) and returns its resource name. No device library is told.
  std::wstring createFromBag(const halvex::PropertyBagHandle& bag);
  // Saves the line flags set on the bag (bit set for a flag not 0): the device
  // libraries are told first, then the reservation is written. Any other set tag:
  // InvalidArgException (line 419), nothing called or written. No set tag: nothing.
  void updateFromBag(const std::wstring& name, const halvex::PropertyBagHandle& bag);
  // Checks the bag's product name, then each of `tags` by its family, adding the
  // accepted tags; the first failing check raises. Never stores anything.
  void validate(const halvex::PropertyBagHandle& bag, const std::vector<unsigned int>& tags,
                halvex::TagSet& accepted);
  // Always NotImplException (line 486): cables are deleted through the store.
  [[noreturn]] void deleteResource(const std::wstring& name, int mode);
  // The user alias and the eight line flags.
  void getSettableTags(halvex::TagSet& tags);

 private:
  void checkUserAlias(const halvex::PropertyBagHandle& bag);

  tKOVASession* session_;
  int lcid_;
  std::wstring productName_;
  // Guards the locale and the product name: bags are built on other threads.
  mutable std::mutex localeLock_;
};

}  // namespace nQVCKOVA100
