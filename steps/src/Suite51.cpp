// Suite Ornavia 5.1: the fees of judicial sales under DM 227/15, the areas
// of the statistic codes, the sending dates of the Single Fulfilment records,
// taxi licences and benefit companies in FEDRA, the folder of the notaries'
// certificates, and the 2013 rates of relief 23.
#include <string>

#include "refdata/Aliquote.h"
#include "refdata/VenditeGiudiziarie.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

bool AggiornaDB_RV_51_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_51_SP1", kEntrata);
  step.Do([&] { refdata::AggiornaContabilitàProcedura_DM227_15(ctx); });

  // The areas are a convenience of the statistics: a code that cannot be
  // updated is passed over without a report.
  step.Do([&] { Log("AggiornaDB_RV_51 - Aggiornamento aree nei codici statistici"); });
  step.Do([&] {
    db::DbSession& session = step.Session();
    const bool suppressed = session.SuppressErrors();
    session.SetSuppressErrors(true);
    for (const auto& sql : AreeCodiciStatisticiSP1()) session.Execute(sql);
    session.SetSuppressErrors(suppressed);
  });

  // The sending date of the Single Fulfilment records from their activity,
  // except the rectifications.
  step.Execute(
      "UPDATE AdempUnico SET aau_DataInvio = (SELECT att_DataInvio FROM agAttivita WHERE att_ID = aau_IDAttivita) "
      "WHERE aau_IDAttivita IN (SELECT agAttivita.att_ID FROM agAttivita INNER JOIN agTipiAttiv ON "
      "agAttivita.att_IDTipoAttiv = agTipiAttiv.tav_ID WHERE agTipiAttiv.tav_IDTipoAdempimento = 25 AND "
      "agAttivita.att_CodiceInvio > 0) AND ISNULL(aau_NomeFIleXML, '') NOT LIKE '%RETTIFICA%'");
  return step.Done();
}

std::vector<std::string> AreeCodiciStatisticiSP1() {
  return {"UPDATE repTabCodiciStat SET tst_CodiceASA = 'A.1' WHERE tst_CodiceStat IN ('1102.05', '2102.05', '41xx.00')",
          "UPDATE repTabCodiciStat SET tst_CodiceASA = 'A.4' WHERE tst_CodiceStat IN ('1118.00', '2118.00', '4001.00', "
          "'7218.00')",
          "UPDATE repTabCodiciStat SET tst_CodiceASA = 'A.5' WHERE tst_CodiceStat IN ('8VLC.00')",
          "UPDATE repTabCodiciStat SET tst_CodiceASA = '' WHERE tst_CodiceStat IN ('8T00.01')"};
}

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

bool AggiornaDB_RV_51_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_51_SP3", kEntrata);
  bool decree = false;
  ForEachRow(step,
             "SELECT * FROM ntrCOnfigurazioni WHERE cfg_CodConfig='DL104/2013' AND cfg_IDModulo=3 AND cfg_Valore='SI'",
             [&](const db::DbRecordset&) { decree = true; });
  if (decree)
    for (long tax : {1L, 2L})
      step.Do([&] { refdata::AggiornaAliquotaImposta(step.Session(), 2, 0, 23, tax, 0, 0, 0, "", "5***", false); });
  return step.Done();
}

}  // namespace steps
