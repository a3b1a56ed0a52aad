/*
 * Merges document types and states under fixed IDs, and brings the document database up to date in
 * two versioned steps. The two writers each send one SQL batch built by Batch through the session
 * they are given. The two steps share a path: read the registry keys, compare the document server
 * with that of the shared session, prepare a separate session, then test its version number before
 * touching SicurDocumenti. The first step works below version 2 and writes 3; the second works
 * below 4 and writes 4. DocAccess can replace the open, existence and catalogue calls; an empty
 * one selects the defaults.
 */
#include "refdata/GestioneDocumentale.h"

#include <cctype>

#include "dbkit/Secondary.h"
#include "dbkit/Transfer.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Settings.h"
#include "system/Text.h"

namespace refdata {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";
constexpr std::string_view kConnectionFailed = "Connessione fallita a Server Doc";

void Log(std::string_view message, std::string_view extra) {
  sys::LogService::Instance().LogInfo(kProduct, message, extra);
}

// Being noreturn, it lets code after a null test use the pointer. Its callers here run inside
// proc.Do, which answers false when something raises.
[[noreturn]] void ObjectNotSet() {
  sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
}

// The batch of the two writers. The row that holds the wanted ID under
// another description moves to a new ID first (its documents and, for types,
// its child types follow it), so the wanted row can always be written; then
// every other row of the wanted description merges into it.
std::string Batch(std::string_view table, std::string_view idCol, std::string_view descCol,
                  std::string_view headerCol, std::string_view otherCols, std::string_view parentCol, long id,
                  std::string_view d, const std::string& insertLine) {
  // Example with id 5 and 'Atto': if row 5 reads 'Mutuo', it is copied to a new ID, say 12, its
  // documents go from 5 to 12 and the old row goes; then row 5 'Atto' is inserted; if row 8 also
  // reads 'Atto', its documents go to 5 and row 8 is deleted. Table and column names are joined in
  // as given, so they must be constants; only d passes through SqlEscape.
  const std::string i = std::to_string(id);
  const std::string t(table), ic(idCol), dc(descCol), hc(headerCol), oc(otherCols);
  const std::string desc = "'" + sys::SqlEscape(d) + "'";
  std::string b;
  auto line = [&](const std::string& text) { b += text + "\r\n"; };
  line("DECLARE @nIDNuovo int ");
  // In SQL a comparison with NULL is never true, so the <> test alone would miss a row without a
  // description; IS NULL makes that row move too.
  line("IF EXISTS( SELECT * FROM " + t + " WHERE " + ic + "=" + i + " AND (" + dc + "<>" + desc + " OR " + dc +
       " IS NULL) ) ");
  line("BEGIN ");
  line("   EXEC @nIDNuovo = NewID '" + t + "' ");
  // The number from NewID is only a candidate: the loop asks again for as long as the table
  // already holds it.
  line("   WHILE EXISTS( SELECT * FROM " + t + " WHERE " + ic + "=@nIDNuovo ) EXEC @nIDNuovo = NewID '" + t + "' ");
  // The copy exists before documents are pointed at it and before the old row goes. otherCols must
  // leave out the ID column and name each column that has to survive the move.
  line("   INSERT INTO " + t + " (" + ic + "," + oc + ") SELECT @nIDNuovo," + oc + " FROM " + t + " WHERE " + ic + "=" +
       i + " ");
  line("   UPDATE gdoDocumentHeader SET " + hc + "=@nIDNuovo WHERE " + hc + "=" + i + " ");
  if (!parentCol.empty())
    line("   UPDATE " + t + " SET " + std::string(parentCol) + "=@nIDNuovo WHERE " + std::string(parentCol) + "=" + i +
         " ");
  line("   DELETE " + t + " WHERE " + ic + "=" + i + " ");
  line("END ");
  // This IF governs just the statement that follows, so insertLine must be a single INSERT.
  line("IF NOT EXISTS( SELECT * FROM " + t + " WHERE " + dc + "=" + desc + " AND " + ic + "=" + i + ") ");
  line(insertLine);
  // Documents, and child types below, are repointed before the DELETE, because the subselect finds
  // the duplicates through the very rows the DELETE removes.
  line("UPDATE gdoDocumentHeader SET " + hc + "=" + i + " WHERE " + hc + " IN (SELECT " + ic + " FROM " + t +
       " WHERE " + dc + "=" + desc + " AND " + ic + "<>" + i + ") ");
  if (!parentCol.empty())
    line("UPDATE " + t + " SET " + std::string(parentCol) + "=" + i + " WHERE " + std::string(parentCol) +
         " IN (SELECT " + ic + " FROM " + t + " WHERE " + dc + "=" + desc + " AND " + ic + "<>" + i + ") ");
  line("DELETE " + t + " WHERE " + dc + "=" + desc + " AND " + ic + "<>" + i + " ");
  return b;
}

// The registry values both document steps read.
struct DocKeys {
  std::string serverDoc, database, databaseDoc;
};

// Raises when there are no settings, so call it inside proc.Do. DATABASE_DOC alone gets a named
// fallback.
DocKeys ReadDocKeys(const steps::StepContext& ctx) {
  if (!ctx.settings) ObjectNotSet();
  sys::RegistryReader reader(*ctx.settings);
  reader.Root(sys::RegistryReader::Hive::LocalMachine);
  reader.KeyPath(std::string(sys::kKeySql));
  DocKeys k;
  k.serverDoc = reader.ReadValue("", "SERVER_DOC", "");
  k.database = reader.ReadValue("", "DATABASE", "");
  k.databaseDoc = reader.ReadValue("", "DATABASE_DOC", "V98GestDoc");
  return k;
}

// Compares the names as text, ignoring ASCII case: SRV1 and srv1 match, but an alias or an IP
// address of the same machine counts as a different server.
bool SameServer(const steps::StepContext& ctx, const DocKeys& keys) {
  if (!ctx.session) ObjectNotSet();
  return sys::UpperAscii(keys.serverDoc) == sys::UpperAscii(ctx.session->ServerName());
}

// The document session, prepared but not open. The password has no built-in
// default and is masked in every log line.
std::unique_ptr<db::DbSession> PrepareDoc(const steps::StepContext& ctx, const DocKeys& keys) {
  // Without an installation record the password stays empty, and HasCredentials then turns down a
  // SQL Server session.
  std::string login = ctx.installation ? ctx.installation->docDbLogin : std::string("qnsdocUser");
  std::string password = ctx.installation ? ctx.installation->docDbPassword : std::string();
  // Registered before the request that carries the password is built, so the masking is in place
  // before that session can log anything.
  sys::LogService::Instance().AddSecret(password);
  auto s = std::make_unique<db::DbSession>(
      dbkit::SecondaryRequest(ctx.practiceRequest, keys.serverDoc, keys.databaseDoc, login, password));
  s->SetErrorReporter(sys::ReportDataAccessError);
  return s;
}

// SQL Server authentication needs the password; the embedded engine has no
// logins.
bool HasCredentials(const db::DbSession& doc) {
  return doc.Request().kind == db::BackendKind::Embedded || !doc.Request().password.empty();
}

// A supplied opener returns a ready backend, which the session takes over by move. Its error
// detail stays here; the caller sees only false.
bool OpenDoc(db::DbSession& doc, const DocAccess& access) {
  if (!access.open) return doc.Open();
  db::DbError error;
  auto backend = access.open(doc.Request(), error);
  if (!backend) return false;
  doc.AttachBackend(std::move(backend));
  return true;
}

bool Exists(db::DbSession& doc, const DocAccess& access) {
  return access.exists ? access.exists(doc) : dbkit::AttivaConnessioneDoc(doc);
}

// DATABASE as the catalogue of the document server spells it, in brackets;
// raises when the server has no such database.
std::string CheckedDatabase(db::DbSession& doc, const DocKeys& keys, const DocAccess& access) {
  std::string found;
  db::DbError error;
  bool ok = access.catalogue ? access.catalogue(doc.Request(), keys.database, found, error)
                             : dbkit::FindDatabaseInCatalogue(doc.Request(), keys.database, found, error);
  if (!ok) sys::Raise(db::err::kOpenFailed, "practice database \"" + keys.database + "\" not in the catalogue: " +
                                                error.description);
  // Callers paste the result into SQL as a prefix, as in [Studio].dbo.prPratiche. Without brackets
  // a name with a space or a hyphen would break the statement.
  return dbkit::BracketIdentifier(found);
}

}  // namespace

