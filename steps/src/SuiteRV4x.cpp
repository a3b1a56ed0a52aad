// Suite Ornavia 4.0 and 4.1: document typologies, surrogation texts, check
// types, the single stamp duty, valuation coefficients, object categories,
// the FEDRA 6.6 codes, names of unnamed practices, the anti-money-laundering
// indicators, fee settings and small fixes of deed kinds.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Agenda.h"
#include "refdata/Agevolazioni.h"
#include "refdata/Aliquote.h"
#include "refdata/Antiriciclaggio.h"
#include "refdata/Fedra.h"
#include "refdata/FedraSchede.h"
#include "refdata/GestioneDocumentale.h"
#include "refdata/Tariffe.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/ReleaseList.h"
#include "steps/Steps.h"
#include "suite/AppointmentService.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

namespace {

// The folder of the running program: the context's, else the one of this
// process's executable.
std::string ProgramFolder(const StepContext& ctx) {
  if (!ctx.programFolder.empty()) return ctx.programFolder;
  // The error_code overload reports an unreadable link through ec instead of throwing. In that
  // case "." is returned, so paths built from the result are relative to the current directory.
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// A count query's single value; false when the query gave no row.
bool Conta(Step& step, std::string_view sql, int64_t& count) {
  // The caller's count is written only when a row arrives, and only from the first one. A COUNT(*)
  // without grouping gives one row even for nothing counted, so false means the query gave no
  // answer, which is not the same as a count of zero.
  bool found = false;
  ForEachRow(step, sql, [&](const db::DbRecordset& rs) {
    if (!found) count = rs.Field("Tot").AsLong();
    found = true;
  });
  return found;
}

void LogModMain(std::string_view source, const std::string& message) {
  sys::LogService::Instance().LogInfo(source, message, "");
}

}  // namespace

// The flag lives in a function-local static, so it is shared by the whole process, is not stored
// in the database and is false again in a new process. SP8 sets it through the returned reference
// and SP9 reads it; in one process SP8 must therefore run before SP9 for SP9 to skip its
// corrections.
bool& NomiPraticheAssegnati() {
  static bool assigned = false;
  return assigned;
}

// ---- Suite Ornavia 4.0 ----

bool AggiornaDB_RV_40(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40", kNoLine);
  const std::pair<long, std::string_view> typologies[] = {
      {4, "Visure"}, {5, "Documenti identificativi"}, {7, "Ricevute"}, {10, "Planimetrie"}, {11, "Mappe"}};
  for (const auto& [id, description] : typologies) {
    // ok is set only if the lambda gets as far as its assignment, so a call cut short counts as a
    // failure. The first failure ends the step, and a rerun starts again from typology 4.
    bool ok = false;
    step.Do([&] { ok = refdata::ScriviIn_gdoTypologies(step.Session(), id, description); });
    if (!ok) return false;
  }
  return true;
}

namespace {

// The two surrogation descriptions 291 and 292, each text quoted.
void DescrizioniSurroga(Step& step, std::string_view d291, std::string_view d292) {
  // Both texts contain apostrophes, as in "dell'art.", which would close the SQL literal early;
  // hence the pass through SqlText before the surrounding quotes are added.
  const std::pair<int, std::string_view> texts[] = {{291, d291}, {292, d292}};
  for (const auto& [id, text] : texts)
    step.Execute("UPDATE notaTabDescrizioneAtti SET tbd_Descrizione = '" + db::DbSession::SqlText(text) + "'" +
                 " WHERE tbd_ID = " + std::to_string(id));
}

// These two wrap an integer or a text as the db::Value that the column lists take, which keeps the
// WriteRow calls short. T first copies the view into a string of its own.
db::Value I(int64_t v) { return db::Value::Integer(v); }
db::Value T(std::string_view v) { return db::Value::Text(std::string(v)); }

// The texts (and the law, where the list gives one) of check type row `row`
// written over the catalogue's, only when the catalogue holds that ID
// exactly once.
void RiscriviTipoErrore(Step& step, const release::List& tipi, size_t row) {
  const int64_t n = tipi.Int(row, "err_ID");
  int64_t count = 0;
  // The count must be known and equal to 1. With 0 there is nothing to rewrite, since adding types
  // is left to AggiungiTipoErrore, and with 2 the ID would not single out a row. The function
  // returns nothing, so a skipped row does not stop the caller's loop.
  if (!Conta(step, "SELECT COUNT(*) AS Tot FROM errTipoErrori WHERE err_ID = " + std::to_string(n), count) ||
      count != 1)
    return;
  auto writer = NewWriter(step);
  if (!writer) return;
  std::vector<Column> columns;
  // A null law in the list puts no err_Legge column in the write at all, rather than an empty
  // value. The three texts are passed in every case.
  if (!tipi.IsNull(row, "err_Legge")) columns.push_back({"err_Legge", T(tipi.Text(row, "err_Legge"))});
  columns.push_back({"err_Messaggio", T(tipi.Text(row, "err_Messaggio"))});
  columns.push_back({"err_Controllo", T(tipi.Text(row, "err_Controllo"))});
  columns.push_back({"err_Dettaglio", T(tipi.Text(row, "err_Dettaglio"))});
  // The row's own ID goes in the key position because an existing row is being rewritten. The
  // inserts in this code pass 0 there and take the new ID from the result.
  WriteRow(step, *writer, "errTipoErrori", "err_ID", n, columns);
}

}  // namespace

bool AggiornaDB_RV_40_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP1", kNoLine);
  DescrizioniSurroga(step, "Surrogazione ai sensi dell'art. 120 quater del d.lgs. 385/1993",
                     "Surrogazione in quota mutuo frazionato ai sensi dell'art. 120 quater del D.lgs. 385/1993");
  return true;
}

