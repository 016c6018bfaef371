// Persistence of the configuration-storage stand-in: one SQLite database file per
// target, holding the objects, their member values and a change log.
//
// Schema:
//   objects(id BLOB 16 bytes PRIMARY KEY, class BLOB 16 bytes, ord INTEGER UNIQUE)
//       ord gives the storage order (creation order) of every listing.
//   members(obj, member, ival, sval)  one row per member value that was written;
//       texts are stored as raw wchar_t bytes so that every character survives.
//   commits(id INTEGER PRIMARY KEY AUTOINCREMENT)  one row per commit.
//   changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, commit_id, kind, obj, class)
//       kind 1 created, 2 deleted, 3 modified; read by the change dispatchers of
//       every process to report commits to observers.
//
// A Database object wraps one connection and is not thread-safe: its owner
// serialises the calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/yxs/storage/sim_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace yxssim {

// Raised for any SQLite failure; carries SQLite's message.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& what) : std::runtime_error(what) {}
};

// Kinds of the change log.
enum class ChangeKind : int { Created = 1, Deleted = 2, Modified = 3 };

struct ChangeRow {
  int64_t seq = 0;
  int64_t commitId = 0;
  ChangeKind kind = ChangeKind::Modified;
  ObjectId object{};
  ObjectId classId{};
};

// One pending commit, applied as a single transaction by Database::commit.
struct CommitSet {
  std::vector<std::pair<ObjectId, ObjectId>> created;  // (object, class), in creation order
  std::vector<ObjectId> removed;                       // committed objects to remove
  std::vector<std::pair<std::pair<ObjectId, uint32_t>, MemberValue>> writes;  // (object, member) = value
};

// Every committed object and member value at one moment.
struct Snapshot {
  std::vector<std::pair<ObjectId, ObjectId>> objects;  // (object, class), storage order
  std::map<ObjectId, ObjectId> classes;
  std::map<std::pair<ObjectId, uint32_t>, MemberValue> members;
};

class Database {
 public:
  // Opens (creating when `create`) the database file at `path` and makes sure the
  // schema exists. Throws DbError.
  Database(const std::string& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The class of a committed object, or nothing when it does not exist.
  std::optional<ObjectId> classOf(const ObjectId& object);
  // Committed objects in storage order, with their classes.
  std::vector<std::pair<ObjectId, ObjectId>> listObjects();
  // The committed value of a member, or nothing when it was never written.
  std::optional<MemberValue> readMember(const ObjectId& object, uint32_t member);
  // Everything committed, read in one transaction.
  Snapshot snapshot();

  // Applies a commit set in one transaction and appends its change rows. An
  // object removed or changed meanwhile by another process fails the whole commit
  // with ConflictError and changes nothing.
  void commit(const CommitSet& set);

  // The highest change sequence number (0 when none).
  int64_t lastChangeSeq();
  // Change rows after `seq`, in order.
  std::vector<ChangeRow> changesAfter(int64_t seq);
  // SQLite's data_version of this connection: it changes whenever another
  // connection (in any process) committed.
  int64_t dataVersion();

 private:
  void exec(const char* sql);
  [[noreturn]] void fail(const char* what);
  // A statement prepared once and kept (reset and unbound) for the frequent reads.
  sqlite3_stmt* kept(sqlite3_stmt*& slot, const char* sql);

  sqlite3* db_ = nullptr;
  sqlite3_stmt* classOf_ = nullptr;
  sqlite3_stmt* readMember_ = nullptr;
};

// A commit that found an object removed by someone else.
class ConflictError : public std::runtime_error {
 public:
  explicit ConflictError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace yxssim
