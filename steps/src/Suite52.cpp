// Suite Ornavia 5.2: the ZUVUD account type per reference, micro-company
// balance sheets in FEDRA, the rate of relief 9, and the mortgage
// subrogation descriptions of species 19.
#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Aliquote.h"
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

// Carries a database through two upgrade rungs. The first replaces one global setting by a copy
// for each reference, then adds a FEDRA code and a tax rate; the second rewrites the descriptions
// of three deed codes of species 19. Both work through a Step, which runs the statements and
// guarded blocks, and both answer through Done unless an earlier failure returns false. The global
// setting has to be read before it is deleted, since its value decides whether the copies are
// made.
std::string ZuvudTipoContInsert(int64_t riferimento) {
  return "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
         "cfg_Valore)  VALUES (0, 0, 0, 'ZUVUD_TIPOCONT_" +
         std::to_string(riferimento) + "', '1')";
}

bool AggiornaDB_RV_52(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_52");
  // The global account type becomes one setting per reference, only when it
  // is "1"; the global one goes in every case.
  bool perRiferimento = false;
  ForEachRow(step, "SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ZUVUD_TIPOCONT'",
             [&](const db::DbRecordset& rs) {
               if (rs.Field("cfg_Valore").ToText() == "1") perRiferimento = true;
             });
  if (perRiferimento) {
    // The ids are gathered first, so that the inserts start only after the read has ended.
    std::vector<int64_t> riferimenti;
    ForEachRow(step, "SELECT rif_ID FROM opRiferimenti",
               [&](const db::DbRecordset& rs) { riferimenti.push_back(rs.Field("rif_ID").AsLong()); });
    for (int64_t id : riferimenti) step.Execute(ZuvudTipoContInsert(id));
  }
  // The equality spares the new rows: for reference 17 the code is 'ZUVUD_TIPOCONT_17', not
  // 'ZUVUD_TIPOCONT'.
  step.Execute("DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ZUVUD_TIPOCONT'");

  if (!AddFedraCodes(step, {{"ATT", "", "718", "BILANCIO MICROIMPRESE"}})) return false;
  step.Do([&] { refdata::AggiornaAliquotaImposta(step.Session(), 1, 0, 9, 3, 1, 1, 0, "", "1*02", true); });
  return step.Done();
}

bool AggiornaDB_RV_52_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_52_SP1");
  struct Row {
    const char* code;
    const char* description;
  };
  const Row rows[] = {
      {"832", "Surrogazione in quota di mutuo frazionato art.120 quater del d.lgs.385/1993"},
      {"831", "Surrogazione art.120 quater del d.lgs.385/1993"},
      {"829", "Permanenza dell'ipoteca ex art.40-bis del d.lgs.385/1993"},
  };
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;
  for (const auto& r : rows) {
    int64_t id = 0;
    bool found = false;
    step.Do([&] {
      found = dbkit::EsisteRecord2(step.Session(), "notaTabDescrizioneAtti", "tbd_Codice", r.code, "tbd_IDSpecie", 19,
                                   "tbd_ID", id, false);
    });
    // Only a row already there is rewritten; passing id 0 to WriteRow would add one.
    if (found && id != 0)
      WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", id, {{"tbd_Descrizione", db::Value::Text(r.description)}});
  }
  writer.reset();
  return step.Done();
}

}  // namespace steps