bool AggiornaDB_RV_40_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP2", kNoLine);
  // The list is fetched before the step's first write, so when it is not available the step
  // answers false with none of its changes made. SP3, SP5 and SP6 keep the same order.
  const release::List* tipi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_40_SP2.errTipoErrori");
  if (!tipi) return false;
  for (size_t r = 0; r < tipi->Size(); ++r) AggiungiTipoErrore(step, *tipi, r);
  // These are the rows 291 and 292 that SP1 also writes, so the later wording stays only if SP2
  // runs after SP1.
  DescrizioniSurroga(step, "Surrogazione ai sensi dell'art. 120-quater, comma 3, del D.Lgs. 385/1993",
                     "Surrogazione in quota di mutuo frazionato ai sensi dell'art. 120-quater, comma 3, del D.Lgs. "
                     "385/1993");
  return true;
}

namespace {

// The description serves as the item type's key: the lookup, the insert and the update of an
// existing row all use this constant. If they differed, a rerun would miss the row and insert a
// second one.
constexpr std::string_view kBolloUnico = "Bollo Unico";

}  // namespace

// The stages build on each other. The item type must exist before its values are completed and its
// price lists linked, and the three reliefs must have their database IDs before the rates that
// point at them are written.
bool AggiornaDB_RV_40_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP3", kNoLine);
  const release::List* aliquote = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_40_SP3.paAliquoteImposte");
  if (!aliquote) return false;
  auto writer = NewWriter(step);
  if (!writer) return false;
  // The answer is the outcome of the last insert that had to run; a rerun
  // that finds every row in place answers true.
  bool esito = true;

  // 1.
  const auto adempimentoTrovato = Trova(step, "agTipiAttiv", "tav_Descrizione", "Adempimento Unico", "tav_ID");
  // Trova's optional has three meanings here: empty when the lookup gave no answer, 0 when there
  // is no such row, otherwise the row's ID. value_or(0) merges the first two, so the later tests
  // that must tell them apart look at the optional itself.
  const int64_t adempimento = adempimentoTrovato.value_or(0);
  const auto bolloTrovato = Trova(step, "paTipiVoce", "tvo_Descrizione", kBolloUnico, "tvo_ID");
  int64_t bollo = bolloTrovato.value_or(0);
  if (!bolloTrovato) {
    // Not known to be missing: nothing is written.
    esito = false;
  } else if (bollo == 0) {
    // An advance (category "A") like the other taxes of the single
    // fulfilment; stage 2 gives it the rest of its values.
    bollo = WriteRow(step, *writer, "paTipiVoce", "tvo_ID", 0,
                     {{"tvo_Descrizione", T(kBolloUnico)},
                      {"tvo_Categoria", T("A")},
                      {"tvo_TipoCalcolo", I(41)},
                      {"tvo_CODTributo", T("456T")},
                      {"tvo_IDTipoAttivita", I(0)}});
    // WriteRow gives back the new row's ID, and 0 stands for a row that was not written. That 0
    // also keeps stage 3 from linking price lists to an item type that does not exist.
    esito = bollo != 0;
  } else {
    // The row may exist with another calculation type. It is set to 41 first because stage 2
    // selects its rows by that type and not by description.
    step.Execute("UPDATE paTipiVoce SET tvo_TipoCalcolo = 41 WHERE tvo_Descrizione = " + Quoted(kBolloUnico));
  }
  // 2.
  step.Execute("UPDATE paTipiVoce SET tvo_Raggruppabile = 0, tvo_ConNumero = 0, tvo_ConPercentuale = 0, "
               "tvo_Imponibile = 0, tvo_InSpeseGenerali = 0, tvo_CODTributo = '456T', tvo_QtyPercDefault = 0, "
               "tvo_ImportoDefault = 0, tvo_ImportoDefaultEuro = 0, tvo_Arrotondabile = 0, tvo_IDTipoMov = NULL, "
               "tvo_CreaMov = 0, tvo_ContoPartita = '', tvo_ContoControPartita = '' WHERE tvo_TipoCalcolo = 41");
  // The activity is assigned only while no row of type 41 has one, so a choice already made is
  // kept. A row inserted above starts with 0 and therefore qualifies. If the activity type was
  // looked up and not found, the value written is again 0.
  if (adempimentoTrovato)
    step.Execute("IF NOT EXISTS (SELECT * FROM paTipiVoce WHERE tvo_TipoCalcolo = 41 AND tvo_IDTipoAttivita <> 0) "
                 "UPDATE paTipiVoce SET tvo_IDTipoAttivita = " +
                 std::to_string(adempimento) + " WHERE tvo_TipoCalcolo = 41");
  // 3. The lists are read first: the links are written while we would read.
  // An item type that could not be written gets no link.
  if (bollo != 0) {
    // DISTINCT matters because several practice types can share one price list, and the joins
    // would then return it once for each of them. Each list is to be linked once.
    std::vector<int64_t> prontuari;
    ForEachRow(step,
               "SELECT DISTINCT trfProntuario.ipr_ID FROM trfProntuario "
               "INNER JOIN prTipiPratica ON prTipiPratica.tpr_IDProntuario = trfProntuario.ipr_ID "
               "INNER JOIN agProcTAttiv ON agProcTAttiv.pta_IDProcedura = prTipiPratica.tpr_IDProcedura "
               "INNER JOIN agTipiAttiv ON agTipiAttiv.tav_ID = agProcTAttiv.pta_IDTipoAttiv "
               "INNER JOIN agTipiAdemp ON agTipiAdemp.ata_ID = agTipiAttiv.tav_IDTipoAdempimento "
               "WHERE agTipiAdemp.ata_Descrizione = 'Adempimento Unico'",
               [&](const db::DbRecordset& rs) { prontuari.push_back(rs.Field("ipr_ID").AsLong()); });
    for (int64_t prontuario : prontuari) {
      // The result starts from 0 on each round, so a call that does not complete cannot pass off
      // the previous list's link as its own.
      int64_t voce = 0;
      step.Do([&] { voce = refdata::CollegaProntuarioTVoce(step.Session(), prontuario, bollo); });
      esito = voce != 0;
    }
  }
  // 4.
  struct Sistema {
    std::string_view description;
    // This is the number by which the release list's rates refer to the relief. The ID used in the
    // database is the one InsTipoAgevolazione gives back, and the two may differ.
    int64_t id;
    long tipoConv;
  };
  // Maps the release list's relief number to the database's ID. If relief 46 came back as 52, a
  // rate listed under 46 would be looked up and written with 52.
  std::map<int64_t, int64_t> agevolazioni;
  bool reliefMissing = false;
  for (const Sistema& a : {Sistema{"Sistema ipotecario", 46, -1}, Sistema{"Sistema tavolare", 47, -2},
                           Sistema{"Nessun sistema", 48, -3}}) {
    int64_t id = 0;
    step.Do([&] { id = refdata::InsTipoAgevolazione(ctx, *writer, a.description, 8, 255, a.tipoConv, 0, a.id); });
    agevolazioni[a.id] = id;
    if (id == 0) reliefMissing = true;
  }
  // 5.
  for (size_t r = 0; r < aliquote->Size(); ++r) {
    // A list number other than 46, 47 or 48 is not in the map, and operator[] then yields 0. Such
    // a rate is treated like one whose relief could not be written: it is skipped and the answer
    // turns false.
    const int64_t agevolazione = agevolazioni[aliquote->Int(r, "ali_IDTipoAgevolazione")];
    const int64_t bene = aliquote->Int(r, "ali_BeneImponibile");
    const int64_t atto = aliquote->Int(r, "ali_ConvImponibile");
    // A relief that could not be written gets no rate pointing at it.
    if (agevolazione == 0) {
      esito = false;
      continue;
    }
    const auto trovata = Trova3(step, "paAliquoteImposte", "ali_BeneImponibile", dbkit::Valore(bene),
                                "ali_ConvImponibile", dbkit::Valore(atto), "ali_IDTipoAgevolazione",
                                dbkit::Valore(agevolazione), "ali_ID", true);
    // Only a lookup that answered 0, meaning the rate is not there, goes on to the insert. An ID
    // such as 17 skips an existing rate, and an empty optional also differs from 0, so an
    // unanswered lookup cannot lead to a duplicate.
    if (trovata != std::optional<int64_t>(0)) continue;
    esito = WriteRow(step, *writer, "paAliquoteImposte", "ali_ID", 0,
                     {{"ali_ConvImponibile", I(atto)},
                      {"ali_BeneImponibile", I(bene)},
                      {"ali_TipoImposta", I(aliquote->Int(r, "ali_TipoImposta"))},
                      {"ali_IDTipoAgevolazione", I(agevolazione)},
                      {"ali_TipoCalcolo", I(aliquote->Int(r, "ali_TipoCalcolo"))},
                      {"ali_Coefficiente", db::Value::Float(aliquote->Number(r, "ali_Coefficiente"))},
                      {"ali_IDTipoConvenzione", I(0)},
                      {"ali_CodiceOggetto", T(aliquote->Text(r, "ali_CodiceOggetto"))},
                      {"ali_CodiceTributo", T(aliquote->Text(r, "ali_CodiceTributo"))},
                      {"ali_NegozioCodAtto", T(aliquote->Text(r, "ali_NegozioCodAtto"))}}) != 0;
  }
  // 6. A relief that is not there leaves the step not done, whatever the
  // last insert gave: the next run adds it and its rates.
  return esito && !reliefMissing;
}

