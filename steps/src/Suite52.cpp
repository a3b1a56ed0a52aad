// Suite Ornavia 5.2: the mortgage subrogation descriptions of species 19.
#include <memory>

#include "dbkit/Helpers.h"
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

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
    if (found && id != 0)
      WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", id, {{"tbd_Descrizione", db::Value::Text(r.description)}});
  }
  writer.reset();
  return step.Done();
}

}  // namespace steps
