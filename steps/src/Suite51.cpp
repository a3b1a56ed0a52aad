// Suite Ornavia 5.1: the deposit of the final report in the mortgage
// procedures, the telematic land-registry application, the management-control
// reports, the register of operations, the ZUVUD schedules, the EI
// distribution plans and statistics, the auction relief; the fees of judicial
// sales under DM 227/15, the areas of the statistic codes, the sending dates
// of the Single Fulfilment records, taxi licences and benefit companies in
// FEDRA, the folder of the notaries' certificates, and the 2013 rates of
// relief 23.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Aliquote.h"
#include "refdata/RegistroOperazioni.h"
#include "refdata/VenditeGiudiziarie.h"
#include "refdata/Zuvud.h"
#include "steps/Frame.h"
#include "steps/ReleaseList.h"
#include "steps/Steps.h"
#include "system/LogService.h"
#include "system/Process.h"
#include "system/Text.h"

namespace steps {

namespace {

// An activity type of the 5.1 agenda: what the release gives, every other
// column 0 or empty.
std::vector<Column> TipoAttivita51(std::string_view description, int adempimento, std::string_view categoria,
                                   int classificazione) {
  return {{"tav_Descrizione", Txt(description)},
          {"tav_NCopieAttoInBollo", Int(0)},
          {"tav_NCopieAttoLibere", Int(0)},
          {"tav_NCopieEsecutive", Int(0)},
          {"tav_IDTipoAdempimento", Int(adempimento)},
          {"tav_parentIDTipoAttiv", Int(0)},
          {"tav_parentNumero", Int(0)},
          {"tav_parentNumeroDiChe", Txt("G")},
          {"tav_parentVerso", Int(0)},
          {"tav_parentBase", Txt("G")},
          {"tav_parentAnticipo", Int(0)},
          {"tav_Categoria", Txt(categoria)},
          {"tav_AvvGiorniPrima", Int(0)},
          {"tav_Durata", Txt("")},
          {"tav_Scritturato", Int(0)},
          {"tav_Colore", Int(0)},
          {"tav_Icona", Int(0)},
          {"tav_Personale", Int(0)},
          {"tav_IDProprietario", Int(0)},
          {"tav_NCopieAttoInBolloSenzaBollo", Int(0)},
          {"tav_Appuntamento", db::Value::Bit(false)},
          {"tav_Classificazione", Int(classificazione)},
          {"tav_Preavviso", Int(0)},
          {"tav_UnMisPreavviso", Int(0)},
          {"tav_parentSospensione", Int(0)}};
}

// The row of `table` whose `column` holds `value`, added with `columns` when
// there is none: its ID, found or new (0 when the insert failed, or when the
// lookup could not run, in which case nothing is added). The outcome is
// logged as the step's name, " - ", `label` and ": esiste", ": successo" or
// ": errore".
int64_t Registra(Step& step, db::DbRowWriter& writer, std::string_view label, std::string_view table,
                 std::string_view idColumn, std::string_view column, const dbkit::Valore& value,
                 const std::vector<Column>& columns) {
  const auto found = Trova(step, table, column, value, idColumn);
  if (!found) return 0;
  if (*found != 0) {
    step.Progress(std::string(label) + ": esiste");
    return *found;
  }
  const int64_t id = WriteRow(step, writer, table, idColumn, 0, columns);
  step.Progress(std::string(label) + (id != 0 ? ": successo" : ": errore"));
  return id;
}

// The table's counter set to the last ID held; never below the highest key
// of the table nor below its current value, so that NewID never hands out a
// key in use. `tail` is the statement's WHERE clause on the counter's row.
void ImpostaContatore(Step& step, std::string_view table, std::string_view idColumn, int64_t held,
                      std::string_view tail) {
  int64_t highest = 0;
  ForEachRow(step, "SELECT MAX(" + std::string(idColumn) + ") AS UltimoID FROM " + std::string(table),
             [&](const db::DbRecordset& rs) {
               if (!rs.Field("UltimoID").IsNull()) highest = rs.Field("UltimoID").AsLong();
             });
  const int64_t value = std::max(held, highest);
  if (value <= 0) return;
  const std::string v = std::to_string(value);
  step.Execute("UPDATE Contatori SET Contatore= " + v + std::string(tail) + " AND (Contatore IS NULL OR Contatore < " +
               v + ")");
}

// The seven measure types of the reports, in the order the pairs name them.
const char* const kTipiMisura[] = {"Valore",
                                   "Percentuale di incidenza sui costi totali",
                                   "Compensi incassati per area nel mese",
                                   "Onorari di repertorio per area nel mese",
                                   "Numero di atti per responsabile nel mese",
                                   "Compensi fatturati per committente nel mese",
                                   "Compensi incassati per tipo sede nel mese"};

// The measure types of each report: (report, measure type), by position
// (1 = the first of its list).
const std::pair<int, int> kAnalisiTipiMisura[] = {{1, 1}, {1, 2}, {2, 3}, {3, 3}, {3, 4},
                                                  {4, 3}, {5, 5}, {6, 6}, {7, 5}, {8, 7}};

// The standard view of each report, by the report's position.
const char* const kViste[] = {"StdDettaglioCosti",         "StdCompensiAreeRepPerAnno", "StdCompensi/OnorariPerMese",
                              "StdCompensiAreeFRPerAnno",  "StdDettaglioAttiRep",       "StdCompensiCommittPerAnno",
                              "StdAttiRepCommittPerAnno",  "StdCompensiTipoSedePerAnno"};

// The statistics definitions the suite's program imports: the file (after
// "cfg_") and the name the log gives it.
struct Statistica {
  const char* file;
  const char* nome;
};
const Statistica kStatistiche[] = {
    {"Altre deleghe.xml", "Altre deleghe.xml"},
    {"Aste celebrate.xml", "Aste celebrate per tipo e atto.xml"},
    {"Attivita svolte per procedure.xml", "Attivita svolte per procedure.xml"},
    {"Elenco partecipanti alle aste.xml", "Elenco partecipanti alle aste.xml"},
    {"Esecuzioni aggiudicate.xml", "Esecuzioni aggiudicate"},
    {"Procedure delegate.xml", "Procedure delegate"},
    {"Procedure per procedente.xml", "Procedure per procedente.xml"},
    {"Rendimento procedure.xml", "Rendimento procedure.xml"},
};

}  // namespace

sys::CommandLine ComandoStatistiche(const StepContext& ctx, int64_t categoria, std::string_view file) {
  const bool farm = sys::LogService::Instance().IsFarm();
  const std::string programFolder = ctx.paths ? (farm ? ctx.paths->LocPathMain : ctx.paths->PathMain) : std::string();
  const std::string pathMain = ctx.paths ? ctx.paths->PathMain : std::string();
  // The folders come from the settings: each path is one argument whatever
  // it holds.
  sys::CommandLine command;
  command.Quoted(programFolder + "\\Suite Ornavia\\QXStatisticheManager.exe")
      .Words(" /cat " + std::to_string(categoria) + " /ow /import ")
      .Quoted(pathMain + "\\DBUpdate\\Suite Ornavia 5.1\\cfg_" + std::string(file));
  return command;
}

bool AggiornaDB_RV_51(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_51", kEntrata);
  const release::List* analisi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_51.CDGAnalisi");
  if (!analisi) return false;
  const release::List* codici = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_51.repTabCodiciStat");
  if (!codici) return false;
  const release::List* agevolazione = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_51.ntrTipiAgevolazione");
  if (!agevolazione) return false;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;

  // 1. A plain activity of the procedures (category 'P', classification 1,
  // as the 1.0 agenda classifies such types).
  step.Progress("Creazione TipoAttivita: Deposito relazione definitiva");
  const auto trovato = Trova(step, "agTipiAttiv", "tav_Descrizione", "Deposito relazione definitiva", "tav_ID");
  int64_t deposito = trovato.value_or(0);
  if (trovato == std::optional<int64_t>(0))
    deposito = WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0,
                        TipoAttivita51("Deposito relazione definitiva", 0, "P", 1));
  QuietSession quiet(step);
  // A filing at the land registry: office and place sensitive and active, as
  // the other filing fulfilments; its activity type a deadline, as theirs.
  step.Execute(GuardedBatch("agTipiAdemp", "ata_ID = 34",
                            {"   INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, "
                             "ata_SensibileLuogo, ata_Attivo) VALUES (34, 'Domanda Tavolare Telematica', 1, 1, 1)"}));
  step.Execute("UPDATE agTipiAttiv SET tav_Descrizione = 'Domanda Tavolare Telematica Precedente' "
               "WHERE tav_Descrizione = 'Domanda Tavolare Telematica' AND (tav_IDTipoAdempimento IS NULL OR "
               "tav_IDTipoAdempimento = 0)");
  if (Trova2(step, "agTipiAttiv", "tav_Descrizione", "Domanda Tavolare Telematica", "tav_IDTipoAdempimento", 34,
             "tav_ID", true) == std::optional<int64_t>(0))
    WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0, TipoAttivita51("Domanda Tavolare Telematica", 34, "D", 2));

  // 2. The deposit in every mortgage procedure; a link already there (a run
  // stopped after this stage) is not added again.
  step.Progress("Creazione TipoAttivita: Calcolo procedure mutuo");
  std::vector<int64_t> procedure;
  ForEachRow(step, "SELECT pro_ID, pro_Descrizione FROM agProcedure WHERE pro_Descrizione LIKE '%mutuo%' ",
             [&](const db::DbRecordset& rs) {
               procedure.push_back(rs.Field("pro_ID").AsLong());
               step.Progress("Creazione TipoAttivita: procedura - " + std::to_string(procedure.back()));
             });
  step.Progress("Calcolo associazione procedure mutuo");
  for (size_t i = 0; i < procedure.size(); ++i) {
    step.Progress("Creazione TipoAttivita: Calcolo associazione procedure mutuo - indice = " + std::to_string(i + 1));
    if (deposito == 0) continue;  // no type to link
    const std::string pro = std::to_string(procedure[i]), tav = std::to_string(deposito);
    step.Execute(GuardedBatch("agProcTAttiv", "pta_IDProcedura = " + pro + " AND pta_IDTipoAttiv = " + tav,
                              {"   INSERT INTO agProcTAttiv (pta_ID, pta_IDProcedura, pta_IDTipoAttiv, pta_Opzionale, "
                               "pta_IDOperatore) VALUES (@id, " + pro + ", " + tav + ", 0, 0)"},
                              true));
  }

  // 3. The management-control reports. Rows found are taken as they are;
  // the links use the IDs held, found or new.
  const int64_t reportistica =
      Registra(step, *writer, "Creazione Categoria Analisi Reportistica", "CDGCategorieAnalisi", "cca_ID",
               "cca_Descrizione", "Reportistica",
               {{"cca_Descrizione", Txt("Reportistica")}, {"cca_Codice", Int(1)}, {"cca_Ordine", Int(1)}});
  ImpostaContatore(step, "CDGCategorieAnalisi", "cca_ID", reportistica, " WHERE Tabella='CDGCategorieAnalisi'");
  std::vector<int64_t> idAnalisi;
  for (size_t r = 0; r < analisi->Size(); ++r) {
    const std::string codice = analisi->Text(r, "asi_Codice");
    idAnalisi.push_back(Registra(step, *writer, "Creazione Analisi " + codice, "CDGAnalisi", "asi_ID", "asi_Codice",
                                 codice,
                                 {{"asi_Descrizione", Txt(analisi->Text(r, "asi_Descrizione"))},
                                  {"asi_Codice", Txt(codice)},
                                  {"asi_IDCategoria", Int(reportistica)}}));
  }
  ImpostaContatore(step, "CDGAnalisi", "asi_ID", idAnalisi.empty() ? 0 : idAnalisi.back(),
                   "  WHERE Tabella='CDGAnalisi'");
  std::vector<int64_t> idTipiMisura;
  for (const char* tipo : kTipiMisura)
    idTipiMisura.push_back(Registra(step, *writer, std::string("Creazione Tipo Misura ") + tipo, "CDGTipiMisura",
                                    "tmi_ID", "tmi_Descrizione", tipo, {{"tmi_Descrizione", Txt(tipo)}}));
  ImpostaContatore(step, "CDGTipiMisura", "tmi_ID", idTipiMisura.back(), " WHERE Tabella='CDGTipiMisura'");
  int64_t ultimaCoppia = 0;
  for (size_t n = 0; n < std::size(kAnalisiTipiMisura); ++n) {
    const auto [a, m] = kAnalisiTipiMisura[n];
    const int64_t idA = static_cast<size_t>(a) <= idAnalisi.size() ? idAnalisi[a - 1] : 0;
    const int64_t idM = idTipiMisura[m - 1];
    if (idA == 0 || idM == 0) continue;  // a report or type that is not there has no pair
    const std::string label = "Creazione Analisi Tipo Misura " + std::to_string(n + 1);
    const auto found = Trova2(step, "CDGAnalisiTipiMisura", "atm_IDAnalisi", idA, "atm_IDTipoMisura", idM, "atm_ID", true);
    if (!found) continue;
    int64_t id = *found;
    if (id != 0) {
      step.Progress(label + ": esiste");
    } else {
      id = WriteRow(step, *writer, "CDGAnalisiTipiMisura", "atm_ID", 0,
                    {{"atm_IDAnalisi", Int(idA)}, {"atm_IDTipoMisura", Int(idM)}});
      step.Progress(label + (id != 0 ? ": successo" : ": errore"));
    }
    if (id != 0) ultimaCoppia = id;
  }
  ImpostaContatore(step, "CDGAnalisiTipiMisura", "atm_ID", ultimaCoppia, " WHERE Tabella='CDGAnalisiTipiMisura'");
  int64_t ultimaVista = 0;
  for (size_t v = 0; v < std::size(kViste); ++v) {
    const int64_t idA = v < idAnalisi.size() ? idAnalisi[v] : 0;
    const int64_t id = Registra(step, *writer, std::string("Creazione Vista ") + kViste[v], "CDGViste", "vis_ID",
                                "vis_Nome", kViste[v], {{"vis_Nome", Txt(kViste[v])}, {"vis_IDAnalisi", Int(idA)}});
    if (id != 0) ultimaVista = id;
  }
  ImpostaContatore(step, "CDGViste", "vis_ID", ultimaVista, " WHERE Tabella='CDGViste'");

  // 4. The areas of the statistic codes, one statement per area; errors are
  // ignored, as everywhere after stage 1.
  step.Progress("Inserimento aree nei codici statistici");
  std::vector<std::pair<std::string, std::vector<std::string>>> aree;
  for (size_t r = 0; r < codici->Size(); ++r) {
    const std::string area = codici->Text(r, "tst_CodiceASA");
    auto it = std::find_if(aree.begin(), aree.end(), [&](const auto& a) { return a.first == area; });
    if (it == aree.end()) it = aree.insert(aree.end(), {area, {}});
    it->second.push_back(codici->Text(r, "tst_CodiceStat"));
  }
  for (const auto& [area, lista] : aree) {
    std::string in;
    for (const auto& c : lista) in += (in.empty() ? "" : ", ") + Quoted(c);
    step.Execute("UPDATE repTabCodiciStat SET tst_CodiceASA = " + Quoted(area) + " WHERE tst_CodiceStat IN (" + in +
                 ")");
  }

  // 5. Each runs whatever the one before it did.
  step.Do([&] { refdata::CreaRecordTab_cdaOperazioni(ctx); });
  step.Progress("Creazione prontuari ZUVUD");
  step.Do([&] { refdata::InserisciProntuariZuvud(ctx); });
  step.Progress("Creazione schema di aggregazione ZUVUD");
  step.Do([&] { refdata::InserisciSchemaAggregazioneZuvud(ctx); });
  step.Do([&] { refdata::IntegrazionePerEI(ctx); });

  // 6.
  const int64_t esecuzioni =
      Registra(step, *writer, "Creazione Categoria Analisi Statistiche esecuzioni immobiliari", "CDGCategorieAnalisi",
               "cca_ID", "cca_Descrizione", "Statistiche esecuzioni immobiliari",
               {{"cca_Descrizione", Txt("Statistiche esecuzioni immobiliari")},
                {"cca_Codice", Int(2)},
                {"cca_Ordine", Int(2)}});
  ImpostaContatore(step, "CDGCategorieAnalisi", "cca_ID", esecuzioni, " WHERE Tabella='CDGCategorieAnalisi'");

  // 7. The suite's statistics program imports each definition; a run that
  // fails does not keep the next from running. An installation without the
  // program imports nothing.
  step.Progress("Integrazione statistiche esecuzioni");
  step.Do([&] { Log("LaunchAndWait: " + ComandoStatistiche(ctx, esecuzioni, "<*.xml>").Text()); });
  const std::vector<std::string> program = ComandoStatistiche(ctx, esecuzioni, "").Arguments();
  std::string programma;
  step.Do([&] { programma = program.empty() ? std::string() : sys::NativePath(program.front()); });
  if (!sys::LogService::FileExists(programma)) {
    step.Do([&] {
      Log("AggiornaDB_RV_51: statistics program " + programma + " not found; the definitions are not imported");
    });
  } else if (!sys::CanRunHere(ComandoStatistiche(ctx, esecuzioni, ""))) {
    // A Windows program with no launcher set: an office imports the
    // definitions from one of its Windows clients instead.
    step.Do([&] {
      Log("AggiornaDB_RV_51: statistics program " + program.front() + " (" + programma +
          ") is a Windows program and cannot run on this machine (no WindowsLauncher in [TelvaroDB]); "
          "import these definition files from a Windows client:");
    });
    for (const Statistica& s : kStatistiche)
      step.Do([&] { Log("AggiornaDB_RV_51: " + ComandoStatistiche(ctx, esecuzioni, s.file).Text()); });
  } else {
    // The program reads the practice database on its own connection: it
    // must see what the rung has written and not wait for the rung's lock.
    if (ctx.commitPractice) step.Do([&] { ctx.commitPractice(); });
    for (const Statistica& s : kStatistiche) {
      step.Do([&] { Log(std::string("LaunchAndWait: ") + s.nome); });
      step.Do([&] { sys::LaunchAndWait(ComandoStatistiche(ctx, esecuzioni, s.file), false, 120000, 0); });
    }
  }

  // 8. The auction relief; its key is explicit.
  for (size_t r = 0; r < agevolazione->Size(); ++r) {
    const std::string descrizione = agevolazione->Text(r, "agv_Descrizione");
    if (Trova(step, "ntrTipiAgevolazione", "agv_Descrizione", descrizione, "agv_ID") != std::optional<int64_t>(0))
      continue;
    // Base, fee percentage, form letter and filing code as every relief a
    // step adds.
    step.Do([&] {
      writer->Reset();
      writer->Table("ntrTipiAgevolazione");
      writer->AddField("agv_ID", false, Int(agevolazione->Int(r, "agv_ID")));
      writer->AddField("agv_Descrizione", false, Txt(descrizione));
      writer->AddField("agv_IDBaseImponibile", false, Int(0));
      writer->AddField("agv_PercentualeOnorario", false, Int(0));
      writer->AddField("agv_LetteraMod69", false, Txt("X"));
      writer->AddField("agv_CodiceEVA", false, Txt(""));
      writer->AddField("agv_Ambito", false, Int(agevolazione->Int(r, "agv_Ambito")));
      writer->AddField("agv_TipoOggSogg", false, Int(agevolazione->Int(r, "agv_TipoOggSogg")));
      writer->AddField("agv_Unico", false, Int(agevolazione->Int(r, "agv_Unico")));
      writer->AddField("agv_TipoConv", false, Int(agevolazione->Int(r, "agv_TipoConv")));
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
  }
  writer.reset();
  return step.Done();
}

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