bool AggiornaDB_RV_40_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP4", kNoLine);
  step.Execute("DELETE FROM ntrCalcValoreImmobile WHERE cvi_AnnoValidita = 2007");
  // The column holds a whole list of categories as one string, so this matches the row for exactly
  // that list and not a row for 'C/3' alone. It is removed before the widening below takes in the
  // same three categories, which would otherwise stand in two rows for 2006.
  step.Execute("DELETE FROM ntrCalcValoreImmobile WHERE cvi_AnnoValidita = 2006 AND cvi_CategoriaCatastale = "
               "'C/3,C/4,C/5'");
  step.Execute("UPDATE ntrCalcValoreImmobile SET cvi_baseCalcolo = 0 WHERE cvi_AnnoValidita = 2006 AND "
               "cvi_CategoriaCatastale = 't'");
  // The widened row is the dwellings' one, 'A/1,A/2,A/3,A/4': the new list
  // begins with its categories and takes in those of the deleted
  // 'C/3,C/4,C/5' row, and leaves out A/10 and C/1, which keep rows of
  // their own. Once widened the row no longer matches, so a rerun changes
  // nothing.
  step.Execute("UPDATE ntrCalcValoreImmobile SET cvi_CategoriaCatastale = "
               "'A/1,A/2,A/3,A/4,A/5,A/6,A/7,A/8,A/9,A/11,C/2,C/3,C/4,C/5,C/6,C/7' WHERE cvi_AnnoValidita = 2006 AND "
               "cvi_CategoriaCatastale = 'A/1,A/2,A/3,A/4'");
  // Configuration values are texts and use a decimal comma. SP7 later sets this same key to 0,33,
  // so the steps must run in order for the later figure to stay.
  step.Execute(ImpostaConfigurazione("PercCassaNN", "0,30"));
  step.Execute(ImpostaConfigurazione("Legge266", "70"));
  step.Execute(ImpostaConfigurazione("PARC_PERC_IVA", "21"));
  // 9 September 2003, written so that no server date format can misread it.
  step.Execute("UPDATE errTipoErrori SET err_DataValiditaSup = '20030909' WHERE err_ID = 61");
  return true;
}

