// Suite Ornavia 5.3: the 2013 rates of relief 23 for good 4, rights on the
// area, the offices of the management-control tables, FEDRA 6.9, split
// payment, heir types, practice states, the usufruct table of 2018, the
// taxes paid from the dedicated account, the fee items "ANTICIPAZIONE
// AUTOMATICA" and "Copia conforme", real charges.
#include <memory>
#include <string>

#include "dbkit/Helpers.h"
#include "refdata/Fedra.h"
#include "refdata/Tariffe.h"
#include "refdata/TipiErede.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

// Brings a database through the 5.3 rungs with direct SQL updates, guarded inserts and calls to
// the refdata loaders. Each AggiornaDB function opens a Step, sends its work through Execute or
// Do, and ends with Done; some return earlier when a needed part failed or the row was already
// there. The inserts written out here are preceded by a test for the row, in the SQL batch or
// through a lookup, so that a second run does not double them. The practice states go one by one
// through a batch builder and a function that runs the batch and logs the outcome.
std::string Batch_prStatiPratica(std::string_view typology, std::string_view description) {
  // Plain texts, quoted here: a typology or state with an apostrophe stays
  // one literal.
  const std::string t = sys::SqlEscape(typology), d = sys::SqlEscape(description);
  // Case is folded on both sides, so a stored 'RICHIESTA' counts as 'Richiesta', while the insert
  // keeps the spelling it was given. Typology and description together are the key: the same
  // description under another typology does not block the insert. NewID runs inside BEGIN and END,
  // so an id is drawn only when a row is needed.
  return "IF NOT exists (SELECT * FROM prStatiPratica WHERE UPPER(tsp_TipologiaStato) = '" + sys::UpperAscii(t) +
         "' AND UPPER(tsp_descrizione) = '" + sys::UpperAscii(d) + "') " + "BEGIN " +
         "   DECLARE @id int EXEC @id = NewID 'prStatiPratica' " +
         "   INSERT [dbo].[prStatiPratica]([tsp_ID], [tsp_Descrizione], [tsp_Azione], [tsp_Colore], [tsp_Ordine], "
         "[tsp_DescrizioneEmail], [tsp_TempoMinimo], [tsp_TempoMedio], [tsp_TempoMassimo], [tsp_Gruppo], "
         "[tsp_Contesto], [tsp_TipologiaStato]) " +
         "   VALUES (@id, N'" + d + "', 0, 0, 0, NULL, 1, 3, 5, NULL, 1, N'" + t + "') " + "END " + "\r\n";
}

// Runs the batch for one state and logs how it went. The result is assigned only after Execute has
// answered, so an error on the way, a missing session included, leaves it false for the caller.
bool Add_prStatiPratica(StepContext& ctx, std::string_view typology, std::string_view description) {
  sys::Procedure proc("MainModule->Add_prStatiPratica");
  bool ok = false;
  proc.Do([&] {
    if (!ctx.session) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
    ok = ctx.session->Execute(Batch_prStatiPratica(typology, description));
  });
  // The log has its own block: it is written for a failure as well, and trouble in logging does
  // not change the result.
  proc.Do([&] {
    sys::LogService::Instance().LogInfo("MainModule->AggiornaDB_RV_53_SP2_prStatiPratica",
                                        (ok ? "==> OK " : "==> ERRORE NELL'AGGIUNTA DI ") + std::string(description),
                                        "");
  });
  return ok;
}

