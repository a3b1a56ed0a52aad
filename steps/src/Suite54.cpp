// Suite Ornavia 5.4: electronic-invoice settings, registration dates,
// practice states, object and statistic categories, the tax minimums kept in
// MUConf, reliefs, heir types, FEDRA codes, note species and identity
// documents.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "refdata/Aliquote.h"
#include "refdata/Fedra.h"
#include "refdata/TipiErede.h"
#include "steps/Frame.h"
#include "steps/ReleaseList.h"
#include "steps/Steps.h"
#include "steps/XmlElements.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace steps {

namespace {

// An attribute's text as a whole number; none when it is not one.
std::optional<int64_t> WholeNumberOf(const std::string& text) {
  size_t used = 0;
  long long v = 0;
  try {
    // stoll skips leading blanks by itself and puts into used how many characters it read. "42 "
    // reads 2 and the blank after it is passed over below, so 42 is accepted; "42a" stops at 2 of
    // 3 and is refused. Text without a number and a number too big for long long both throw.
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  while (used < text.size() && (text[used] == ' ' || text[used] == '\t')) ++used;
  if (used == 0 || used != text.size()) return std::nullopt;
  return v;
}

// CLng of an attribute's text: a whole number or error 13.
int64_t WholeNumber(const std::string& text) {
  const auto v = WholeNumberOf(text);
  if (!v) sys::Raise(13, "Type mismatch");
  return *v;
}

}  // namespace

// Registers the electronic invoices listed in an XML file: the whole file is read and parsed
// first, then an element that names a known bill and a file name not yet registered leads to a row
// of FattureElettroniche. It answers nothing; errors stay in the step's Do blocks.
// AggiornaDB_RV_54 and AggiornaDB_RV_54_SP1 call it with different folders, and a file name
// registered by one call is not added again by the other.
void ImportaFattureElettroniche(Step& step, const std::string& suitePath) {
  const std::string path = sys::NativePath(suitePath);
  // A missing file is a normal case and leaves without an error.
  if (!sys::LogService::FileExists(path)) return;
  std::vector<XmlElement> elements;
  bool loaded = step.Do([&] {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string text = bytes.str();
    // Plain ASCII passes as UTF-8 and is left alone. A file in Windows-1252 writes "à" as the
    // single byte E0, which before an ordinary letter is no valid UTF-8, so the text is converted.
    if (!dbkit::IsValidUtf8(text)) text = dbkit::Windows1252ToUtf8(text);
    std::string error;
    if (!in || !ReadChildElements(text, elements, error))
      sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set (" + path +
                                                 (error.empty() ? "" : ": " + error) + ")");
  });
  if (!loaded) return;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return;
  for (const auto& e : elements) {
    // The bill and the file are named by their attributes, wherever they
    // stand in the element; an element without either is skipped.
    const std::string* bill = nullptr;
    const std::string* file = nullptr;
    // The first attribute of each name wins. The pointers refer to the values inside elements,
    // which is not changed while the loop runs.
    for (const auto& [name, value] : e.attributes) {
      if (name == "pal_IDParcella" && !bill) bill = &value;
      if (name == "pal_NomeFile" && !file) file = &value;
    }
    if (!bill || !file) continue;
    // A bill that is no whole number names no bill; a bill or a file that
    // could not be looked up is not registered.
    const auto idParcella = WholeNumberOf(*bill);
    if (!idParcella) continue;
    if (Trova(step, "paParcelle", "par_ID", static_cast<long long>(*idParcella), "par_ID", true).value_or(0) == 0)
      continue;
    // Only a definite 0 goes on: an id means the file is registered, and no value means the lookup
    // failed. As a row is written before the next element is tested, a file name listed twice in
    // the XML goes in once.
    if (Trova(step, "FattureElettroniche", "fae_NomeFile", *file, "fae_ID") != std::optional<int64_t>(0)) continue;
    // One writer serves the whole loop, so each row has to start again from Reset, table and key;
    // key 0 stands for a new row.
    step.Do([&] {
      writer->Reset();
      writer->Table("FattureElettroniche");
      writer->KeyColumn("fae_ID", 0);
    });
    for (const auto& [name, value] : e.attributes) {
      step.Do([&] {
        if (name == "pal_IDParcella")
          writer->AddField("fae_IDParcella", false, db::Value::Integer(WholeNumber(value)));
        else if (name == "pal_NomeFile")
          writer->AddField("fae_NomeFile", false, db::Value::Text(value));
        else if (name == "pal_Progressivo")
          writer->AddField("fae_Progressivo", false, db::Value::Text(value));
      });
    }
    step.Do([&] {
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
  }
}

bool AggiornaDB_RV_54(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54");
  const std::string pathMain = ctx.paths ? ctx.paths->PathMain : std::string();
  ImportaFattureElettroniche(step, pathMain + "\\Parcelle XML\\FattureElettroniche.xml");
  // The isnull test takes NULL and the empty text together and leaves a code already chosen as it
  // is.
  step.Execute("UPDATE opRiferimenti SET rif_TipoCassa ='TC05' WHERE isnull(rif_TipoCassa,'') =''");
  step.Execute("UPDATE opRiferimenti SET rif_Regime ='RF01' WHERE isnull(rif_Regime,'') =''");
  return step.Done();
}

bool AggiornaDB_RV_54_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP1");
  // The SaaS folder is imported only in a farm; elsewhere the rung goes straight to Done.
  if (sys::LogService::Instance().IsFarm()) {
    step.Progress("sono in Farm");
    const std::string saas = ctx.paths ? ctx.paths->PathMainSaaS : std::string();
    ImportaFattureElettroniche(step, saas + "\\Parcelle XML\\FattureElettroniche.xml");
  }
  return step.Done(" - fine");
}

bool AggiornaDB_RV_54_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP2");
  struct Setting {
    const char* key;
    const char* value;  // as it stands in the VALUES list
  };
  // The value is pasted into the statement as it stands, so text brings its own quotes: for
  // reference 7 the first setting ends in 'FECausaleRA', 'A' and the second in 'FETotale', 0.
  const Setting settings[] = {{"FECausaleRA", "'A'"}, {"FETotale", "0"}, {"FEEsigibilita", "1"}};
  std::vector<long> references;
  ForEachRow(step, "SELECT rif_ID FROM opRiferimenti", [&](const db::DbRecordset& rs) {
    references.push_back(static_cast<long>(rs.Field("rif_ID").AsLong()));
  });
  // Each pair of reference and setting is tested by itself, so a run that broke off half way is
  // completed by the next one: 10 references ask for up to 30 inserts.
  for (long id : references) {
    const std::string idText = sys::SqlNumber(static_cast<double>(id));
    for (const auto& s : settings) {
      // A test that could not be read adds nothing, so that no reference
      // gets a second copy of a setting.
      if (HaRighe(step, "SELECT * From ntrConfigurazioni WHERE cfg_codconfig LIKE '" + std::string(s.key) +
                            "' AND cfg_IDRiferimento = " + idText) == std::optional<bool>(false))
        step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                     "cfg_Valore) VALUES (" + idText + ", 0, 0, '" + s.key + "', " + s.value + ")");
    }
  }
  return step.Done(" - fine");
}