bool AggiornaDB_RV_40_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP5", kNoLine);
  const release::List* tipi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_40_SP5.errTipoErrori");
  if (!tipi) return false;
  // One list serves both operations, told apart by its op column. The additions go first, so a
  // rewrite counts the catalogue with the new types already in it.
  for (size_t r : tipi->RowsWhere("op", "add")) AggiungiTipoErrore(step, *tipi, r);
  for (size_t r : tipi->RowsWhere("op", "rewrite")) RiscriviTipoErrore(step, *tipi, r);
  // The registration rate of deed 9 under the mortgage system.
  const auto aliquota = Trova2(step, "paAliquoteImposte", "ali_TipoImposta", 41, "ali_ConvImponibile", 9, "ali_ID", true);
  // The relief is found by the description that SP3 passes to InsTipoAgevolazione, so SP3 comes
  // first. Here a missing relief and an unanswered lookup may both become 0, because either one
  // rules out the insert.
  const int64_t ipotecario =
      Trova(step, "ntrTipiAgevolazione", "agv_Descrizione", "Sistema ipotecario", "agv_ID").value_or(0);
  // The rate lookup uses only tax type 41 and deed 9, not the relief, so an existing rate under
  // another relief also holds back the insert. The insert needs a lookup that answered "none"; an
  // empty optional is not enough.
  if (aliquota == std::optional<int64_t>(0) && ipotecario != 0) {
    if (auto writer = NewWriter(step))
      WriteRow(step, *writer, "paAliquoteImposte", "ali_ID", 0,
               {{"ali_ConvImponibile", I(9)},
                {"ali_BeneImponibile", I(12)},
                {"ali_TipoImposta", I(41)},
                {"ali_IDTipoAgevolazione", I(ipotecario)},
                {"ali_TipoCalcolo", I(2)},
                {"ali_Coefficiente", db::Value::Float(155)},
                {"ali_IDTipoConvenzione", I(0)}});
  }
  // This stays outside the condition so that it covers every rate of deed 9, both those already
  // present and the one just inserted, whose column list has no ali_NegozioCodAtto.
  step.Execute("UPDATE paAliquoteImposte SET ali_NegozioCodAtto = '6***' WHERE ali_ConvImponibile = 9");
  return true;
}

