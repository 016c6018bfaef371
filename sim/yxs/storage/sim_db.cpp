/*
 * Wraps one SQLite connection holding the storage: objects with their class and a storage order,
 * member values held as an integer or a wide-character blob, and a log of commits with per-object
 * change rows. A CommitSet is applied in one immediate transaction that also logs Created,
 * Modified and Deleted rows. Readers take a whole snapshot in one read transaction or read the
 * change log after a given sequence number. Two lookup statements are prepared once and kept; all
 * others are prepared per call. Failures throw DbError, or ConflictError when a commit touches an
 * object that is no longer there.
 */
#include "sim/yxs/storage/sim_db.h"

#include <sqlite3.h>

#include <cstring>
#include <set>
#include <memory>

namespace yxssim {
namespace {

// Lets Stmt finalize its statement on every exit path, including exceptions thrown while stepping.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

// ord gives objects a storage order, and members holds at most one row per object and member, in
// ival for integers and sval for text. AUTOINCREMENT keeps a seq from being reused after rows are
// pruned, so a reader's last seq stays meaningful.
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS objects(id BLOB PRIMARY KEY, class BLOB NOT NULL,"
    " ord INTEGER NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS members(obj BLOB NOT NULL, member INTEGER NOT NULL,"
    " ival INTEGER, sval BLOB, PRIMARY KEY(obj, member)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS commits(id INTEGER PRIMARY KEY AUTOINCREMENT, at INTEGER);"
    "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " commit_id INTEGER NOT NULL, kind INTEGER NOT NULL, obj BLOB NOT NULL, class BLOB NOT NULL);";

// Change rows older than this many commits are pruned at each commit.
constexpr int64_t kKeptCommits = 10000;

// A NULL column, or one that is not exactly 16 bytes long, yields a default id.
ObjectId blobId(sqlite3_stmt* s, int col) {
  ObjectId id{};
  const void* p = sqlite3_column_blob(s, col);
  if (p != nullptr && sqlite3_column_bytes(s, col) == 16) std::memcpy(id.data(), p, 16);
  return id;
}

}  // namespace

Database::Database(const std::string& path, bool create) {
  // NOMUTEX makes the connection do no locking of its own, so each connection must be used by one
  // thread at a time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 may set db_ even on failure, and that handle must still be closed; a null
    // db_ means allocation failed.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open " + path + ": " + msg);
  }
  // A statement waits up to 30 s on a locked database before it fails as busy.
  sqlite3_busy_timeout(db_, 30000);
  try {
    // WAL lets readers proceed while a writer commits; the tables are created only when they are
    // missing.
    exec("PRAGMA journal_mode=WAL;");
    exec("PRAGMA synchronous=NORMAL;");
    exec(kSchema);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

// The kept statements are finalized first, since sqlite3_close refuses to close a connection that
// still has unfinalized statements.
Database::~Database() {
  sqlite3_finalize(classOf_);
  sqlite3_finalize(readMember_);
  sqlite3_close(db_);
}

sqlite3_stmt* Database::kept(sqlite3_stmt*& slot, const char* sql) {
  if (slot == nullptr) {
    // Prepared once with PERSISTENT and reused afterwards; after a failed prepare the slot stays
    // null, so the next call tries again.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) fail("prepare");
  } else {
    // reset and clear_bindings make each reuse start with no row pending and no old parameter.
    sqlite3_reset(slot);
    sqlite3_clear_bindings(slot);
  }
  return slot;
}

void Database::fail(const char* what) {
  throw DbError(std::string(what) + ": " + sqlite3_errmsg(db_));
}

void Database::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown";
    sqlite3_free(err);
    // The message quotes at most the first 40 characters of the SQL.
    throw DbError(std::string(sql).substr(0, 40) + ": " + msg);
  }
}

namespace {
Stmt prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    throw DbError(std::string("prepare: ") + sqlite3_errmsg(db));
  }
  return Stmt(s);
}

void bindId(sqlite3_stmt* s, int i, const ObjectId& id) {
  // TRANSIENT makes SQLite copy the 16 bytes, so the id may go out of scope before the step.
  sqlite3_bind_blob(s, i, id.data(), 16, SQLITE_TRANSIENT);
}

void stepDone(sqlite3* db, sqlite3_stmt* s) {
  int rc = sqlite3_step(s);
  // SQLITE_ROW is accepted too, so a statement that yields rows can be stepped once without an
  // error.
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw DbError(std::string("step: ") + sqlite3_errmsg(db));
}
}  // namespace

std::optional<ObjectId> Database::classOf(const ObjectId& object) {
  sqlite3_stmt* s = kept(classOf_, "SELECT class FROM objects WHERE id=?1");
  bindId(s, 1, object);
  int rc = sqlite3_step(s);
  std::optional<ObjectId> result;
  if (rc == SQLITE_ROW) result = blobId(s, 0);
  // A kept statement is reset at once so that it holds no read transaction open.
  sqlite3_reset(s);
  // rc is checked only after the reset, so a failing step still leaves the statement reset.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("classOf");
  return result;
}

