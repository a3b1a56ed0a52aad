/*
 * Runs the work of an upgrade step under its error handler and gives the steps shared ways to
 * build SQL batches, walk rows, look up IDs and write rows. Step reaches the database through the
 * context's session, and the free functions take a Step so that their database calls use that
 * session. Lookups keep three outcomes apart: an ID, 0 for no row, and no value when the question
 * could not be answered.
 */
#include "steps/Frame.h"

#include "system/LogService.h"

namespace steps {

void Log(std::string_view message) { sys::LogService::Instance().LogInfo(kProduct, message, ""); }

std::string Batch(std::initializer_list<std::string_view> lines) {
  std::string out;
  bool first = true;
  for (auto line : lines) {
    if (!first) out += "\r\n";
    out += line;
    first = false;
  }
  return out;
}

// Table and condition go into the text as they stand, so the caller quotes any values in them.
// With newId the batch fills @id inside the BEGIN block, so an ID is drawn only when the row is
// missing, and the statements can use @id.
std::string GuardedBatch(std::string_view table, std::string_view condition,
                         std::initializer_list<std::string_view> statements, bool newId) {
  std::string out = "IF NOT EXISTS( SELECT * FROM " + std::string(table) + " WHERE " + std::string(condition) +
                    " ) \r\nBEGIN \r\n";
  if (newId) out += "DECLARE @id int EXEC @id = NewID '" + std::string(table) + "' \r\n";
  for (auto s : statements) out += std::string(s) + "\r\n";
  return out + "END";
}

Step::Step(StepContext& ctx, std::string_view name, std::string_view entry)
    : ctx_(ctx), name_(name), proc_("MainModule->" + std::string(name)) {
  if (!entry.empty()) proc_.Do([&] { Log(name_ + std::string(entry)); });
}

db::DbSession& Step::Session() {
  if (!ctx_.session) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  return *ctx_.session;
}

bool Step::Execute(std::string_view sql) {
  bool ok = false;
  proc_.Do([&] { ok = Session().Execute(sql); });
  return ok;
}

void Step::Progress(std::string_view text) {
  proc_.Do([&] { Log(name_ + " - " + std::string(text)); });
}

bool Step::Done(std::string_view exit) {
  if (!exit.empty()) proc_.Do([&] { Log(name_ + std::string(exit)); });
  return true;
}

// An id of 0 inserts and any other id updates that row. The answer is the row's ID, or 0 when the
// write did not succeed: id 0 with a new key of 42 gives 42, and id 7 gives 7.
int64_t WriteRow(Step& step, db::DbRowWriter& writer, std::string_view table, std::string_view keyColumn, int64_t id,
                 const std::vector<Column>& columns) {
  int64_t written = 0;
  step.Do([&] {
    writer.Reset();
    writer.Table(std::string(table));
    writer.KeyColumn(std::string(keyColumn), id);
    for (const auto& c : columns) writer.AddField(c.name, false, c.value);
    int64_t newId = 0;
    bool ok = false;
    writer.Execute(id != 0 ? 1 : 0, newId, ok);
    if (ok) written = id != 0 ? id : newId;
  });
  return written;
}

// False means that the recordset could not be opened. The result of running the callback is not
// looked at, so a caller that must know whether a row was handled keeps its own flag, as PrimoID
// does with read.
bool ForEachRow(Step& step, std::string_view sql, const std::function<void(const db::DbRecordset&)>& each) {
  std::unique_ptr<db::DbRecordset> rs;
  step.Do([&] { rs = step.Session().OpenRecordset(sql, 3, 1, 2); });
  if (!rs) return false;
  while (!rs->Eof()) {
    step.Do([&] { each(*rs); });
    rs->MoveNext();
  }
  rs->Close();
  return true;
}

std::optional<bool> HaRighe(Step& step, std::string_view sql) {
  bool found = false;
  if (!ForEachRow(step, sql, [&](const db::DbRecordset&) { found = true; })) {
    dbkit::CountFailedLookup();
    return std::nullopt;
  }
  return found;
}

std::optional<int64_t> PrimoID(Step& step, std::string_view sql, std::string_view column) {
  int64_t id = 0;
  bool first = true, read = true;
  if (!ForEachRow(step, sql, [&](const db::DbRecordset& rs) {
        if (!first) return;
        first = false;
        // Lowered before the field is read and raised after it, so a read that fails midway gives
        // no value instead of 0. No rows, or a NULL in the first row, gives 0.
        read = false;
        const db::Value& v = rs.Field(column);
        if (!v.IsNull()) id = v.AsLong();
        read = true;
      }) ||
      !read) {
    dbkit::CountFailedLookup();
    return std::nullopt;
  }
  return id;
}

std::string Quoted(std::string_view text) { return "'" + db::DbSession::SqlText(text) + "'"; }

std::unique_ptr<db::DbRowWriter> NewWriter(Step& step) {
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  return writer;
}

namespace {

// A row test run under the step's handler: the ID found, 0 for none, no
// value when it could not be made.
std::optional<int64_t> Lookup(Step& step, const std::function<void(db::DbSession&, int64_t&, bool&)>& test) {
  int64_t id = 0;
  bool failed = false;
  if (!step.Do([&] { test(step.Session(), id, failed); })) {
    // No session at all: the row test never ran to count itself.
    dbkit::CountFailedLookup();
    return std::nullopt;
  }
  // A failure flagged by the row test itself gives no value without a second count here. Callers
  // insert only on an answer of exactly 0, so an unanswered lookup must not turn into 0.
  if (failed) return std::nullopt;
  return id;
}

}  // namespace

std::optional<int64_t> Trova(Step& step, std::string_view table, std::string_view column, const dbkit::Valore& value,
                             std::string_view idColumn, bool numeric) {
  return Lookup(step, [&](db::DbSession& s, int64_t& id, bool& failed) {
    dbkit::EsisteRecord(s, table, column, value, idColumn, id, numeric, &failed);
  });
}

std::optional<int64_t> Trova2(Step& step, std::string_view table, std::string_view column1, const dbkit::Valore& value1,
                              std::string_view column2, const dbkit::Valore& value2, std::string_view idColumn,
                              bool numeric) {
  return Lookup(step, [&](db::DbSession& s, int64_t& id, bool& failed) {
    dbkit::EsisteRecord2(s, table, column1, value1, column2, value2, idColumn, id, numeric, &failed);
  });
}

std::optional<int64_t> Trova3(Step& step, std::string_view table, std::string_view column1, const dbkit::Valore& value1,
                              std::string_view column2, const dbkit::Valore& value2, std::string_view column3,
                              const dbkit::Valore& value3, std::string_view idColumn, bool numeric) {
  return Lookup(step, [&](db::DbSession& s, int64_t& id, bool& failed) {
    dbkit::EsisteRecord3(s, table, column1, value1, column2, value2, column3, value3, idColumn, id, numeric, &failed);
  });
}

}  // namespace steps