bool AggiornaDB_RV_40_SP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP6", kNoLine);
  const release::List* tipi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_40_SP6.errTipoErrori");
  if (!tipi) return false;
  // The usufruct table goes ahead of the step's other writes: if it is not updated, the step
  // answers false before touching check types, settings or categories.
  bool ok = false;
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2012); });
  if (!ok) return false;
  // Here the rewrites come before the additions, the reverse of SP5, so the count in
  // RiscriviTipoErrore does not yet see the types this step adds.
  for (size_t r : tipi->RowsWhere("op", "rewrite")) RiscriviTipoErrore(step, *tipi, r);
  step.Execute(NuovaConfigurazione("UsaClausolaPerGraffate", "True", 0, 4, 17));
  for (size_t r : tipi->RowsWhere("op", "add")) AggiungiTipoErrore(step, *tipi, r);
  // Cadastral categories of group F: urban, not land, as F/6 and F/7 later.
  const std::pair<std::string_view, std::string_view> categorie[] = {
      {"F/1", "Area urbana"},
      {"F/2", "Unità collabenti"},
      {"F/3", "Unità in corso di costruzione"},
      {"F/4", "Unità in corso di definizione"},
      {"F/5", "Lastrico solare"},
  };
  // Each code gets a batch of its own, and the same code forms both the guard's condition and the
  // inserted key, so the test and the row concern the same category.
  for (const auto& [code, description] : categorie)
    step.Execute(GuardedBatch("prCategoriaOggetti", "cog_Categoria = " + Quoted(code),
                              {"   INSERT INTO prCategoriaOggetti (cog_Categoria, cog_Natura, cog_Descrizione, "
                               "cog_Urbano, cog_Terreno) VALUES (" + Quoted(code) + ", '', " + Quoted(description) +
                               ", 1, 0)"}));
  // The appointment activity type goes to the suite's appointment component.
  int64_t appuntamento = 0;
  // A separate flag keeps the first row's ID even if that ID is 0; testing appuntamento alone
  // would let a later row replace it.
  bool letto = false;
  ForEachRow(step,
             "SELECT tav_ID FROM agTipiAttiv  WHERE  (UPPER(tav_Descrizione) )= 'APPUNTAMENTO' AND "
             "(tav_Classificazione = 0)",
             [&](const db::DbRecordset& rs) {
               if (!letto) appuntamento = rs.Field("tav_ID").AsLong();
               letto = true;
             });
  // With no matching row the ID is still 0 and the appointment component is not created. When it
  // is, the session is attached before the type is set, so that the component has a database to
  // work with.
  if (appuntamento > 0) {
    suite::AppointmentService appointments;
    step.Do([&] { appointments.AttachSession(step.Session()); });
    step.Do([&] { appointments.SetAppointmentType(appuntamento); });
  }
  return true;
}

bool AggiornaDB_RV_40_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP7", kNoLine);
  bool ok = false;
  step.Do([&] { ok = refdata::AggiornaTabFedra60inDbRV(ctx, "66", true, true); });
  // The list of cards is refreshed only after the code table has been reloaded, and the step
  // succeeds only if both did.
  if (ok) {
    bool cards = false;
    step.Do([&] { cards = refdata::AggiornaElencoSpecificheFedra(ctx); });
    ok = cards;
  }
  // Runs whatever the FEDRA result was. After a failed reload the step is made again and simply
  // writes the same value once more, in place of the 0,30 from SP4.
  step.Execute(ImpostaConfigurazione("PercCassaNN", "0,33"));
  return ok;
}

namespace {

// The practices with no name and no kind, joined to their practice type and
// act category.
constexpr std::string_view kSenzaNome =
    " FROM prPratiche INNER JOIN prTipiPratica ON prPratiche.pra_idtipoatto = prTipiPratica.tpr_ID "
    "INNER JOIN prCategorieAtto ON prTipiPratica.tpr_IDCategoriaAtto = prCategorieAtto.caa_ID "
    "WHERE prPratiche.pra_Nome IS NULL AND prPratiche.pra_Tipo IS NULL";

}  // namespace