// ---- document types and states -------------------------------------------------

std::string BatchGdoTypologies(long id, std::string_view d) {
  // A newly inserted type gets only its ID and description. The longer column list serves the
  // move: GUID, parent and typ_StampaNegozio travel with the displaced row to its new ID.
  return Batch("gdoTypologies", "typ_ID", "typ_Description", "doc_IDTypology",
               "typ_Description,qnsreGUID,typ_IDParent,typ_StampaNegozio", "typ_IDParent", id, d,
               "               INSERT INTO gdoTypologies ([typ_ID],[typ_Description]) VALUES (" + std::to_string(id) +
                   ", '" + sys::SqlEscape(d) + "') ");
}

std::string BatchGdoStates(long id, std::string_view d, long value) {
  // value reaches only a row the batch inserts; a state already stored under this ID and
  // description keeps its sta_Value. The empty parent column leaves out the child-row statements.
  return Batch("gdoStates", "sta_ID", "sta_Description", "doc_IDState", "sta_Description,sta_Value", "", id, d,
               "               INSERT INTO gdoStates ([sta_ID],[sta_Description],[sta_Value]) VALUES (" +
                   std::to_string(id) + ", '" + sys::SqlEscape(d) + "', " + std::to_string(value) + ") ");
}

bool ScriviIn_gdoTypologies(db::DbSession& session, long id, std::string_view description) {
  sys::Procedure proc("MainModule->ScriviIn_gdoTypologies");
  // Starts false and is set only by an Execute that returns, so a raise also reads as failure.
  bool ok = false;
  proc.Do([&] { ok = session.Execute(BatchGdoTypologies(id, description)); });
  return ok;
}

