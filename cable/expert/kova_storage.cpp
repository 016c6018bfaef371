/*
 * Maps the cables of the cable store to named resources with property bags and performs each write
 * to them. Resource names are the cables' GUIDs in text form, and parseGuid turns them back;
 * renames and saves treat a null GUID as no cable. Every operation opens its own reader or writer
 * lock on the shared session, and writes go through RevertUnlessCommitted so that a failing step
 * reverts the writer's pending changes. The locale and its product name are shared with bag
 * building and guarded by localeLock_; store status errors become exceptions through raise.
 */
#include "cable/expert/kova_storage.h"

#include <cstring>

#include "cable/expert/notify_library.h"
#include "cable/expert_framework/property_bag.h"
#include "cable/expert_framework/property_bag_handle.h"
#include "cable/store/tKOVAWriterWithLockImpl.h"
#include "support/kfl/utf8.h"

namespace nQVCKOVA100 {

using halvex::PropertyBagHandle;

namespace {

// One row of the product-name table: a Windows locale id and its UTF-8 text, with id 0 marking the
// fallback row.
struct ProductNameRow {
  int lcid;
  const char8_t* text;
};

// The localized product names, held as UTF-8. The last row serves every other id.
constexpr ProductNameRow kProductNames[] = {
    {1031, u8"QV-KOVA-Kabel"},      {1036, u8"Câble QV-KOVA"},  {1041, u8"QV-KOVAケーブル"},
    {1042, u8"QV-KOVA 케이블"},     {2052, u8"QV-KOVA连接线"},  {0, u8"QV-KOVA Cable"},
};

const char* asChars(const char8_t* text) { return reinterpret_cast<const char*>(text); }

std::wstring utf8ToWide(const char* text) {
  const char* end = text + std::strlen(text);
  // Converts in two passes: the helper first reports the wide length, the string is sized to it,
  // and the text is then converted into that storage.
  std::wstring wide(qv::kfl::Utf8ToWideLength(text, end), L'\0');
  qv::kfl::Utf8ToWide(text, end, wide.data(), wide.data() + wide.size());
  return wide;
}

std::string wideToUtf8(const std::wstring& text) {
  std::string utf8(qv::kfl::WideToUtf8Length(text.c_str()), '\0');
  qv::kfl::WideToUtf8(text.data(), text.data() + text.size(), utf8.data(), utf8.data() + utf8.size());
  return utf8;
}

halvex::SourceLocation storageAt(int line) { return HALVEX_AT(kKOVAStorageSource, line); }

void raise(const tStatus& status) { qverr::throwOnStatusError(status); }

// Clears the low 12 bits, which index a tag within its family: 0x1024005 and 0x1024000 both give
// 0x1024000.
unsigned int familyOf(unsigned int tag) { return tag & ~0xFFFu; }

bool isNullGuid(const GUID& guid) { return isEqualKOVAGuid(guid, GUID{}); }

// The cable's name, asked with a buffer that grows to the length the reader
// reports; "" when the status holds an error.
std::wstring readCableName(iKOVAReaderWithLock* reader, const GUID& cable, tStatus& status) {
  std::vector<wchar_t> buffer;
  size_t length = 0;
  // The first call passes no buffer; while the reader answers false, the buffer is resized to the
  // length it reported and the call is repeated.
  while (!reader->getCableName(cable, buffer.empty() ? nullptr : buffer.data(), &length, status)) {
    buffer.assign(length, L'\0');
  }
  // An empty buffer means the reader answered true without ever asking for room; that case and any
  // error both give an empty name.
  if (status.isError() || buffer.empty()) return std::wstring();
  return std::wstring(buffer.data());
}

// Reverts the writer's pending changes on the way out unless they were committed.
class RevertUnlessCommitted {
 public:
  // The writer is borrowed, so the guard must end before the lock that owns the writer; each
  // caller ensures this by declaring the guard after the lock.
  explicit RevertUnlessCommitted(iKOVAWriterWithLock* writer) : writer_(writer) {}
  ~RevertUnlessCommitted() {
    if (!committed_) {
      // The revert's own status is dropped because this runs during unwinding, where raising a
      // second exception would end the program.
      tStatus ignored;
      writer_->revert(ignored);
    }
  }
  RevertUnlessCommitted(const RevertUnlessCommitted&) = delete;
  RevertUnlessCommitted& operator=(const RevertUnlessCommitted&) = delete;