bool AggiornaDB_RV_40_SP8(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP8", kNoLine);
  constexpr std::string_view kSource = "modMain->AggiornaDB_RV_40_SP8";
  // The fragment starts at FROM so that one condition serves both the count and the update, and
  // the logged number describes the rows being changed. The inner joins leave out practices
  // without a matching type or category.
  const std::string fuoriRepertorio = std::string(kSenzaNome) + " AND prPratiche.pra_DaRepertoriare = 0";
  int64_t count = 0;
  if (Conta(step, "SELECT COUNT(*) AS Tot" + fuoriRepertorio, count)) {
    step.Do([&] { LogModMain(kSource, "Numero fuori repertorio aggiornate = " + std::to_string(count)); });
    // The ID makes the names differ: practice 1250 becomes XXXFR1250. Once name and kind are
    // filled, the row no longer meets the IS NULL conditions, so a rerun leaves it alone.
    step.Execute("UPDATE prPratiche SET pra_Nome = 'XXXFR' + CAST(pra_ID AS varchar(20)), pra_Tipo = 'F' "
                 "WHERE pra_ID IN (SELECT prPratiche.pra_ID" +
                 fuoriRepertorio + ")");
  }
  const std::string vidimazioni =
      std::string(kSenzaNome) + " AND prPratiche.pra_DaRepertoriare = 1 AND prCategorieAtto.caa_Descrizione = "
                                "'vidimazioni'";
  count = 0;
  if (Conta(step, "SELECT COUNT(*) AS Tot" + vidimazioni, count)) {
    step.Do([&] { LogModMain(kSource, "Numero vidimazioni aggiornate = " + std::to_string(count)); });
    // Only the name is set here, for example XXXVD77 for practice 77, and the kind stays null. The
    // name alone takes the row out of the selection on a rerun. The two groups cannot overlap,
    // since one requires pra_DaRepertoriare 0 and the other 1.
    step.Execute("UPDATE prPratiche SET pra_Nome = 'XXXVD' + CAST(pra_ID AS varchar(20)) "
                 "WHERE pra_ID IN (SELECT prPratiche.pra_ID" +
                 vidimazioni + ")");
  }
  // Tells SP9, when it runs in the same process, that the names were given by this version of the
  // selection and need no correction.
  NomiPraticheAssegnati() = true;
  return true;
}

bool AggiornaDB_RV_40_SP9(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP9", kNoLine);
  constexpr std::string_view kSource = "modMain->AggiornaDB_RV_40_SP9";
  // Entered when SP8 has not run in this process, so the XXXVD names may date from an earlier run.
  // Names on practices of another category go back to NULL. The patterns are in lower case while
  // SP8 writes capitals, so the match relies on a collation that ignores case.
  if (!NomiPraticheAssegnati()) {
    const std::string altraCategoria =
        " FROM prPratiche INNER JOIN prTipiPratica ON prPratiche.pra_idtipoatto = prTipiPratica.tpr_ID "
        "INNER JOIN prCategorieAtto ON prTipiPratica.tpr_IDCategoriaAtto = prCategorieAtto.caa_ID "
        "WHERE prPratiche.pra_Nome LIKE 'xxxvd%' AND prCategorieAtto.caa_Descrizione <> 'vidimazioni'";
    int64_t count = 0;
    if (Conta(step, "SELECT COUNT(*) AS Tot" + altraCategoria, count)) {
      step.Do([&] { LogModMain(kSource, "Numero nomi pratiche corretti = " + std::to_string(count)); });
      step.Execute("UPDATE prPratiche SET pra_Nome = NULL WHERE pra_ID IN (SELECT prPratiche.pra_ID" + altraCategoria +
                   ")");
    }
    // Practices with a NULL act type need a query of their own: the inner join in the previous one
    // drops them, so it could not have cleared their names.
    const std::string senzaTipo =
        " FROM prPratiche WHERE pra_Nome LIKE 'xxxvd%' AND (pra_idtipoatto IS NULL OR pra_idtipoatto = 0)";
    count = 0;
    if (Conta(step, "SELECT COUNT(*) AS Tot" + senzaTipo, count)) {
      step.Do([&] {
        LogModMain(kSource, "Numero nomi pratiche corretti senza id tipo atto = " + std::to_string(count));
      });
      step.Execute("UPDATE prPratiche SET pra_Nome = NULL WHERE pra_ID IN (SELECT pra_ID" + senzaTipo + ")");
    }
  }
  // The two settings are outside the test on the flag, so they are handled whether or not any
  // names needed correcting.
  step.Execute(NuovaConfigurazione("INTERROGAZIONI_DISPONIBILI", "150"));
  step.Execute(NuovaConfigurazione("DOWNLOAD_DISPONIBILI", "15"));
  return true;
}