bool AggiornaDB_RV_53(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53");
  // Both rates of the decree for good 4, unless one of them is there.
  auto rate = [](int tax) {
    // The tax number goes into the variable's name and into ali_TipoImposta: rate(2) declares @id2
    // and writes tax 2. Both inserts share one batch, where T-SQL refuses a second DECLARE of the
    // same name.
    return "   DECLARE @id" + std::to_string(tax) + " int EXEC @id" + std::to_string(tax) +
           " = NewID 'paAliquoteImposte' \r\n"
           "   INSERT INTO paAliquoteImposte (ali_ID, ali_ConvImponibile, ali_BeneImponibile, ali_TipoImposta, "
           "ali_IDTipoAgevolazione, ali_TipoCalcolo, ali_Coefficiente, ali_IDTipoConvenzione, ali_CodiceOggetto, "
           "ali_CodiceTributo, ali_NegozioCodAtto) VALUES (@id" +
           std::to_string(tax) + ", 2, 4, " + std::to_string(tax) + ", 23, 0, 0, 0, '', '', '8002')";
  };
  step.Execute(GuardedBatch("paAliquoteImposte", "ali_BeneImponibile = 4 AND ali_IDTipoAgevolazione = 23",
                            {rate(1), rate(2)}));

  struct Diritto {
    const char* abbreviation;
    const char* description;
    int code;
    const char* model69;
  };
  // Each right has its own guard on the abbreviation, so one that exists does not keep the other
  // out. The descriptions hold an apostrophe, as in "l'area", which would end the SQL literal if
  // it were pasted in as it is; hence SqlText.
  for (const Diritto& d : {Diritto{"NP (T)", "Nuda proprietà per l'area", 2, "2"},
                           Diritto{"US (T)", "Usufrutto per l'area", 8, "3"}})
    step.Execute(GuardedBatch("Diritti", "dir_Abbreviato = '" + db::DbSession::SqlText(d.abbreviation) + "'",
                              {"   INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione, dir_Codice, dir_CodiceM69, "
                               "dir_Superficie) VALUES ('" +
                               db::DbSession::SqlText(d.abbreviation) + "', '" + db::DbSession::SqlText(d.description) +
                               "', " + std::to_string(d.code) + ", '" + d.model69 + "', 1)"}));

  for (const char* prefix : {"coa", "riv", "cpc", "pas"}) {
    const std::string p(prefix);
    // The prefix picks the table and also starts its column names: 'riv' gives cdaricavianno with
    // riv_CodSede and riv_DescSede. Whatever is not matched falls to cdaprezzoattostorico, so a
    // prefix added to the list needs a branch of its own here.
    const std::string table = p == "coa"   ? "cdacostianno"
                              : p == "riv" ? "cdaricavianno"
                              : p == "cpc" ? "cdapricing"
                                           : "cdaprezzoattostorico";
    // There is no WHERE: the office is overwritten on every row, one already filled in included.
    step.Execute("UPDATE " + table + " SET " + p + "_CodSede = 'SEDE_ND', " + p + "_DescSede = 'Nessuna sede'");
  }

  // The 6.9 generation: the step's answer, so that a database whose 6.9
  // codes could not be loaded meets this rung again.
  bool fedra69 = false;
  step.Do([&] { fedra69 = refdata::AggiornaTabellaFedra69(ctx); });

  // SUBSTRING counts from 1, so the fifth character of the flags decides: '00001' and '000010'
  // qualify, '0001' is too short and does not.
  step.Execute("UPDATE paParcelle SET par_SoggettoASplitpayment = 1 WHERE SUBSTRING(par_Flag, 5, 1) = '1'");
  step.Do([&] { refdata::AggiornaTipiErede(ctx); });

  int64_t id = 0;
  bool found = false;
  step.Do([&] {
    found = dbkit::EsisteRecord2(step.Session(), "notaTabDescrizioneAtti", "tbd_Codice", "661", "tbd_IDSpecie", 13,
                                 "tbd_ID", id, false);
  });
  if (found && id != 0) {
    std::unique_ptr<db::DbRowWriter> writer;
    step.Do([&] { writer = step.Session().NewRowWriter(); });
    if (writer)
      WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", id,
               {{"tbd_Descrizione",
                 db::Value::Text("Ipoteca volontaria per concessione a garanzia di apertura di credito")}});
  }
  // Tested this late so that the updates after the FEDRA load are tried in either case; only the
  // closing Done is withheld.
  if (!fedra69) return false;
  return step.Done();
}