bool AggiornaDB_RV_54_SP7(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP7");
  struct Category {
    const char* code;
    const char* nature;
    const char* description;
  };
  // The guard looks at the code with the slash, F/6; the nature without it, F6, is only stored.
  // Each category has its own batch, so one already there does not keep the other out.
  for (const Category& c : {Category{"F/6", "F6", "Fabbricato in attesa di dichiarazione"},
                            Category{"F/7", "F7", "Infrastrutture di reti pubbliche di comunicazione"}})
    step.Execute(GuardedBatch("prCategoriaOggetti", "cog_Categoria = " + Quoted(c.code),
                              {"   INSERT INTO prCategoriaOggetti (cog_Categoria, cog_Natura, cog_Descrizione, "
                               "cog_Urbano, cog_Terreno) VALUES (" + Quoted(c.code) + ", " + Quoted(c.nature) + ", " +
                               Quoted(c.description) + ", 1, 0)"}));
  return step.Done();
}

bool AggiornaDB_RV_54_SP12(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP12");
  step.Execute(GuardedBatch("Classificazioni", "cla_COD = 'GIUDICE'",
                            {"   INSERT INTO Classificazioni (cla_COD, cla_Descrizione) VALUES ('GIUDICE', "
                             "'Giudice delle esecuzioni')"}));
  // The id is fixed at 17 and is what the guard tests: a row holding 17 keeps this one out,
  // whatever its description.
  step.Execute(GuardedBatch("repTabCategorieCodiciStat", "tcs_ID = 17",
                            {"   INSERT INTO repTabCategorieCodiciStat (tcs_ID, tcs_Descrizione) VALUES (17, "
                             "'ADG Personalizzati')"}));
  return step.Done();
}