bool AggiornaDB_RV_40_SP9b(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_40_SP9b", kNoLine);
  // The keywords replace the whole of fed_DaEVA instead of being appended, so a rerun gives the
  // same text. The table conditions are needed as well as the code, to keep the change to the ORG
  // entries of table CAM flagged for Fedra65.
  auto keywords = [](std::string_view code, std::string_view words) {
    return "UPDATE TabFedra60 SET fed_DaEVA = " + Quoted(words) + " WHERE fed_Codice = " + Quoted(code) +
           " AND fed_Tabella = 'CAM' AND fed_SupTabella = 'ORG' AND fed_Fedra65 = 1";
  };
  if (!step.Execute(keywords("AMM", "amministrator/consiglier,amministraz"))) return false;
  return step.Execute(keywords("CON", "consiglier/membr,consigli,amministraz"));
}

// ---- Suite Ornavia 4.1 ----

bool AggiornaDB_RV_41(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41", kNoLine);
  // 1. A script that cannot be read is a failed stage, not an empty batch.
  const std::string path = ProgramFolder(ctx) + "\\Suite Ornavia 4.1\\ARIndicatoriAnomalia.sql";
  std::string script;
  // The path is joined with backslashes, which Linux would take as ordinary characters of a file
  // name, so it goes through NativePath before the script is read.
  step.Do([&] { script = dbkit::DammiTestoSQL(sys::NativePath(path), ctx.console); });
  bool ok = !script.empty() && step.Execute(script);
  // 2.
  auto typology = [&] {
    // A lambda because the same typology is written at two points of the chain: before the access
    // settings and again after the directories are trimmed.
    bool done = false;
    step.Do([&] { done = refdata::ScriviIn_gdoTypologies(step.Session(), 12, "Antiriciclaggio"); });
    return done;
  };
  // From here each part runs only while ok holds, so the first failure skips the rest of the chain
  // and becomes the step's answer.
  if (ok) ok = typology();
  if (ok) {
    bool done = false;
    step.Do([&] { done = refdata::ImpostaAccesso_Antiriciclaggio(ctx); });
    ok = done;
  }
  if (ok) ok = step.Execute("UPDATE prTipiPratica SET tpr_Directory=RTRIM(tpr_Directory)");
  if (ok) ok = typology();
  // 3. Only whether the coupons can be read.
  if (ok) ok = ForEachRow(step, "SELECT * FROM gmeCoupons", [](const db::DbRecordset&) {});
  // 4.
  step.Execute("DELETE FROM ntrConfigurazioni WHERE cfg_CodConfig LIKE '%dbguid%' AND cfg_Valore LIKE '%}'");
  // The deletion just above is outside the chain: it runs even after a failed part, and its own
  // outcome does not change the answer.
  return ok;
}

bool AggiornaDB_RV_41_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP1", kNoLine);
  bool ok = false;
  step.Do([&] { ok = refdata::ScriviIn_gdoTypologies(step.Session(), 13, "Documenti via PEC"); });
  return ok;
}

bool AggiornaDB_RV_41_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP2", kNoLine);
  // If the question gets no answer, the value stays false and the step takes the path of the old
  // tariff, which only adds missing settings and overwrites none.
  bool nuovo = false;
  step.Do([&] { nuovo = refdata::IsNuovoTariffario(ctx); });
  if (nuovo) {
    step.Execute("UPDATE ntrConfigurazioni SET cfg_Valore = '0' WHERE cfg_CodConfig = 'QuantoOgniTotFogliEuro'");
    step.Execute("UPDATE ntrConfigurazioni SET cfg_Valore = '1' WHERE cfg_CodConfig = 'ArrotondamentoOnorario'");
    return true;
  }
  // The insert needs a definite "no rows"; an empty optional differs from false and writes
  // nothing. The LIKE pattern has no wildcard, so it selects this one key.
  if (HaRighe(step, "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE 'QuantoOgniTotFogliEuro'") ==
      std::optional<bool>(false))
    step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                 "cfg_Valore) VALUES (0, 2, 7, 'QuantoOgniTotFogliEuro', '5')");
  // The IDs are collected first, so the checks and inserts of the second loop do not run while
  // this recordset is still being read.
  std::vector<int64_t> notai;
  ForEachRow(step, "SELECT not_ID FROM opNotai", [&](const db::DbRecordset& rs) {
    notai.push_back(rs.Field("not_ID").AsLong());
  });
  for (int64_t id : notai) {
    const std::string n = sys::SqlNumber(static_cast<double>(id));
    // Rounding is kept per notary, with the notary's ID in cfg_IDRiferimento, unlike the sheet
    // setting above, which uses 0. Notary 3 without a row gets one with reference 3 and value 2,
    // while an existing row keeps its value.
    if (HaRighe(step, "SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ArrotondamentoOnorario' AND "
                      "cfg_IDRiferimento = " + n) == std::optional<bool>(false))
      step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                   "cfg_Valore) VALUES (" + n + ", 2, 0, 'ArrotondamentoOnorario', '2')");
  }
  return true;
}