// Built at the first call and kept for the life of the program, so the returned reference stays
// valid. The views point to string literals, which last as long.
const std::vector<std::string_view>& StatiContatto() {
  static const std::vector<std::string_view> states = {
      "Richiesta",           "Presa in carico",      "Preventivo pronto",   "Preventivo inviato",
      "Preventivo accettato", "Preventivo rifiutato", "Richiesta rifiutata"};
  return states;
}

bool AggiornaDB_RV_53_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP2");
  if (!AddFedraCodes(step, {{"DOC", "", "C47", "MODELLO VERIFICA DINAMICA REQUISITI"},
                            {"DOC", "", "R09", "RELAZIONE PERSEGUIMENTO BENEFICIO COMUNE SOCIETA’ BENEFIT"},
                            {"DOC", "", "D36", "STARTUP-DICHIARAZIONE SOCI CON TRASPARENZA (DL 179/12 ART.25 C.12)"}}))
    return false;
  const char* line = "==> record di TabFedra60 aggiornati per la tabella ATF";
  step.Do([&] { sys::LogService::Instance().LogInfo("MainModule->AggiornaDB_RV_53_SP2_Fedra68", line, ""); });
  step.Do([&] {
    refdata::InserisciTipoVoce(step.Session(), 2, "ANTICIPAZIONE AUTOMATICA", 0, false, 0, false, 0, false, false,
                               false);
  });
  step.Do([&] { sys::LogService::Instance().LogInfo("MainModule->AggiornaDB_RV_53_SP2_paTipiVoce", line, ""); });
  // Stops at the first state that fails. Those added before it stay, and the test inside their
  // batch skips them when the rung runs again.
  for (auto state : StatiContatto())
    if (!Add_prStatiPratica(ctx, "contatto", state)) return false;
  return step.Done();
}

bool AggiornaDB_RV_53_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP4");
  bool ok = false;
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2018); });
  if (!ok) return false;
  return step.Done();
}

// Builds one UPDATE in which the tax item and the movement may be on different rows: the alias mov
// looks for an item of the same practice that carries the movement. If practice 10 has a tax item
// without a movement and another item with a matching one, the tax item is marked paid. The date
// is written '20180201' because SQL Server reads that form alike under any language setting.
std::string BatchVociPagateContoDedicato() {
  // The tax items (category 'A': registration, mortgage and cadastral taxes,
  // single stamp duty, calculation 39) of the references that pay from the
  // dedicated account, in the practices whose taxes went out with a Single
  // Fulfilment: the practice's notary filed the file (tax code and repertory
  // number of the file's repertory entry) and a practice item carries the
  // file's movement, an outgoing one. Only deeds billed (bill or pro-forma)
  // from 1 February 2018 on, when the dedicated account began: the practice
  // keeps no deed date, so the bill's date stands for it.
  return Batch({"UPDATE prVoci SET voc_Pagata = 1 ",
                "WHERE voc_IDTipoVoce IN (SELECT tvo_ID FROM paTipiVoce WHERE tvo_Categoria = 'A' AND tvo_TipoCalcolo "
                "IN (41, 39, 2, 1, 3)) ",
                "AND voc_IDRiferimento IN (SELECT cfg_IDRiferimento FROM ntrConfigurazioni WHERE cfg_CodConfig = "
                "'ZUVUD_USACONTODEDICATO' AND cfg_Valore = 'true') ",
                "AND voc_IDPratica IN (SELECT pra_ID FROM prPratiche ",
                "  INNER JOIN opNotai ON not_ID = pra_IDNotaio ",
                "  INNER JOIN prVoci AS mov ON mov.voc_IDPratica = pra_ID ",
                "  INNER JOIN fmo_Movimenti ON fmo_ID = mov.voc_IDMovimento ",
                "  INNER JOIN fmo_TipiMovimento ON tmo_ID = fmo_IDTipo ",
                "  INNER JOIN xmlAUFile ON xml_Movimento = fmo_ID AND xml_CFNotaio = not_CodiceFiscale ",
                "  INNER JOIN xmlAURepFile ON xrf_CFNotaio = xml_CFNotaio AND xrf_NumRepertorio = xml_NumRepertorio ",
                "  WHERE tmo_CategoriaMov = 2 ",
                "  AND pra_ID IN (SELECT par_IDPratica FROM paParcelle WHERE par_TipoDocumento IN ('F', 'P') AND "
                "par_Data >= '20180201'))"});
}

