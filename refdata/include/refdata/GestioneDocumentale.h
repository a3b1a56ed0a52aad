// Document-management records: the document types and states of the
// practice database, and the two document-database steps of the closing
// phase.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dbaccess/DbSession.h"
#include "steps/StepContext.h"

namespace refdata {

// The batches of the two writers (lines joined by CR LF, ending with CR LF).
// The description is a plain text: the batch quotes it itself.
std::string BatchGdoTypologies(long id, std::string_view description);
std::string BatchGdoStates(long id, std::string_view description, long value);
// MainModule->ScriviIn_gdoTypologies / ScriviIn_gdoStates on `session`.
bool ScriviIn_gdoTypologies(db::DbSession& session, long id, std::string_view description);
bool ScriviIn_gdoStates(db::DbSession& session, long id, std::string_view description, long value);

// GUID text as SQL Server writes it, with or without braces.
bool IsGuidText(std::string_view text);

// What the document steps may have replaced (tests): the existence test,
// the opener of the document database and the catalogue check of DATABASE.
struct DocAccess {
  std::function<bool(db::DbSession&)> exists;  // AttivaConnessioneDoc when empty
  std::function<std::unique_ptr<db::Backend>(const db::OpenRequest&, db::DbError&)> open;  // db::OpenBackend
  // dbkit::FindDatabaseInCatalogue when empty.
  std::function<bool(const db::OpenRequest&, std::string_view, std::string&, db::DbError&)> catalogue;
};

// MainModule->AggiornaDB_GD_20: below document version 2, file names
// prefixed by origin, root entries removed, practice GUIDs copied, version 3;
// all in one transaction of the document database.
bool AggiornaDB_GD_20(steps::StepContext& ctx);
bool AggiornaDB_GD_20(steps::StepContext& ctx, const DocAccess& access);
// MainModule->AggiornaDB_GD_RV_34_SP1: below document version 4, missing
// group IDs filled from the practices' GUIDs, version 4. Answers true.
bool AggiornaDB_GD_RV_34_SP1(steps::StepContext& ctx);
bool AggiornaDB_GD_RV_34_SP1(steps::StepContext& ctx, const DocAccess& access);

}  // namespace refdata