std::vector<std::pair<ObjectId, ObjectId>> Database::listObjects() {
  Stmt s = prepare(db_, "SELECT id, class FROM objects ORDER BY ord");
  std::vector<std::pair<ObjectId, ObjectId>> out;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) out.emplace_back(blobId(s.get(), 0), blobId(s.get(), 1));
  if (rc != SQLITE_DONE) fail("listObjects");
  return out;
}

std::optional<MemberValue> Database::readMember(const ObjectId& object, uint32_t member) {
  sqlite3_stmt* s = kept(readMember_, "SELECT ival, sval FROM members WHERE obj=?1 AND member=?2");
  bindId(s, 1, object);
  sqlite3_bind_int64(s, 2, member);
  int rc = sqlite3_step(s);
  std::optional<MemberValue> result;
  if (rc == SQLITE_ROW) {
    // A blob in sval, or a NULL ival, is read as text; anything else is read as the integer. Bytes
    // are cut to whole wchar_t, so with 4-byte wchar_t a 10-byte blob gives 2 characters. A
    // zero-length blob is still a blob, so it reads back as an empty string.
    if (sqlite3_column_type(s, 1) == SQLITE_BLOB || sqlite3_column_type(s, 0) == SQLITE_NULL) {
      const void* p = sqlite3_column_blob(s, 1);
      size_t bytes = static_cast<size_t>(sqlite3_column_bytes(s, 1));
      std::wstring text(bytes / sizeof(wchar_t), L'\0');
      if (p != nullptr && !text.empty()) std::memcpy(text.data(), p, text.size() * sizeof(wchar_t));
      result = MemberValue(std::move(text));
    } else {
      result = MemberValue(static_cast<int64_t>(sqlite3_column_int64(s, 0)));
    }
  }
  sqlite3_reset(s);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail("readMember");
  return result;
}

namespace {

// Same rule as readMember, for a row whose two columns sit at the positions ival and sval.
MemberValue columnValue(sqlite3_stmt* s, int ival, int sval) {
  if (sqlite3_column_type(s, sval) == SQLITE_BLOB || sqlite3_column_type(s, ival) == SQLITE_NULL) {
    const void* p = sqlite3_column_blob(s, sval);
    size_t bytes = static_cast<size_t>(sqlite3_column_bytes(s, sval));
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (p != nullptr && !text.empty()) std::memcpy(text.data(), p, text.size() * sizeof(wchar_t));
    return MemberValue(std::move(text));
  }
  return MemberValue(static_cast<int64_t>(sqlite3_column_int64(s, ival)));
}

}  // namespace

Snapshot Database::snapshot() {
  // One read transaction covers both queries, so the objects and the members come from the same
  // committed state even when another connection commits in between.
  exec("BEGIN");
  Snapshot snap;
  try {
    snap.objects = listObjects();
    for (const auto& [id, cls] : snap.objects) snap.classes.emplace(id, cls);
    Stmt s = prepare(db_, "SELECT obj, member, ival, sval FROM members");
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      snap.members.emplace(std::make_pair(blobId(s.get(), 0), static_cast<uint32_t>(sqlite3_column_int64(s.get(), 1))),
                           columnValue(s.get(), 2, 3));
    }
    if (rc != SQLITE_DONE) fail("snapshot");
  } catch (...) {
    // The read transaction is ended before the exception propagates.
    exec("ROLLBACK");
    throw;
  }
  exec("COMMIT");
  return snap;
}