bool AggiornaDB_RV_53_SP4B(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP4B");
  if (!step.Execute(BatchVociPagateContoDedicato())) return false;
  return step.Done();
}

bool AggiornaDB_RV_53_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP5");
  // Missing and unreadable both become 0 here: the fee item can still be added, only its binding
  // to the declaration is left out.
  const int64_t declaration =
      Trova(step, "agTipiAttiv", "tav_Descrizione", "DS - Dichiarazione di successione", "tav_ID").value_or(0);
  const auto found = Trova(step, "paTipiVoce", "tvo_Descrizione", "Copia conforme", "tvo_ID");
  // Not known to be missing: nothing is written.
  if (!found) return false;
  if (*found != 0) return true;
  int64_t item = 0;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (writer) {
    step.Do([&] {
      writer->Reset();
      writer->Table("paTipiVoce");
      // Key 0 asks for a new row, whose id Execute hands back in item.
      writer->KeyColumn("tvo_ID", 0);
      writer->AddField("tvo_Descrizione", false, db::Value::Text("Copia conforme"));
      writer->AddField("tvo_Categoria", false, db::Value::Text("A"));
      writer->AddField("tvo_Raggruppabile", false, db::Value::Bit(true));
      writer->AddField("tvo_ConNumero", false, db::Value::Bit(true));
      writer->AddField("tvo_ImportoDefault", false, db::Value::Float(1200));
      writer->AddField("tvo_ImportoDefaultEuro", false, db::Value::Float(0.62));
      writer->AddField("tvo_CODTributo", false, db::Value::Text(""));
      writer->AddIdField("tvo_IDTipoMov", 0);
      bool ok = false;
      writer->Execute(0, item, ok);
      // Puts back 0 whatever Execute left in item, since a positive value is the sign below that
      // the row exists.
      if (!ok) item = 0;
    });
  }
  // Bound only to an item that was really added.
  if (declaration > 0 && item > 0)
    step.Execute("INSERT INTO agTAttivCategorie (tag_IDTipoAttiv, tag_IDCategoria, tag_IDProntuario, tag_Quantita, "
                 "tag_Valore, tag_ValoreEuro) VALUES (" +
                 std::to_string(declaration) + ", " + std::to_string(item) + ", 0, 0, 0, 0)");
  return step.Done();
}

bool AggiornaDB_RV_53_SP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP6");
  step.Do([&] { refdata::AggiornaTabellaFedra692(ctx); });
  return step.Done();
}

bool AggiornaDB_RV_53_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP7");
  step.Execute(GuardedBatch("Diritti", "dir_Abbreviato = 'ONERI'",
                            {"   INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione, dir_Codice) VALUES ('ONERI', "
                             "'Oneri reali', 10)"}));
  return step.Done();
}

bool AggiornaDB_RV_53_SP8(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_53_SP8");
  // Both conditions must hold: type 11 with a telematic code of 0 or NULL stays 11. Once moved to
  // 8 a row no longer matches, so a second run changes nothing.
  step.Execute("UPDATE cisTipiEredi SET ter_TipoErede = 8 WHERE ter_CodiceTelematico > 0 AND ter_TipoErede = 11");
  return step.Done(kNoLine);
}

}  // namespace steps
