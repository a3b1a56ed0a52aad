/*
 * Adds heir types to cisTipiEredi, with or without a telematic code. AggiornaTipiErede walks the
 * fixed list kTipiErede and hands each entry to AggiornaTipoErede, which queries the shared
 * session and writes a row only if the entry is not fully known. Both Add functions end in
 * WriteRow, which does the insert on a writer supplied by the caller.
 */
#include "refdata/TipiErede.h"

#include <memory>
#include <string>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"

#include "Shared.h"

namespace refdata {

namespace {

constexpr std::string_view kTabella = "cisTipiEredi";

// The statements both writers share, each under the caller's handler.
void WriteRow(sys::Procedure& proc, db::DbRowWriter& writer, std::string_view descrizione, int32_t tipoErede,
              const int32_t* codiceTelematico) {
  // Reset comes first because the writer may still hold the table and fields of an earlier row.
  // Each statement is a separate step.
  proc.Do([&] { writer.Reset(); });
  proc.Do([&] { writer.Table(std::string(kTabella)); });
  proc.Do([&] { writer.KeyColumn("ter_ID", 0); });
  proc.Do([&] { writer.AddField("ter_Descrizione", false, db::Value::Text(std::string(descrizione))); });
  proc.Do([&] { writer.AddField("ter_TipoErede", false, db::Value::Integer(tipoErede)); });
  // A null pointer means that the column is left out of the insert, which differs from writing a
  // code of 0.
  if (codiceTelematico)
    proc.Do([&] { writer.AddField("ter_CodiceTelematico", false, db::Value::Integer(*codiceTelematico)); });
  proc.Do([&] {
    int64_t id = 0;
    bool ok = false;
    writer.Execute(0, id, ok);
  });
}

}  // namespace

void AddTipoErede(db::DbRowWriter& writer, std::string_view descrizione, int32_t tipoErede) {
  sys::Procedure proc("MainModule->AddTipoErede");
  WriteRow(proc, writer, descrizione, tipoErede, nullptr);
}

void AddTipoEredeTelematico(db::DbRowWriter& writer, std::string_view descrizione, int32_t tipoErede,
                            int32_t codiceTelematico) {
  sys::Procedure proc("MainModule->AddTipoEredeTelematico");
  WriteRow(proc, writer, descrizione, tipoErede, &codiceTelematico);
}

void AggiornaTipoErede(steps::StepContext& ctx, std::string_view descrizione, int32_t tipoErede,
                       int32_t codiceTelematico) {
  sys::Procedure proc("MainModule->AggiornaTipoErede");
  bool codiceNoto = false, descrizioneNota = false, fallita = false;
  bool letti = proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    int64_t id = 0;
    codiceNoto = dbkit::EsisteRecord2(*ctx.session, kTabella, "ter_CodiceTelematico", codiceTelematico,
                                      "ter_TipoErede", tipoErede, "", id, true, &fallita);
  });
  // The second lookup is not even tried once the first has failed.
  letti = letti && !fallita && proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    int64_t id = 0;
    descrizioneNota = dbkit::EsisteRecord2(*ctx.session, kTabella, "ter_Descrizione", std::string(descrizione),
                                           "ter_TipoErede", tipoErede, "", id, true, &fallita);
  });
  // A test that could not be made adds nothing: the row may well be there.
  if (!letti || fallita) return;
  // The entry counts as present only if its code and its description are each found with this heir
  // type. If type 1 has the code under another description, a new row is still added and the old
  // one is kept.
  if (codiceNoto && descrizioneNota) return;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    writer = ctx.session->NewRowWriter();
  });
  if (!writer) return;
  proc.Do([&] { AddTipoEredeTelematico(*writer, descrizione, tipoErede, codiceTelematico); });
}

void AggiornaTipiErede(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaTipiErede");
  // Each entry is its own step, so the list goes on after one that fails.
  for (const TipoErede& t : kTipiErede)
    proc.Do([&] { AggiornaTipoErede(ctx, t.descrizione, t.tipoErede, t.codiceTelematico); });
}

}  // namespace refdata
