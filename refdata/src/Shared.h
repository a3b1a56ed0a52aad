// Small pieces every loader of this library writes the same way: the error
// the suite raises for a missing object, the shared session, and the insert
// of one row under a new key. Internal to the loaders; not part of the
// library's public face.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/AccessDatabase.h"
#include "dbaccess/DbSession.h"
#include "refdata/Tariffe.h"
#include "system/ErrorPattern.h"
#include "steps/StepContext.h"

namespace refdata {

// Raises error 91, "Object variable or With block variable not set": what the
// suite meets when a session, writer or recordset it counts on is missing.
[[noreturn]] void ObjectNotSet();

// The step's shared session; error 91 when there is none.
db::DbSession& SharedSession(steps::StepContext& ctx);

// Writes one row of `table` under a new `keyColumn` value through `writer`,
// with the fields `fill` adds. True when the write succeeded; `newId` is the
// key the writer reports.
bool InsertRow(db::DbRowWriter& writer, const std::string& table, const std::string& keyColumn,
               const std::function<void(db::DbRowWriter&)>& fill, int64_t& newId);

// The same, answering the new ID, or 0 when the write failed.
int64_t InsertNew(db::DbRowWriter& writer, const std::string& table, const std::string& keyColumn,
                  const std::function<void(db::DbRowWriter&)>& fill);
// The same with a writer of its own, released afterwards; 0 when the session
// supplies none.
int64_t InsertNew(db::DbSession& session, const std::string& table, const std::string& keyColumn,
                  const std::function<void(db::DbRowWriter&)>& fill);

// One filter row (gmeCfgAutFiltro) of the automatism `idAutomatismo`: filter
// kind `filtro` with value `valore`. True when written; `newId` is its ID.
bool InsertFiltroAutomatismo(db::DbRowWriter& writer, int64_t idAutomatismo, int filtro, const std::string& valore,
                             int64_t& newId);

// For the loaders that copy tables of a shipped Access file: the file
// PathDati + `relative` ("\\Temp\\...mdb") and a second session on the practice
// database from `open`. A missing file shows "Non trovo il file <path>" (the
// open's own error is not reported: the message says it) and answers false;
// a session that does not open closes the file again and answers false.
bool OpenShippedFileAndSession(sys::Procedure& proc, steps::StepContext& ctx, const std::string& relative,
                               const SessionOpener& open, std::unique_ptr<accessfile::AccessDatabase>& mdb,
                               std::unique_ptr<db::DbSession>& second);

}  // namespace refdata