bool AggiornaDB_RV_54_SP14(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP14");
  // Fetched before the first change, so that without the list of rates the tables are left as they
  // were.
  const release::List* aliquote = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_54_SP14");
  if (!aliquote) return false;
  step.Execute("UPDATE Diritti SET dir_Descrizione = 'Diritto dell''enfiteuta' WHERE dir_Abbreviato = 'ENF'");
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;
  // The id and the description stand here and again inside the insert, and the two must agree: the
  // description is what the lookup tests and the id is what picks the rates from the list.
  struct Agevolazione {
    long id;
    const char* description;
    const char* insert;
  };
  const Agevolazione agevolazioni[] = {
      {50, "Decr. Sostegni-bis(DL 73/2021)",
       "INSERT INTO ntrTipiAgevolazione (agv_ID,agv_Descrizione,agv_IDBaseImponibile,agv_PercentualeOnorario,"
       "agv_LetteraMod69,agv_CodiceEVA,agv_Ambito,agv_TipoOggSogg,agv_TipoConv,agv_Unico) "
       "VALUES (50,'Decr. Sostegni-bis(DL 73/2021)',0,0,'X',NULL,4,2,25,99)"},
      {51, "Decreto Sostegni-bis-Sogg Iva",
       "INSERT INTO ntrTipiAgevolazione (agv_ID,agv_Descrizione,agv_IDBaseImponibile,agv_PercentualeOnorario,"
       "agv_LetteraMod69,agv_CodiceEVA,agv_Ambito,agv_TipoOggSogg,agv_TipoConv,agv_Unico) "
       "VALUES (51,'Decreto Sostegni-bis-Sogg Iva',0,0,'X',NULL,4,2,17,99)"},
  };
  for (const Agevolazione& a : agevolazioni) {
    // AggiornaDB_RV_54_SP14a renames reliefs 50 and 51. Once that has run, this lookup no longer
    // finds them by these descriptions, and it is the answer of the insert below that decides
    // whether the rates are added.
    if (Trova(step, "ntrTipiAgevolazione", "agv_Descrizione", a.description, "agv_ID") != std::optional<int64_t>(0))
      continue;
    // The rates follow only a relief that went in: a refused insert (its key
    // taken by another relief) would otherwise add them again at every run.
    if (!step.Execute(a.insert)) continue;
    // The list is not split by relief, so each pass takes only its own rows: for relief 50 those
    // marked 51 are skipped.
    for (size_t r = 0; r < aliquote->Size(); ++r) {
      if (aliquote->Int(r, "ali_IDTipoAgevolazione") != a.id) continue;
      // Agreement type 0 and no object code, as every rate the suite writes.
      WriteRow(step, *writer, "paAliquoteImposte", "ali_ID", 0,
               {{"ali_ConvImponibile", db::Value::Integer(aliquote->Int(r, "ali_ConvImponibile"))},
                {"ali_BeneImponibile", db::Value::Integer(aliquote->Int(r, "ali_BeneImponibile"))},
                {"ali_TipoImposta", db::Value::Integer(aliquote->Int(r, "ali_TipoImposta"))},
                {"ali_IDTipoAgevolazione", db::Value::Integer(a.id)},
                {"ali_TipoCalcolo", db::Value::Integer(aliquote->Int(r, "ali_TipoCalcolo"))},
                {"ali_Coefficiente", db::Value::Float(aliquote->Number(r, "ali_Coefficiente"))},
                {"ali_IDTipoConvenzione", db::Value::Integer(0)},
                {"ali_CodiceOggetto", db::Value::Text("")},
                {"ali_CodiceTributo", db::Value::Text(aliquote->Text(r, "ali_CodiceTributo"))},
                {"ali_NegozioCodAtto", db::Value::Text(aliquote->Text(r, "ali_NegozioCodAtto"))}});
    }
  }
  writer.reset();
  // The step answers what the FEDRA loader answers.
  bool fedra = false;
  step.Do([&] { fedra = refdata::AggiornaTabellaFedra695_27042021(ctx); });
  // The reliefs have been dealt with by now. A rerun after a failure here finds those that went in
  // by their description and so does not add their rates twice.
  if (!fedra) return false;
  return step.Done();
}

bool AggiornaDB_RV_54_SP14a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP14a");
  // Addressed by id, because the description is the very thing that changes.
  step.Execute("UPDATE ntrTipiAgevolazione SET agv_Descrizione = 'Sostegni Bis DL n 73 2021' WHERE agv_ID = 50");
  step.Execute("UPDATE ntrTipiAgevolazione SET agv_Descrizione = 'Sostegni Bis DL n 73 2021 IVA' WHERE agv_ID = 51");
  return step.Done();
}

bool AggiornaDB_RV_54_SP17(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP17");
  // Both ends are included: codes 27 and 35 become type 9, while 26 and 36 keep theirs.
  step.Execute("UPDATE cisTipiEredi SET ter_TipoErede = 9 WHERE ter_CodiceTelematico >= 27 AND ter_CodiceTelematico <= 35");
  return step.Done();
}

