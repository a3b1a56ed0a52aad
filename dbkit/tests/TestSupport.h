// Shared pieces of the toolkit's tests: a scripted backend for exact-SQL
// tests, temporary folders, Access files written from CSV text, embedded
// databases made from DDL, and a capture of the log.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbaccess/Backend.h"
#include "dbaccess/DbSession.h"
#include "release/ReleaseData.h"
#include "steps/StepContext.h"

namespace dbkit::test {

// Answers statements by the first rule whose text is contained in them.
struct Rule {
  std::string contains;
  bool fail = false;
  std::optional<db::DbRecordset> rows;  // for queries
};

struct FakeState {
  std::vector<Rule> rules;
  std::vector<std::string> statements;  // every Execute and Query text, in order
  std::vector<db::RowWrite> writes;
  std::vector<int> writeModes;
  int64_t nextId = 1000;
  bool failWrites = false;
  int failWriteAt = -1;  // index of the write that fails
};

class FakeBackend : public db::Backend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}
  bool Execute(std::string_view sql, db::DbError& error) override;
  std::unique_ptr<db::DbRecordset> Query(std::string_view sql, db::DbError& error) override;
  bool WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error) override;
  void SetCommandTimeout(int) override {}

 private:
  const Rule* Find(std::string_view sql) const;
  std::shared_ptr<FakeState> state_;
};

// A session on a fresh FakeBackend; `state` receives the shared state.
std::unique_ptr<db::DbSession> FakeSession(std::shared_ptr<FakeState>& state);
db::DbRecordset Rows(std::vector<std::string> columns, std::vector<std::vector<db::Value>> rows);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Writes a native Access file from CSV texts (data/access form: "#types:"
// line, header, rows), one text per table named by the pair's first.
void WriteAccess(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tables);

// An embedded database at `file` made from DDL batches ("GO" lines); empty
// session and a skip reason when the engine is not built yet.
std::unique_ptr<db::DbSession> EmbeddedDatabase(const std::string& file, const std::string& ddl, std::string& skip);
// The same on an existing file.
std::unique_ptr<db::DbSession> OpenEmbedded(const std::string& file, std::string& skip);
// The DDL of data/schema/<name>.sql.
std::string SchemaFile(const std::string& name);

// All values of a query as lines "a|b|c".
std::vector<std::string> Select(db::DbSession& s, const std::string& sql);

// The program's own release pack (data/release of the sources).
std::string ProgramReleaseDir();
// That pack with the demo pack written from it into a scratch folder, as a
// demo installation sees it: every list usable, the cells the release leaves
// open holding placeholders. One for the whole test program; the contexts of
// FakeStep and PracticeDb point at it.
release::Pack& DemoRelease();

// A step context on a FakeSession: `state` scripts and records it.
struct FakeStep {
  FakeStep();
  // Statement failures are reported like the shared session's, so a test
  // sees them as errors in the log.
  void ReportErrorsToLog();

  std::shared_ptr<FakeState> state;
  std::unique_ptr<db::DbSession> s;
  steps::StepContext ctx;
};

// A practice database on the engine, made from data/schema/practice.sql in a
// folder of its own, with `rows` (a batch of statements) run on it: a batch
// that fails is a test failure. `ctx.session` and `ctx.practiceRequest` point
// at it; with no engine, `s` is empty and `skip` says why.
struct PracticeDb {
  explicit PracticeDb(const std::string& rows = "");

  std::string File() const { return dir / "p.db"; }
  // Runs one batch; a failure is a test failure naming the statement.
  void Run(const std::string& sql);
  // One Contatori row per table, each at `start`, so that the keys the code
  // under test takes stay clear of the rows a test writes itself.
  void Counters(std::initializer_list<const char*> tables, int64_t start);
  // Statement failures are reported like the shared session's, so a test
  // sees them as errors in the log (kept across Dump).
  void ReportErrorsToLog();
  // All values of `sql` as lines "a|b|c".
  std::vector<std::string> operator()(const std::string& sql) { return Select(*s, sql); }
  // The whole file as text, with the session closed meanwhile and opened
  // again afterwards (for "a rerun changes nothing").
  std::string Dump();

  TempDir dir;
  std::string skip;
  std::unique_ptr<db::DbSession> s;
  steps::StepContext ctx;

 private:
  void Attach();
  bool reportErrors_ = false;
};

// Every log line written while alive; resets the log service around it.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  const std::vector<std::string>& Lines() const { return *lines_; }
  // The messages of INFO lines (fourth field), in order.
  std::vector<std::string> Messages() const;
  bool Contains(const std::string& text) const;
  int Errors() const;

 private:
  std::shared_ptr<std::vector<std::string>> lines_;
};

}  // namespace dbkit::test

#define SKIP_IF(reason)             \
  do {                              \
    if (!(reason).empty()) GTEST_SKIP() << (reason); \
  } while (0)
