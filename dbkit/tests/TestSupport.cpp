/*
 * Gives the toolkit's tests two kinds of session: one on a scripted backend that records each
 * statement and answers from rules, and one on a real embedded database file. In the scripted
 * kind, test and backend share one FakeState, so rules added after the session exists still apply
 * and the records can be read while it is in use. In the embedded kind, an engine that is not
 * there becomes a skip text, while other failures become exceptions or test failures. Log capture
 * works through the process-wide log service.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "demo/AccessFiles.h"
#include "demo/Csv.h"
#include "demo/Dump.h"
#include "demo/Schema.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

namespace dbkit::test {

namespace fs = std::filesystem;

const Rule* FakeBackend::Find(std::string_view sql) const {
  // Rules are tried in the order they were added, with a case-sensitive substring match, so a
  // narrow rule has to come before a broader one that also fits.
  for (const auto& r : state_->rules)
    if (sql.find(r.contains) != std::string_view::npos) return &r;
  return nullptr;
}

bool FakeBackend::Execute(std::string_view sql, db::DbError& error) {
  // Recorded before the rules are asked, so a refused statement appears in the list too.
  state_->statements.emplace_back(sql);
  const Rule* r = Find(sql);
  if (r && r->fail) {
    error = db::DbError{208, "statement refused by the test", "", 0};
    return false;
  }
  return true;
}

std::unique_ptr<db::DbRecordset> FakeBackend::Query(std::string_view sql, db::DbError& error) {
  state_->statements.emplace_back(sql);
  const Rule* r = Find(sql);
  if (r && r->fail) {
    error = db::DbError{208, "query refused by the test", "", 0};
    return nullptr;
  }
  // The rows are copied, so one rule can answer the same query again from its first row. A
  // matching rule without rows answers like no rule at all: an empty recordset, not a failure.
  if (r && r->rows) return std::make_unique<db::DbRecordset>(*r->rows);
  return std::make_unique<db::DbRecordset>();
}

// With a key column, an insert whose key is the integer 0 draws the next ID from the state: 1000,
// then 1001. A NULL key gives 0, and another key comes back as the new ID.
bool FakeBackend::WriteRow(const db::RowWrite& row, int mode, int64_t& newId, db::DbError& error) {
  // Taken before the row is stored, so failWriteAt = 0 refuses the first write. A refused write is
  // still recorded and counts towards the index.
  int index = static_cast<int>(state_->writes.size());
  state_->statements.push_back((mode == 0 ? "INSERT " : "UPDATE ") + row.table);
  state_->writes.push_back(row);
  state_->writeModes.push_back(mode);
  if (state_->failWrites || index == state_->failWriteAt) {
    error = db::DbError{2627, "write refused by the test", "", 0};
    return false;
  }
  // A row without a key column carries its key among the fields: no new ID.
  if (row.keyColumn.empty()) newId = 0;
  else newId = (mode == 0 && row.keyValue == db::Value::Integer(0)) ? state_->nextId++
                : row.keyValue.IsNull()                                   ? 0
                                                                          : row.keyValue.AsLong();
  return true;
}

std::unique_ptr<db::DbSession> FakeSession(std::shared_ptr<FakeState>& state) {
  // Replaces whatever the caller's pointer held, so rules must be added after this call.
  state = std::make_shared<FakeState>();
  auto s = std::make_unique<db::DbSession>();
  s->AttachBackend(std::make_unique<FakeBackend>(state));
  return s;
}

db::DbRecordset Rows(std::vector<std::string> columns, std::vector<std::vector<db::Value>> rows) {
  return db::DbRecordset(std::move(columns), std::move(rows));
}

TempDir::TempDir() {
  std::random_device rd;
  // The process ID and a random number keep folders apart, both between test programs running at
  // once and within one program.
  fs::path p = fs::temp_directory_path() / ("telvaro-dbkit-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(p);
  path_ = p.string();
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing when the folder cannot be changed
  // or removed.
  std::error_code ec;
  // A test may have taken rights away from the folder, which would stop the removal. Only the
  // folder itself is changed, not its contents.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void WriteAccess(const std::string& path, const std::vector<std::pair<std::string, std::string>>& tables) {
  std::vector<demo::CsvTable> parsed;
  // All texts are parsed before anything is written, so a bad CSV throws without touching the
  // file.
  for (const auto& [name, text] : tables) {
    demo::CsvTable t;
    std::string error;
    if (!demo::ParseCsv(text, t, error)) throw std::runtime_error("bad CSV of " + name + ": " + error);
    t.name = name;
    parsed.push_back(std::move(t));
  }
  std::string error;
  if (!demo::WriteAccessFile(path, parsed, error)) throw std::runtime_error("cannot write " + path + ": " + error);
}

std::unique_ptr<db::DbSession> OpenEmbedded(const std::string& file, std::string& skip) {
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = file;
  auto s = std::make_unique<db::DbSession>(req);
  s->SetSuppressErrors(true);
  if (!s->Open()) {
    // Only this wording leads to a skip; any other failure to open throws. If the engine's message
    // changes, skips turn into errors.
    if (s->LastError().description.find("not built yet") != std::string::npos) {
      skip = "embedded engine: " + s->LastError().description;
      return nullptr;
    }
    throw std::runtime_error("cannot open " + file + ": " + s->LastError().Text());
  }
  s->SetSuppressErrors(false);
  return s;
}

std::unique_ptr<db::DbSession> EmbeddedDatabase(const std::string& file, const std::string& ddl, std::string& skip) {
  db::OpenRequest req;
  req.kind = db::BackendKind::Embedded;
  req.file = file;
  req.options = {{"Create", "1"}};
  auto s = std::make_unique<db::DbSession>(req);
  s->SetSuppressErrors(true);
  if (!s->Open()) {
    if (s->LastError().description.find("not built yet") != std::string::npos) {
      skip = "embedded engine: " + s->LastError().description;
      return nullptr;
    }
    throw std::runtime_error("cannot create " + file + ": " + s->LastError().Text());
  }
  // Batches run in order, since later ones may need tables made by earlier ones. The exception
  // carries the batch text to show which one failed.
  for (const auto& batch : demo::SplitBatches(ddl))
    if (!s->Execute(batch)) throw std::runtime_error("DDL failed: " + s->LastError().Text() + "\n" + batch);
  s->SetSuppressErrors(false);
  return s;
}

std::string SchemaFile(const std::string& name) {
  std::string text, error;
  if (!demo::ReadTextFile(std::string(TELVARO_SOURCE_DIR) + "/data/schema/" + name + ".sql", text, error))
    throw std::runtime_error(error);
  return text;
}

std::vector<std::string> Select(db::DbSession& s, const std::string& sql) {
  auto rs = s.OpenRecordset(sql);
  // No recordset means the query failed; a query that finds nothing returns an empty list instead.
  if (!rs) throw std::runtime_error("query failed: " + s.LastError().Text() + "\n" + sql);
  std::vector<std::string> out;
  for (; !rs->Eof(); rs->MoveNext()) {
    std::string line;
    for (size_t i = 0; i < rs->FieldCount(); ++i) {
      if (i) line += "|";
      line += rs->Field(i).ToText("NULL");
    }
    out.push_back(line);
  }
  return out;
}

LogCapture::LogCapture() : lines_(std::make_shared<std::vector<std::string>>()) {
  auto& log = sys::LogService::Instance();
  log.Reset();
  // The sink holds its own share of the vector rather than a pointer to this object, so the vector
  // lives as long as the sink does.
  auto lines = lines_;
  log.SetSink([lines](std::string_view line) { lines->emplace_back(line); });
}

LogCapture::~LogCapture() { sys::LogService::Instance().Reset(); }

std::vector<std::string> LogCapture::Messages() const {
  std::vector<std::string> out;
  for (const auto& line : *lines_) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '\t')) f.push_back(part);
    // Fields are separated by tabs: the second is the level, the fourth the message. A message
    // that itself held a tab would be cut there.
    if (f.size() >= 4 && f[1] == "INFO") out.push_back(f[3]);
  }
  return out;
}

bool LogCapture::Contains(const std::string& text) const {
  for (const auto& line : *lines_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

int LogCapture::Errors() const {
  int n = 0;
  // The tabs on both sides tie the match to a whole field, so the word ERROR inside a message is
  // not counted.
  for (const auto& line : *lines_)
    if (line.find("\tERROR\t") != std::string::npos) ++n;
  return n;
}

std::string ProgramReleaseDir() { return std::string(TELVARO_SOURCE_DIR) + "/data/release"; }

release::Pack& DemoRelease() {
  // The folder lives as long as the test program.
  static TempDir dir;
  // Built on the first call only. The folder is declared first, so it exists when the pack is
  // written and is removed after the pack is destroyed.
  static release::Pack pack = [] {
    std::string error;
    // Marks the running test as failed but goes on, so that a reference can still be returned.
    if (!release::WriteDemoPack(ProgramReleaseDir(), dir / "release", error))
      ADD_FAILURE() << "demo release pack: " << error;
    return release::Pack(dir / "release", ProgramReleaseDir(), true);
  }();
  return pack;
}

// state must stay declared before s: FakeSession assigns to it while s is being initialised.
FakeStep::FakeStep() : s(FakeSession(state)) {
  ctx.session = s.get();
  ctx.release = &DemoRelease();
}

void FakeStep::ReportErrorsToLog() { s->SetErrorReporter(sys::ReportDataAccessError); }

PracticeDb::PracticeDb(const std::string& rows) {
  s = EmbeddedDatabase(File(), SchemaFile("practice"), skip);
  // Without an engine the context stays unset, so a test has to check the skip text before using
  // it.
  if (!s) return;
  if (!rows.empty() && !s->Execute(rows)) ADD_FAILURE() << s->LastError().Text();
  ctx.practiceRequest.kind = db::BackendKind::Embedded;
  ctx.practiceRequest.file = File();
  ctx.release = &DemoRelease();
  Attach();
}

void PracticeDb::Run(const std::string& sql) {
  if (!s->Execute(sql)) ADD_FAILURE() << sql << ": " << s->LastError().Text();
}

void PracticeDb::Counters(std::initializer_list<const char*> tables, int64_t start) {
  for (const char* table : tables)
    Run(std::string("INSERT INTO Contatori (Tabella, Contatore) VALUES ('") + table + "', " + std::to_string(start) +
        ")");
}

void PracticeDb::ReportErrorsToLog() {
  // Attaching again applies the flag to the session already open.
  reportErrors_ = true;
  Attach();
}

std::string PracticeDb::Dump() {
  // The session is closed before the file is read. The one opened afterwards is a new object, so a
  // pointer a test took from s before this call is no longer valid.
  s.reset();
  std::string text = demo::CanonicalDump(File());
  s = OpenEmbedded(File(), skip);
  if (s) Attach();
  return text;
}

void PracticeDb::Attach() {
  if (reportErrors_) s->SetErrorReporter(sys::ReportDataAccessError);
  ctx.session = s.get();
}

}  // namespace dbkit::test