bool AggiornaDB_RV_54_SP18(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP18");
  if (!AddFedraCodes(step, {{"CAM", "ORG", "ALR", "AUSILIARIO NOMINATO AI SENSI ART.18 DL 118/2021", true},
                            {"DOC", "", "B00", "BILANCIO PDF/A O ESEF DI TIPO INLINEXBRL (ZIP o XHTML)", true}}))
    return false;
  return step.Done(kNoLine);
}

bool AggiornaDB_RV_54_SP19(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP19");
  // The number is the link between the two tables: it is stored as tbs_IDSpecie of the species and
  // as tbd_IDSpecie of its act, while the row keys are looked up. The codes are listed one by one
  // because they do not follow the numbers: 21 goes with 620, but 24 with 624.
  struct Species {
    int number;
    const char* species;
    const char* code;
    const char* act;
  };
  const Species rows[] = {
      {21, "Ipoteca della riscossione in rinnovazione", "620", "Ipoteca della riscossione in rinnovazione"},
      {22, "Avviso di accertamento esec. (ART.29 D.L.78/2010)", "621",
       "Avviso di accertamento esecutivo (ART. 29 D.L. 78/2010)"},
      {23, "Avviso di addebito esecutivo (ART.30 D.L.78/2010)", "622", "Avviso di addebito esecutivo (ART. 30 D.L. 78/2010)"},
      {24, "Ruolo (ART. 77 D.P.R. N. 602/1973)", "624", "Ruolo (ART. 77 D.P.R. N. 602/1973)"},
  };
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;
  for (const auto& r : rows) {
    const auto found = Trova(step, "notaTabSpecie", "tbs_Descrizione", r.species, "tbs_ID");
    if (!found) continue;
    // With 0 in found a row is added; with an id that same row is written again. A failed lookup
    // was skipped above, since taking it as 0 could add a second copy.
    WriteRow(step, *writer, "notaTabSpecie", "tbs_ID", *found,
             {{"tbs_TipoOfNota", db::Value::Text("I")},
              {"tbs_IDSpecie", db::Value::Integer(r.number)},
              {"tbs_Descrizione", db::Value::Text(r.species)}});
  }
  bool last = false;
  for (const auto& r : rows) {
    // Species and description together make the match, so an act of the same name under another
    // species is left alone.
    const auto found = Trova2(step, "notaTabDescrizioneAtti", "tbd_Descrizione", r.act, "tbd_IDSpecie", r.number, "tbd_ID",
                              true);
    if (!found) {
      last = false;
      continue;
    }
    // Each row overwrites last, so the answer of the function is the outcome of the final row of
    // the table, species 24.
    last = WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", *found,
                    {{"tbd_IDTipoConvenzione", db::Value::Integer(0)},
                     {"tbd_IDSpecie", db::Value::Integer(r.number)},
                     {"tbd_Descrizione", db::Value::Text(r.act)},
                     {"tbd_Codice", db::Value::Text(r.code)}}) != 0;
  }
  writer.reset();
  step.Done();
  return last;
}

bool AggiornaDB_RV_54_SP201(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP201");
  for (const char* document : {"Patente nautica", "Libretto pensione", "Patentino termico"}) {
    bool exists = true;
    // The counter of failed lookups is taken before the test and compared after it: 3 before and 4
    // after means the query did not run, and the answer false is not believed.
    const long failed = dbkit::FailedLookups();
    if (!step.Do([&] { exists = dbkit::EsisteRecordConNull(step.Session(), "Documenti", "doc_Descrizione", document); }))
      continue;
    // A test whose query could not run answers false without an error.
    if (dbkit::FailedLookups() != failed) continue;
    if (!exists) step.Execute("INSERT INTO Documenti (doc_Descrizione) VALUES (" + Quoted(document) + ")");
  }
  return step.Done();
}

bool AggiornaDB_RV_54_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP4");
  step.Do([&] { refdata::AggiornaTabellaFedra683(ctx); });
  return step.Done();
}

bool AggiornaDB_RV_54_SP5(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP5");
  // Fills only the gaps: a registration date already present is kept.
  step.Execute("UPDATE paParcelle SET par_DataRegistrazione = par_Data WHERE par_DataRegistrazione IS NULL");
  step.Do([&] { refdata::AggiornaTabellaFedra694(ctx); });
  return step.Done();
}

const std::vector<std::string_view>& StatiContattoRavud() {
  static const std::vector<std::string_view> states = {"Richiesta ingaggio", "In lavorazione", "Plico inviato"};
  return states;
}