void Database::commit(const CommitSet& set) {
  // IMMEDIATE takes the write lock at once, so two writers queue here (within the busy timeout)
  // instead of failing at their first write.
  exec("BEGIN IMMEDIATE");
  try {
    Stmt newCommit = prepare(db_, "INSERT INTO commits(at) VALUES(strftime('%s','now'))");
    stepDone(db_, newCommit.get());
    // This id tags every change row of the commit; deliver groups its batches by it.
    int64_t commitId = sqlite3_last_insert_rowid(db_);
    Stmt change = prepare(db_, "INSERT INTO changes(commit_id, kind, obj, class) VALUES(?1, ?2, ?3, ?4)");
    auto logChange = [&](ChangeKind kind, const ObjectId& obj, const ObjectId& cls) {
      sqlite3_reset(change.get());
      sqlite3_bind_int64(change.get(), 1, commitId);
      sqlite3_bind_int(change.get(), 2, static_cast<int>(kind));
      bindId(change.get(), 3, obj);
      bindId(change.get(), 4, cls);
      stepDone(db_, change.get());
    };

    Stmt create = prepare(db_,
                          "INSERT INTO objects(id, class, ord) VALUES(?1, ?2,"
                          " (SELECT IFNULL(MAX(ord), 0) + 1 FROM objects))");
    for (const auto& [obj, cls] : set.created) {
      sqlite3_reset(create.get());
      bindId(create.get(), 1, obj);
      bindId(create.get(), 2, cls);
      stepDone(db_, create.get());
      logChange(ChangeKind::Created, obj, cls);
    }

    Stmt write = prepare(db_, "INSERT OR REPLACE INTO members(obj, member, ival, sval) VALUES(?1, ?2, ?3, ?4)");
    std::set<ObjectId> modified;
    std::set<ObjectId> createdIds;
    for (const auto& c : set.created) createdIds.insert(c.first);
    for (const auto& [key, value] : set.writes) {
      const auto& [obj, member] = key;
      // Objects inserted above are found here, because the lookup runs inside the same
      // transaction.
      std::optional<ObjectId> cls = classOf(obj);
      if (!cls) throw ConflictError("object removed by another writer");
      sqlite3_reset(write.get());
      // clear_bindings matters: an integer written after a text would otherwise keep the old blob
      // in sval, and readers take a blob as text.
      sqlite3_clear_bindings(write.get());
      bindId(write.get(), 1, obj);
      sqlite3_bind_int64(write.get(), 2, member);
      if (const int64_t* i = std::get_if<int64_t>(&value)) {
        sqlite3_bind_int64(write.get(), 3, *i);
      } else {
        const std::wstring& text = std::get<std::wstring>(value);
        // A zero-length blob must still be a blob, not NULL.
        sqlite3_bind_blob(write.get(), 4, text.empty() ? "" : static_cast<const void*>(text.data()),
                          static_cast<int>(text.size() * sizeof(wchar_t)), SQLITE_TRANSIENT);
      }
      stepDone(db_, write.get());
      // One modified row per object that existed before this commit.
      if (createdIds.count(obj) == 0 && modified.insert(obj).second) logChange(ChangeKind::Modified, obj, *cls);
    }

    Stmt delObj = prepare(db_, "DELETE FROM objects WHERE id=?1");
    Stmt delMembers = prepare(db_, "DELETE FROM members WHERE obj=?1");
    for (const auto& obj : set.removed) {
      // The class is read before the delete so that the Deleted row can carry it; an object
      // already missing rolls back the whole commit.
      std::optional<ObjectId> cls = classOf(obj);
      if (!cls) throw ConflictError("object removed by another writer");
      sqlite3_reset(delObj.get());
      bindId(delObj.get(), 1, obj);
      stepDone(db_, delObj.get());
      sqlite3_reset(delMembers.get());
      bindId(delMembers.get(), 1, obj);
      stepDone(db_, delMembers.get());
      logChange(ChangeKind::Deleted, obj, *cls);
    }

    Stmt prune = prepare(db_, "DELETE FROM changes WHERE commit_id < ?1");
    // Example: commit 10500 deletes the change rows of commits below 500, while commit 1 gives
    // -9999 and deletes nothing.
    sqlite3_bind_int64(prune.get(), 1, commitId - kKeptCommits);
    stepDone(db_, prune.get());
    exec("COMMIT");
  } catch (...) {
    // Called directly rather than through exec, so a failing rollback cannot throw over the
    // original exception.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

int64_t Database::lastChangeSeq() {
  // IFNULL gives 0 for an empty log, so every later change row has a higher seq.
  Stmt s = prepare(db_, "SELECT IFNULL(MAX(seq), 0) FROM changes");
  if (sqlite3_step(s.get()) != SQLITE_ROW) fail("lastChangeSeq");
  return sqlite3_column_int64(s.get(), 0);
}

std::vector<ChangeRow> Database::changesAfter(int64_t seq) {
  // Rows come in seq order, which keeps the rows of one commit together for deliver.
  Stmt s = prepare(db_, "SELECT seq, commit_id, kind, obj, class FROM changes WHERE seq > ?1 ORDER BY seq");
  sqlite3_bind_int64(s.get(), 1, seq);
  std::vector<ChangeRow> out;
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    ChangeRow r;
    r.seq = sqlite3_column_int64(s.get(), 0);
    r.commitId = sqlite3_column_int64(s.get(), 1);
    r.kind = static_cast<ChangeKind>(sqlite3_column_int(s.get(), 2));
    r.object = blobId(s.get(), 3);
    r.classId = blobId(s.get(), 4);
    out.push_back(r);
  }
  if (rc != SQLITE_DONE) fail("changesAfter");
  return out;
}

int64_t Database::dataVersion() {
  // The value changes for this connection when another connection commits.
  Stmt s = prepare(db_, "PRAGMA data_version");
  if (sqlite3_step(s.get()) != SQLITE_ROW) fail("data_version");
  return sqlite3_column_int64(s.get(), 0);
}

}  // namespace yxssim
