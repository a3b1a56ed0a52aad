#include "refdata/Usufrutto.h"

#include <memory>

#include "access/AccessDatabase.h"
#include "dbkit/Transfer.h"
#include "system/Console.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace refdata {

bool AggiornaTabUsufrutto(steps::StepContext& ctx, int year) {
  sys::Procedure proc("MainModule->IntegraTabUsufrutto");
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string suiteFile = pathDati + "\\Temp\\TelvaroDB.mdb";
  const std::string file = sys::NativePath(suiteFile);
  // 1. The open's own error is not reported: the message box says it.
  db::DbError openError;
  auto mdb = accessfile::AccessDatabase::Open(file, openError);
  if (!mdb) {
    sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
    proc.Do([&] { console.MessageBox("TelvaroDB", "Non trovo il file " + sys::ShownPath(suiteFile)); });
    return false;
  }
  // 2.
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    if (!ctx.session) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
    rs = ctx.session->OpenRecordset("Select count(0) as Tot " + std::string("From prTabUsufrutto ") +
                                        "Where year(tus_Datavalidita)=" + std::to_string(year),
                                    3, 1, 2);
  });
  // 3.-4. Only while no row is valid in the year; a failed count changes nothing.
  bool align = false;
  if (rs && !rs->Eof()) proc.Do([&] { align = rs->Field("Tot").AsLong() == 0; });
  if (align) proc.Do([&] { dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *ctx.session, "prTabUsufrutto", "tus_ID"); });
  // 5.
  if (rs) rs->Close();
  mdb->Close();
  return true;
}

bool IntegraTabUsufrutto(steps::StepContext& ctx) { return AggiornaTabUsufrutto(ctx, kEdizioneUsufrutto); }

}  // namespace refdata
