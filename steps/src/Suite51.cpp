// Suite Ornavia 5.1: taxi licences and benefit companies in FEDRA, and the
// folder of the notaries' certificates.
#include <string>

#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/Text.h"

namespace steps {

bool AggiornaDB_RV_51_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_51_SP2", kEntrata);
  if (!AddFedraCodes(step, {{"LDN", "", "113", "LICENZA TAXI"}, {"ATF", "", "075", "SOCIETA' BENEFIT"}})) return false;
  if (!step.Execute("UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = 'Atto esecutivo e cautelare' "
                    "WHERE tbd_IDSpecie = 6 AND tbd_Codice = '700'"))
    return false;
  return step.Done();
}

bool AggiornaDB_RV_51_SP2c(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_51_SP2c", kEntrata);
  std::string value;
  bool seen = false;
  ForEachRow(step, "SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'IND_POLISWEB_PCT'",
             [&](const db::DbRecordset& rs) {
               if (seen) return;  // the first row's value
               seen = true;
               value = rs.Field("cfg_Valore").ToText();
               step.Progress("sIndPDA in configurazione = " + value);
             });
  if (value.empty()) {
    step.Progress("sIndPDA in configurazione = VUOTO");
  } else if (!step.Execute("UPDATE opNotai SET not_PathCertificato = '" + sys::SqlEscape(value) + "'")) {
    step.Progress("errore query aggiornamento");
    return false;
  }
  return step.Done();
}

}  // namespace steps
