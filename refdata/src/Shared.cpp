/*
 * Gives the loaders common ways to raise the missing-object error, insert a row under a new key,
 * and open a shipped Access file together with a second session. The insert helpers all lead to
 * InsertRow, which alone drives the writer; the others differ in where the writer comes from and
 * how the new key is returned.
 */
#include "Shared.h"

#include <memory>

#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace refdata {

void ObjectNotSet() {
  sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
}

db::DbSession& SharedSession(steps::StepContext& ctx) {
  if (!ctx.session) ObjectNotSet();
  return *ctx.session;
}

bool InsertRow(db::DbRowWriter& writer, const std::string& table, const std::string& keyColumn,
               const std::function<void(db::DbRowWriter&)>& fill, int64_t& newId) {
  // Reset comes first because callers may pass the same writer for many rows. fill runs after
  // table and key are set and should only add fields.
  writer.Reset();
  writer.Table(table);
  writer.KeyColumn(keyColumn, 0);
  fill(writer);
  newId = 0;
  bool ok = false;
  writer.Execute(0, newId, ok);
  return ok;
}

int64_t InsertNew(db::DbRowWriter& writer, const std::string& table, const std::string& keyColumn,
                  const std::function<void(db::DbRowWriter&)>& fill) {
  int64_t id = 0;
  // Drops whatever key the writer reported when the write failed, so a nonzero answer means a
  // stored row.
  return InsertRow(writer, table, keyColumn, fill, id) ? id : 0;
}

int64_t InsertNew(db::DbSession& session, const std::string& table, const std::string& keyColumn,
                  const std::function<void(db::DbRowWriter&)>& fill) {
  std::unique_ptr<db::DbRowWriter> writer = session.NewRowWriter();
  if (!writer) return 0;
  return InsertNew(*writer, table, keyColumn, fill);
}

bool InsertFiltroAutomatismo(db::DbRowWriter& writer, int64_t idAutomatismo, int filtro, const std::string& valore,
                             int64_t& newId) {
  return InsertRow(
      writer, "gmeCfgAutFiltro", "caf_ID",
      [&](db::DbRowWriter& w) {
        w.AddField("caf_IDAutomatismo", false, db::Value::Integer(idAutomatismo));
        w.AddField("caf_enFiltro", false, db::Value::Integer(filtro));
        w.AddField("caf_Valore", false, db::Value::Text(valore));
      },
      newId);
}

// Go by the return value, not by the pointers: when the session fails, mdb is closed but still
// set. The file is opened first, so a missing file never costs a connection. second should arrive
// empty, since a raise inside open leaves it unchanged.
bool OpenShippedFileAndSession(sys::Procedure& proc, steps::StepContext& ctx, const std::string& relative,
                               const SessionOpener& open, std::unique_ptr<accessfile::AccessDatabase>& mdb,
                               std::unique_ptr<db::DbSession>& second) {
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string suiteFile = pathDati + relative;
  const std::string file = sys::NativePath(suiteFile);
  db::DbError openError;
  mdb = accessfile::AccessDatabase::Open(file, openError);
  if (!mdb) {
    sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
    proc.Do([&] { console.MessageBox("TelvaroDB", "Non trovo il file " + sys::ShownPath(suiteFile)); });
    return false;
  }
  proc.Do([&] { second = open(ctx); });
  if (!second) {
    mdb->Close();
    return false;
  }
  return true;
}

}  // namespace refdata