bool ScriviIn_gdoStates(db::DbSession& session, long id, std::string_view description, long value) {
  sys::Procedure proc("MainModule->ScriviIn_gdoStates");
  bool ok = false;
  proc.Do([&] { ok = session.Execute(BatchGdoStates(id, description, value)); });
  return ok;
}

// Accepts 36 characters grouped 8-4-4-4-12, which puts the hyphens at 8, 13, 18 and 23, or the
// same in braces (38 characters). Accepted text holds only hex digits, hyphens and the outer
// braces, so it cannot end the quoted SQL literal it is placed in. The cast matters because
// isxdigit is undefined for negative char values.
bool IsGuidText(std::string_view t) {
  if (t.size() == 38) {
    if (t.front() != '{' || t.back() != '}') return false;
    t = t.substr(1, 36);
  }
  if (t.size() != 36) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(t[i]))) {
      return false;
    }
  }
  return true;
}

// ---- the document-database steps ----------------------------------------------------

bool AggiornaDB_GD_20(steps::StepContext& ctx) { return AggiornaDB_GD_20(ctx, DocAccess{}); }

// Answers true only when this run carried the change through. A different server or a version of 2
// or more also gives false, so false need not mean an error. Its log lines carry the name
// AggiornaDB_RV_20_RC2, not that of the function.
bool AggiornaDB_GD_20(steps::StepContext& ctx, const DocAccess& access) {
  sys::Procedure proc("MainModule->AggiornaDB_GD_20");
  // 1.-2.
  DocKeys keys;
  bool same = false;
  if (!proc.Do([&] {
        keys = ReadDocKeys(ctx);
        same = SameServer(ctx, keys);
      }) ||
      !same)
    return false;
  // 3.
  proc.Do([&] { Log("AggiornaDB_RV_20_RC2", "Server Doc Uguale"); });
  // 4.
  auto doc = PrepareDoc(ctx, keys);
  // 5.
  if (!HasCredentials(*doc)) {
    proc.Do([&] { Log("AggiornaDB_RV_20_RC2", kConnectionFailed); });
    return false;
  }
  bool exists = false;
  proc.Do([&] { exists = Exists(*doc, access); });
  if (!exists) return false;
  bool opened = false;
  proc.Do([&] { opened = OpenDoc(*doc, access); });
  if (!opened) {
    proc.Do([&] { Log("AggiornaDB_RV_20_RC2", kConnectionFailed); });
    return false;
  }
  // 6. The renames, the deletions, the GUID copy and the version write are
  // one transaction: a rerun after a failure starts from the same names, so
  // no name is ever prefixed twice and no step is skipped for good.
  bool done = false;
  if (dbkit::NumeroVersioneTelvaroDOC(*doc) < 2) {
    std::string database;
    bool checked = proc.Do([&] { database = CheckedDatabase(*doc, keys, access); });
    // The practice database is reached once before the transaction opens: the
    // embedded engine attaches a database on its first use, which it cannot
    // do inside a transaction.
    if (checked)
      checked = proc.Do([&] {
        if (!doc->OpenRecordset("SELECT COUNT(*) AS n FROM " + database + ".dbo.prPratiche WHERE 1 = 0", 3, 1, 2))
          ObjectNotSet();
      });
    bool began = false;
    if (checked) proc.Do([&] { began = doc->Execute("BEGIN TRANSACTION"); });
    if (began) {
      bool ok = true;
      // Once a statement fails, ok stays false and the remaining calls do nothing, so no statement
      // builds on a step that did not happen.
      auto run = [&](const std::string& sql) {
        bool r = false;
        if (ok) proc.Do([&] { r = doc->Execute(sql); });
        ok = ok && r;
      };
      // Drops the first character of sid_origine and puts the rest before the name: origin '\Atti'
      // with 'a.doc' gives 'Atti-a.doc'. It must precede the deletions, which judge the new names.
      run("Update SicurDocumenti Set sid_nomefile = SUBSTRING(sid_origine, 2, 255) + '-' + sid_NomeFile Where Not "
          "sid_origine Is Null");
      // The dependent sicurstati rows go first, since they are found through the SicurDocumenti
      // rows deleted next.
      run("Delete sicurstati WHERE sis_IDSicurDoc IN (SELECT sid_ID From SicurDocumenti WHERE LEFT(sid_NomeFile, 1) "
          "= '\\')");
      run("Delete SicurDocumenti WHERE LEFT(sid_NomeFile, 1) = '\\'");
      run("Update SicurDocumenti Set sid_InstanceGUID = " + database + ".dbo.prPratiche.qnsreGUID FROM SicurDocumenti "
          "INNER JOIN " + database + ".dbo.prPratiche ON SicurDocumenti.sid_IDGruppo = " + database +
          ".dbo.prPratiche.pra_ID WHERE LEFT(sid_nomefile, 1) <> '\\'");
      if (ok) {
        bool written = false;
        proc.Do([&] { written = dbkit::NuovaVersioneTelvaroDOC(*doc, 3); });
        ok = written;
      }
      if (ok) proc.Do([&] { ok = doc->Execute("COMMIT TRANSACTION"); });
      if (!ok) {
        // A failed statement may already have ended the transaction on the server, and ROLLBACK
        // would then raise an error of its own; errors are muted for this call only and the former
        // setting is put back.
        bool saved = doc->SuppressErrors();
        doc->SetSuppressErrors(true);
        proc.Do([&] { doc->Execute("ROLLBACK TRANSACTION"); });
        doc->SetSuppressErrors(saved);
      }
      done = ok;
    }
  }
  // 7.
  doc.reset();
  return done;
}