  void commit() {
    tStatus status;
    writer_->commit(status);
    raise(status);
    // committed_ is set only after raise passes, so a failed commit still reverts in the
    // destructor.
    committed_ = true;
  }

 private:
  iKOVAWriterWithLock* writer_;
  bool committed_ = false;
};

// Bit i set for each line flag i (0 to 7) of the bag that `reserved` accepts.
template <class Reserved>
uint32_t maskFromFlags(const PropertyBagHandle& bag, Reserved reserved) {
  uint32_t mask = 0;
  for (int i = 0; i < kKOVALineCount; ++i) {
    if (reserved(bag.getUnsigned(halvex::kKOVAPropertyLineReserved + i))) mask |= 1u << i;
  }
  return mask;
}

}  // namespace

std::wstring productNameFor(int lcid) {
  for (const ProductNameRow& row : kProductNames) {
    // The first row whose id matches wins, or else the fallback row with id 0; because the
    // fallback is last, 1036 finds its own row and 1033 ends on the fallback.
    if (row.lcid == lcid || row.lcid == 0) return utf8ToWide(asChars(row.text));
  }
  return std::wstring();
}

std::vector<std::wstring> allProductNames() {
  std::vector<std::wstring> names;
  for (const ProductNameRow& row : kProductNames) names.push_back(utf8ToWide(asChars(row.text)));
  return names;
}

KOVAStorage::KOVAStorage(tKOVASession* session) : session_(session), lcid_(0), productName_(productNameFor(0)) {}

bool KOVAStorage::setLocale(int lcid) {
  // The name is built before the lock is taken, which keeps the conversion out of the critical
  // section.
  std::wstring name = productNameFor(lcid);
  std::lock_guard<std::mutex> locked(localeLock_);
  if (lcid == lcid_) return false;
  lcid_ = lcid;
  productName_.swap(name);
  return true;
}

int KOVAStorage::locale() const {
  std::lock_guard<std::mutex> locked(localeLock_);
  return lcid_;
}

std::wstring KOVAStorage::productName() const {
  std::lock_guard<std::mutex> locked(localeLock_);
  return productName_;
}

std::vector<std::wstring> KOVAStorage::listResourceNames() {
  tStatus status;
  tKOVAReaderWithLock lock(*session_, status);
  raise(status);
  std::vector<GUID> ids;
  size_t count = 0;
  // Uses the same grow-and-retry protocol as readCableName: count reports how many ids are needed
  // when the buffer is too small.
  while (!lock.reader->listCables(ids.empty() ? nullptr : ids.data(), &count, status)) {
    ids.assign(count, GUID{});
  }
  raise(status);
  ids.resize(count);
  std::vector<std::wstring> names;
  names.reserve(ids.size());
  for (const GUID& id : ids) names.push_back(halvex::formatGuid(id));
  return names;
}

std::vector<PropertyBagHandle> KOVAStorage::getPropertyBags(const std::vector<std::wstring>& names) {
  tStatus status;
  tKOVAReaderWithLock lock(*session_, status);
  raise(status);
  // Read once under the locale lock, so every bag of this call carries the same product name even
  // if the locale changes meanwhile.
  const std::wstring product = productName();
  std::vector<PropertyBagHandle> bags;
  for (const std::wstring& name : names) {
    const GUID cable = halvex::parseGuid(name);
    IyxSysPropertyBag4* created = nullptr;
    if (HRESULT hr = CyxDynamicPropertyBag::create(&created); hr < 0) throw static_cast<int>(hr);
    PropertyBagHandle bag(created);
    created->Release();

    // Each cable gets its own status, so one unreadable cable does not stop the others; an error
    // from either read drops that cable.
    tStatus fresh;
    const std::wstring cableName = readCableName(lock.reader, cable, fresh);
    const uint32_t mask = lock.reader->getLineReservation(cable, fresh);
    if (fresh.isError()) continue;  // no such cable, a malformed name, or a failed read

    // The reservation mask becomes eight 0/1 flags, with flag i taking bit i; mask 0x89 sets flags
    // 0, 3 and 7.
    bag.setInt(halvex::kKOVAPropertyLineCount, kKOVALineCount);
    for (int i = 0; i < kKOVALineCount; ++i) {
      bag.setUnsigned(halvex::kKOVAPropertyLineReserved + i, (mask >> i) & 1u);
    }
    bag.setString(halvex::kQVTarvoIndexedPropertyExpertUserAlias, cableName);
    // These are fixed values reported by every cable; only the alias, object id, resource names,
    // product name and line flags vary per cable.
    bag.setInt(kQVTarvoResourcePropertyNumberOfExperts, 1);
    bag.setInt(kKOVAProperty102A, 100);
    bag.setString(halvex::kQVTarvoIndexedPropertyExpertName, L"kova");
    bag.setGuid(halvex::kQVTarvoIndexedPropertyExpertObjectId, cable);
    bag.setString(halvex::kQVTarvoIndexedPropertyExpertResourceName, name);
    bag.setBool(kQVTarvoResourcePropertyIsQVProduct, true);
    bag.setString(halvex::kQVTarvoResourcePropertyVendorName, kKOVAVendorName);
    bag.setString(halvex::kQVTarvoResourcePropertyProductName, product);
    bag.setString(halvex::kQVTarvoResourcePropertySerialNumber, L"");
    bag.setInt(kQVTarvoResourcePropertyIsPresent, 1);
    bag.setBool(halvex::kQVTarvoResourcePropertyIsSimulated, false);
    bag.setUnsigned(kKOVAProperty1044, 1);
    bag.setString(halvex::kQVTarvoResourcePropertyItemResourceName, name);
    bag.setUnsigned(kQVTarvoResourcePropertyConnectsToBusType, 0);
    bag.setBool(kQVTarvoResourcePropertyIsDevice, true);
    bag.setBool(kQVTarvoResourcePropertyIsChassis, false);
    bag.setBool(kKOVAProperty1038, false);
    bag.setBool(kKOVAProperty1054, true);
    bag.setBool(kKOVAProperty1072, false);
    bags.push_back(bag);
  }
  return bags;
}

void KOVAStorage::renameResource(const std::wstring& name, const std::wstring& newName, int flags,
                                 std::wstring& otherName) {
  const GUID cable = halvex::parseGuid(name);
  // A name that parses to the null GUID is reported as a missing cable before any lock is taken.
  if (isNullGuid(cable)) throw halvex::ItemNotExistException(storageAt(kStorageRenameNoCableLine));
  std::wstring oldName;
  std::wstring storedName;
  uint32_t mask = 0;
  {
    tStatus status;
    tKOVAWriterWithLock lock(*session_, status);
    raise(status);
    RevertUnlessCommitted pending(lock.writer);
    // The old name is read first because the device libraries are told both names after the
    // commit.
    oldName = readCableName(lock.writer, cable, status);
    raise(status);
    if ((flags & 1) != 0) {
      // The writer of a session opened by path is always the store's lock object.
      auto* writer = static_cast<tKOVAWriterWithLockImpl*>(lock.writer);
      std::wstring movedName;
      const bool moved = writer->renameResolvingConflict(cable, newName.c_str(), movedName, status);
      raise(status);
      otherName.clear();
      GUID other{};
      // Only a cable other than the renamed one is reported; when the lookup finds the renamed
      // cable itself, otherName stays empty.
      if (moved && writer->findCableByName(movedName.c_str(), &other, status) && !isEqualKOVAGuid(other, cable)) {
        otherName = halvex::formatGuid(other);
      }
      // raise comes after the lookup, so a lookup error raises even when the lookup answered
      // false, and the guard then reverts the rename.
      raise(status);
    } else {
      lock.writer->setCableName(cable, newName.c_str(), status);
      raise(status);
    }
    // The device libraries hear the name as stored (trimmed), not as typed.
    storedName = readCableName(lock.writer, cable, status);
    // The reservation is read under the same lock, so the notification describes the state about
    // to be committed.
    mask = lock.writer->getLineReservation(cable, status);
    raise(status);
    pending.commit();
  }
  // If notifying throws, the rename stays committed.
  notifyDeviceLibraries(cable, oldName, storedName, mask);
}

std::wstring KOVAStorage::createFromBag(const PropertyBagHandle& bag) {
  tStatus status;
  tKOVAWriterWithLock lock(*session_, status);
  raise(status);
  RevertUnlessCommitted pending(lock.writer);
  GUID cable{};
  lock.writer->createCable(&cable, status);
  raise(status);
  if (bag.has(halvex::kQVTarvoIndexedPropertyExpertUserAlias)) {
    const std::wstring alias = bag.getString(halvex::kQVTarvoIndexedPropertyExpertUserAlias);
    lock.writer->setCableName(cable, alias.c_str(), status);
    raise(status);
  }
  if (bag.has(halvex::kKOVAPropertyLineCount)) {
    bag.getInt(halvex::kKOVAPropertyLineCount);  // only its type is checked
    // Here only a flag equal to 1 reserves a line, so a 2 leaves the bit clear; updateFromBag
    // instead reserves on any non-zero flag.
    const uint32_t mask = maskFromFlags(bag, [](unsigned int flag) { return flag == 1; });
    lock.writer->setLineReservation(cable, mask, status);
    raise(status);
  }
  // The commit covers the creation, the name and the reservation together; any earlier raise
  // reverts all three.
  pending.commit();
  return halvex::formatGuid(cable);
}

void KOVAStorage::updateFromBag(const std::wstring& name, const PropertyBagHandle& bag) {
  bool anySet = false;
  // Every modified tag must belong to the line-flag family; a single alias or other change rejects
  // the whole save before anything is notified or written.
  for (auto it = halvex::TagIterator::modifiedTags(bag); it != halvex::TagIterator(); ++it) {
    if (familyOf(*it) != halvex::kKOVAPropertyLineReserved) {
      throw halvex::InvalidArgException(storageAt(kStorageSaveTagLine));
    }
    anySet = true;
  }
  if (!anySet) return;
  const uint32_t mask = maskFromFlags(bag, [](unsigned int flag) { return flag != 0; });
  // The alias is read only to pass it to the notification as both the old and the new name, since
  // a save never renames.
  const std::wstring alias = bag.getString(halvex::kQVTarvoIndexedPropertyExpertUserAlias);
  const GUID cable = halvex::parseGuid(name);
  if (isNullGuid(cable)) throw halvex::ItemNotExistException(storageAt(kStorageSaveNoCableLine));
  // The device libraries are told before anything is written.
  notifyDeviceLibraries(cable, alias, alias, mask);
  tStatus status;
  tKOVAWriterWithLock lock(*session_, status);
  raise(status);
  RevertUnlessCommitted pending(lock.writer);
  lock.writer->setLineReservation(cable, mask, status);
  raise(status);
  pending.commit();
}

// Tests an alias by trying it on the store: it sets the name on the bag's cable, or on a newly
// created cable when the bag has no object id, and never commits.
void KOVAStorage::checkUserAlias(const PropertyBagHandle& bag) {
  const std::wstring alias = bag.getString(halvex::kQVTarvoIndexedPropertyExpertUserAlias);
  const bool known = bag.has(halvex::kQVTarvoIndexedPropertyExpertObjectId);
  const GUID given = known ? bag.getGuid(halvex::kQVTarvoIndexedPropertyExpertObjectId) : GUID{};
  tStatus status;
  {
    tKOVAWriterWithLock lock(*session_, status);
    raise(status);
    RevertUnlessCommitted scratch(lock.writer);  // never committed: nothing is stored
    GUID cable = given;
    if (!known) lock.writer->createCable(&cable, status);
    lock.writer->setCableName(cable, alias.c_str(), status);
  }
  // The status is raised only after the guard has reverted and the lock is gone, so a rejected
  // alias leaves the store unchanged.
  raise(status);
}

void KOVAStorage::validate(const PropertyBagHandle& bag, const std::vector<unsigned int>& tags,
                           halvex::TagSet& accepted) {
  // The product name is checked first and always, whatever tags are listed; it must equal one of
  // the table's rows in any language.
  const std::string product = wideToUtf8(bag.getString(halvex::kQVTarvoResourcePropertyProductName));
  bool knownProduct = false;
  for (const ProductNameRow& row : kProductNames) knownProduct = knownProduct || product == asChars(row.text);
  if (!knownProduct) throw halvex::ValidationValueException(storageAt(kStorageProductNameLine));
  accepted.insert(halvex::kQVTarvoResourcePropertyProductName);

  for (unsigned int tag : tags) {
    // Tags are dispatched by family, so an indexed tag such as line flag 5 lands on the line-flag
    // case.
    switch (familyOf(tag)) {
      case halvex::kQVTarvoResourcePropertyVendorName:
        if (bag.getString(halvex::kQVTarvoResourcePropertyVendorName) != kKOVAVendorName) {
          throw halvex::ValidationValueException(storageAt(kStorageVendorLine));
        }
        break;
      case halvex::kQVTarvoResourcePropertyIsSimulated:
        if (bag.getBool(halvex::kQVTarvoResourcePropertyIsSimulated)) {
          throw halvex::ValidationValueException(storageAt(kStorageIsSimulatedLine));
        }
        break;
      case halvex::kQVTarvoIndexedPropertyExpertUserAlias:
        checkUserAlias(bag);
        break;
      case kQVTarvoResourcePropertyIsPresent:
        if (bag.getInt(kQVTarvoResourcePropertyIsPresent) != 1) {
          throw halvex::ValidationValueException(storageAt(kStorageIsPresentLine));
        }
        break;
      case halvex::kKOVAPropertyLineCount:
        if (bag.getInt(halvex::kKOVAPropertyLineCount) != kKOVALineCount) {
          throw halvex::ValidationValueException(storageAt(kStorageLineCountLine));
        }
        for (int i = 0; i < kKOVALineCount; ++i) {
          if (!bag.has(halvex::kKOVAPropertyLineReserved + i)) {
            throw halvex::ValidationValueException(storageAt(kStorageLineFlagsMissingLine));
          }
        }
        // Normalizes the tag to its family, so the accepted set holds the line-count tag itself
        // rather than an indexed variant.
        tag = halvex::kKOVAPropertyLineCount;
        break;
      case halvex::kKOVAPropertyLineReserved:
        if ((tag & 0xFFFu) > 7) continue;
        if (bag.getUnsigned(tag) > 1) throw halvex::ValidationValueException(storageAt(kStorageLineFlagLine));
        break;
      default:
        continue;  // not this expert's: neither checked nor accepted
    }
    accepted.insert(tag);
  }
}

void KOVAStorage::deleteResource(const std::wstring&, int) {
  throw halvex::NotImplException(storageAt(kStorageDeleteLine));
}

void KOVAStorage::getSettableTags(halvex::TagSet& tags) {
  tags.insert(halvex::kQVTarvoIndexedPropertyExpertUserAlias);
  for (int i = 0; i < kKOVALineCount; ++i) tags.insert(halvex::kKOVAPropertyLineReserved + i);
}

}  // namespace nQVCKOVA100