bool AggiornaDB_RV_54_SP6(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP6");
  step.Do([&] { refdata::AggiornaTabellaFedra694_04(ctx); });
  step.Progress("tabella prStatiPratica -INIZIO");
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (writer) {
    // The test is on the description alone, without the typology, unlike Batch_prStatiPratica,
    // which compares both. An id or a failed lookup leaves the state out. These states get
    // tsp_Contesto 2 where that batch writes 1.
    for (auto state : StatiContattoRavud()) {
      // Action, colour and order 0, as the states of the contact typology.
      if (Trova(step, "prStatiPratica", "tsp_Descrizione", std::string(state), "tsp_ID") == std::optional<int64_t>(0))
        WriteRow(step, *writer, "prStatiPratica", "tsp_ID", 0,
                 {{"tsp_Descrizione", db::Value::Text(std::string(state))},
                  {"tsp_Azione", db::Value::Integer(0)},
                  {"tsp_Colore", db::Value::Integer(0)},
                  {"tsp_Ordine", db::Value::Integer(0)},
                  {"tsp_TempoMinimo", db::Value::Integer(1)},
                  {"tsp_TempoMedio", db::Value::Integer(3)},
                  {"tsp_TempoMassimo", db::Value::Integer(5)},
                  {"tsp_Contesto", db::Value::Integer(2)},
                  {"tsp_TipologiaStato", db::Value::Text("contattoRavud")}});
    }
  }
  step.Progress("tabella prStatiPratica -FINE");
  return step.Done();
}

namespace {

// The second session, on PathDati\MUConf.mdb, that the MUConf loaders work on.
std::unique_ptr<db::DbSession> SessioneMUConf(Step& step) {
  const std::string pathDati = step.Context().paths ? step.Context().paths->PathDati : std::string();
  // The pointer is never null, so the callers use it without a test; whether the opening worked is
  // not told to them here.
  auto session = std::make_unique<db::DbSession>();
  // Set before the opening, so that an error in Open can already reach the reporter.
  session->SetErrorReporter(sys::ReportDataAccessError);
  // The folder comes from the settings: the connection string quotes it, so
  // any folder name stays one value.
  step.Do([&] {
    const std::string path = sys::NativePath(pathDati + "\\MUConf.mdb");
    session->Connection().SetConnectionString(accessfile::JetConnectionString(path));
    session->Connection().Open("", "", "", -1);
  });
  return session;
}

}  // namespace

bool AggiornaDB_RV_54_SP10(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP10");
  bool muConf = false, fedra = false;
  {
    // The inner block ends the MUConf session before the FEDRA loader runs on the step's own
    // context. That loader is tried even if the MUConf half failed.
    auto session = SessioneMUConf(step);
    step.Do([&] { muConf = refdata::AggiornaTabellaMUCONF_54SP10_MinimoImposta(*session); });
  }
  step.Do([&] { fedra = refdata::AggiornaTabellaFedra695(ctx); });
  // Done only when both halves are: a rung written after one of them failed
  // would never make that half again.
  if (!muConf || !fedra) return false;
  return step.Done();
}

bool AggiornaDB_RV_54_SP10a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP10a");
  bool ok = false;
  {
    auto session = SessioneMUConf(step);
    step.Do([&] { ok = refdata::AggiornaTabellaMUCONF_54SP10a(*session); });
  }
  if (!ok) return false;
  return step.Done();
}

bool AggiornaDB_RV_54_SP16(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP16");
  step.Do([&] { refdata::AggiornaTabellaFedra696(ctx); });
  return step.Done();
}

bool AggiornaDB_RV_54_SP21(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP21");
  step.Do([&] { refdata::AggiornaTabellaFedra697_02(ctx); });
  return step.Done();
}

bool AggiornaDB_RV_54_SP22(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP22");
  step.Do([&] { refdata::AggiornaTabellaFedra698(ctx); });
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  // Without a writer only the heir type is left out; the FEDRA loader has been called already.
  if (writer)
    step.Do([&] {
      refdata::AddTipoEredeTelematico(*writer, "Coniuge di nipote (figli di fratello o sorella)", 8, 115);
    });
  return step.Done();
}

// Like AggiornaDB_RV_54_SP16 and AggiornaDB_RV_54_SP21, made of one loader call: what the loader
// raises stops at Do, and the answer comes from Done alone.
bool AggiornaDB_RV_54_SP23(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_54_SP23");
  step.Do([&] { refdata::AggiornaTabellaFedra7_01(ctx); });
  return step.Done();
}

}  // namespace steps