bool AggiornaDB_GD_RV_34_SP1(steps::StepContext& ctx) { return AggiornaDB_GD_RV_34_SP1(ctx, DocAccess{}); }

// Fills sid_IDGruppo where it is 0 or NULL, finding the practice by its GUID. Unlike
// AggiornaDB_GD_20 it answers true on each path, so the caller cannot tell from the result whether
// anything changed; the version number shows it.
bool AggiornaDB_GD_RV_34_SP1(steps::StepContext& ctx, const DocAccess& access) {
  sys::Procedure proc("MainModule->AggiornaDB_GD_RV_34_SP1");
  constexpr std::string_view kStep = "AggiornaDB_GD_RV_34_SP1";
  // 1.
  DocKeys keys;
  bool same = false;
  std::unique_ptr<db::DbSession> doc;
  if (!proc.Do([&] {
        keys = ReadDocKeys(ctx);
        doc = PrepareDoc(ctx, keys);
        same = SameServer(ctx, keys);
      }))
    return true;
  if (same) {
    // 2.
    proc.Do([&] { Log(kStep, "Server Doc Uguale"); });
    if (!HasCredentials(*doc)) {
      proc.Do([&] { Log(kStep, kConnectionFailed); });
      return true;
    }
    bool exists = false;
    proc.Do([&] { exists = Exists(*doc, access); });
    if (!exists) return true;
    bool opened = false;
    proc.Do([&] { opened = OpenDoc(*doc, access); });
    if (!opened) {
      proc.Do([&] { Log(kStep, kConnectionFailed); });
      return true;
    }
    if (dbkit::NumeroVersioneTelvaroDOC(*doc) < 4) {
      std::string database;
      if (proc.Do([&] { database = CheckedDatabase(*doc, keys, access); })) {
        bool ok = false;
        proc.Do([&] {
          ok = doc->Execute("Update SicurDocumenti Set SicurDocumenti.sid_IDGruppo = " + database +
                            ".dbo.prPratiche.pra_ID FROM SicurDocumenti INNER JOIN " + database +
                            ".dbo.prPratiche ON SicurDocumenti.sid_InstanceGUID = " + database +
                            ".dbo.prPratiche.qnsreguid WHERE (SicurDocumenti.sid_IDGruppo = 0) OR "
                            "(SicurDocumenti.sid_IDGruppo IS NULL)");
        });
        // Written only after the update succeeded. If this write fails, a rerun repeats the
        // update, which then finds just the rows still without a group.
        if (ok) proc.Do([&] { dbkit::NuovaVersioneTelvaroDOC(*doc, 4); });
      }
    }
  } else {
    // 3. One practice at a time through the shared session.
    proc.Do([&] { Log(kStep, "Server Doc Diverso"); });
    if (!HasCredentials(*doc)) {
      proc.Do([&] { Log(kStep, kConnectionFailed); });
      return true;
    }
    // With the databases on two servers the join used above is not available, so GUIDs are read
    // from one session and looked up in the other.
    bool opened = false;
    proc.Do([&] { opened = OpenDoc(*doc, access); });
    if (!opened) {
      proc.Do([&] { Log(kStep, kConnectionFailed); });
      return true;
    }
    if (dbkit::NumeroVersioneTelvaroDOC(*doc) < 4) {
      // Declared inside this block so that the recordset is released before doc.reset() ends the
      // session it came from.
      std::unique_ptr<db::DbRecordset> guids;
      bool listed = proc.Do([&] {
        guids = doc->OpenRecordset(
            "SELECT DISTINCT sid_InstanceGUID FROM SicurDocumenti WHERE (SicurDocumenti.sid_IDGruppo = 0) OR "
            "(SicurDocumenti.sid_IDGruppo IS NULL)",
            3, 1, 2);
        if (!guids) ObjectNotSet();
      });
      // 4 is written only when every update went through, so a rerun
      // finishes what this one could not.
      bool allOk = listed;
      while (guids && !guids->Eof()) {
        bool updated = true;
        bool ok = proc.Do([&] {
          const db::Value& g = guids->Field("sid_InstanceGUID");
          if (g.IsNull()) return;  // no practice to look for
          const std::string guid = g.AsString();
          if (!IsGuidText(guid)) sys::Raise(dbkit::kBadKeyValue, "not a GUID: \"" + guid.substr(0, 40) + "\"");
          if (!ctx.session) ObjectNotSet();
          auto practice =
              ctx.session->OpenRecordset("SELECT pra_ID, qnsreGUID FROM prPratiche WHERE qnsreGUID='" + guid + "'", 3, 1, 2);
          if (!practice) ObjectNotSet();
          // A GUID without a practice is not a failure: ok and updated both stay true, so such
          // leftovers do not hold back version 4.
          if (practice->Eof()) return;
          auto id = dbkit::IntegralKey(practice->Field("pra_ID"));
          const std::string practiceGuid = practice->Field("qnsreGUID").ToText();
          if (!id) sys::Raise(dbkit::kBadKeyValue, "pra_ID is not an integer");
          // Both GUID texts end up inside SQL, so each is checked after it is read, the practice's
          // as well as the document's.
          if (!IsGuidText(practiceGuid)) sys::Raise(dbkit::kBadKeyValue, "not a GUID: \"" + practiceGuid.substr(0, 40) + "\"");
          updated = doc->Execute("UPDATE SicurDocumenti SET sid_IDGruppo=" + std::to_string(*id) +
                                 " WHERE sid_InstanceGUID='" + practiceGuid + "'");
        });
        allOk = allOk && ok && updated;
        // Kept outside the Do: a GUID that raised is still passed over, and the loop goes on to
        // the next one.
        guids->MoveNext();
      }
      if (allOk) proc.Do([&] { dbkit::NuovaVersioneTelvaroDOC(*doc, 4); });
    }
  }
  // 4.
  doc.reset();
  return true;
}

}  // namespace refdata