bool AggiornaDB_RV_41_SP2a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP2a", kNoLine);
  bool nuovo = false;
  step.Do([&] { nuovo = refdata::IsNuovoTariffario(ctx); });
  // Under the old tariff there is nothing to change and the step still counts as done.
  if (nuovo)
    step.Execute("UPDATE trfTabOnoVeicolo SET tov_OnorarioEuro = 23 WHERE tov_Descrizione = 'Procura o Mandato' AND "
                 "tov_IDVoceProntuario = -1");
  return true;
}

bool AggiornaDB_RV_41_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP3", kNoLine);
  // The pieces must go to the server as one batch, because a Transact-SQL variable exists only
  // within its batch and the INSERT uses the @id filled by NewID. The guard on 25 and 3 keeps a
  // rerun from adding a second row, and the doubled apostrophe stands for a single one in the
  // stored text.
  return step.Execute(Batch({"IF NOT EXISTS (SELECT * FROM repCalcOno WHERE con_IDConvenzioneBase=25 AND "
                             "con_IDTariffario=3)",
                             "BEGIN", "DECLARE @id int EXEC @id = NewID 'repCalcOno'",
                             "INSERT INTO repCalcOno (con_ID, con_IDConvenzioneBase, con_IDTariffario, "
                             "con_DescrCondizione) VALUES (@id, 25, 3, 'Da selez. (Atto d''obbligo)')",
                             "END"}));
}

bool AggiornaDB_RV_41_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP4", kNoLine);
  if (!step.Execute("UPDATE prTipiConvenzione SET tcv_IDTipoNegozioCodStat = 5, tcv_ModoCalcoloCodStat = 0 "
                    "WHERE tcv_ID IN (4, 46, 87)"))
    return false;
  // Moves the link of convention type 87 from deal type 4 to 5, in line with the update before it.
  // After that no row matches 4, so a rerun changes nothing here.
  if (!step.Execute("UPDATE prTipiNegozioConvenzione SET tnc_IDTipoNegozio = 5 WHERE tnc_IDTipoConvenzione = 87 AND "
                    "tnc_IDTipoNegozio = 4"))
    return false;
  return step.Execute(
      "UPDATE repCalcCodiciStat SET rcs_CodiceStat = 84, rcs_IDTipoNegozio = 0 WHERE rcs_IDConvenzioneBase = 50");
}

bool AggiornaDB_RV_41_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP5", kNoLine);
  // All these keys end in 2, so they are separate from PercCassaNN, which keeps the value set by
  // SP7 of 4.0. The values are texts, the date and the decimal commas included.
  const std::pair<std::string_view, std::string_view> settings[] = {
      {"PercCassaNN2", "0,42"},         {"PercCassaNNRidotto2", "0,22"},  {"PercConsiglioNN2", "0,04"},
      {"DataValidita2", "01/01/2014"}, {"ScaglioneRiduzione2", "37000"}, {"DirittoIscrizioneEstrattoEuro2", "2"}};
  for (const auto& [key, value] : settings) step.Execute(ImpostaConfigurazione(key, value));
  return true;
}

bool AggiornaDB_RV_41_SP5a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP5a", kNoLine);
  step.Do([&] { refdata::AggiornaAliquoteImposte(step.Session()); });
  return true;
}

bool AggiornaDB_RV_41_SP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP6", kNoLine);
  // The FEDRA reload's answer is the step's: a reload that did not complete
  // leaves the rung unwritten, for the next run to make again.
  bool fedra = false;
  step.Do([&] { fedra = refdata::AggiornaTabellaTabFedra60(ctx); });
  // The derived fee items are added even when the reload above did not succeed, and they will be
  // requested again on the next run. Their outcome has no part in the answer.
  step.Do([&] { refdata::AggiungiVociDerivateOnorario(ctx); });
  return fedra;
}

bool AggiornaDB_RV_41_SP6a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP6a", kNoLine);
  // Here the refresh does not decide the answer, whereas in SP7 of 4.0 the same call must succeed
  // for the step to count as done.
  step.Do([&] { refdata::AggiornaElencoSpecificheFedra(ctx); });
  return true;
}

bool AggiornaDB_RV_41_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_41_SP7", kNoLine);
  step.Do([&] { refdata::AggiornaDateAttivitaEstremi(step.Session()); });
  return true;
}

bool AggiornaDB_RV_41_SP8(StepContext& ctx) {
  // This step has no change of its own to make, so its answer is simply what Done gives.
  Step step(ctx, "AggiornaDB_RV_41_SP8", kEntrata);
  return step.Done();
}

}  // namespace steps
