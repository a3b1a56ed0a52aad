// Suite Ornavia 3.2 to 3.5: imported chamber practices, tax reliefs and
// their rates, practice fixes, Fedra keywords and codes, revenue offices of
// MUConf.mdb, practice states, messaging automations, the surrogation deed
// and sanctions.
#include <memory>
#include <string>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "dbkit/Transfer.h"
#include "refdata/Agenda.h"
#include "refdata/Agevolazioni.h"
#include "refdata/ControlliPratiche.h"
#include "refdata/FallitiSinonimi.h"
#include "refdata/TipiMovimento.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/ReleaseList.h"
#include "steps/Steps.h"
#include "suite/ChartOfAccounts.h"
#include "suite/LedgerSettings.h"
#include "suite/SuiteGlobals.h"
#include "system/Console.h"
#include "system/Text.h"

namespace steps {

namespace {

// The row found by its description, or inserted when missing: its ID either
// way (0 when the insert failed, or when the lookup could not be made and
// nothing was written).
int64_t TrovaOInserisci(Step& step, db::DbRowWriter& writer, std::string_view table, std::string_view column,
                        std::string_view value, std::string_view idColumn, const std::vector<Column>& columns) {
  // The lookup has three outcomes: no value means it could not be made, 0 means the row is known
  // to be missing, and another number is the row's ID. Only the 0 leads to an insert, so a failed
  // query cannot produce a duplicate. Callers see 0 for both kinds of failure and must not use it
  // as a key.
  const auto found = Trova(step, table, column, value, idColumn);
  if (!found) return 0;
  if (*found != 0) return *found;
  return WriteRow(step, writer, table, idColumn, 0, columns);
}

db::Value I(int64_t v) { return db::Value::Integer(v); }
// The text is copied into a string of its own, so the view passed in need not outlive the call.
db::Value T(std::string_view v) { return db::Value::Text(std::string(v)); }

// An activity type with the values that set it apart; the rest 0 or empty.
std::vector<Column> ColonneTipoAttivita(std::string_view description, int adempimento, std::string_view categoria,
                                        int classificazione) {
  // The key column is left out because WriteRow takes it as a separate argument. Compared with the
  // INSERT of the 1.0 step, the list also fills tav_NomeIcona, tav_Preavviso, tav_UnMisPreavviso
  // and tav_parentSospensione. The two 'G' units are fixed, as they are there.
  return {{"tav_Descrizione", T(description)},
          {"tav_NCopieAttoInBollo", I(0)},
          {"tav_NCopieAttoLibere", I(0)},
          {"tav_NCopieEsecutive", I(0)},
          {"tav_IDTipoAdempimento", I(adempimento)},
          {"tav_parentIDTipoAttiv", I(0)},
          {"tav_parentNumero", I(0)},
          {"tav_parentNumeroDiChe", T("G")},
          {"tav_parentVerso", I(0)},
          {"tav_parentBase", T("G")},
          {"tav_parentAnticipo", I(0)},
          {"tav_Categoria", T(categoria)},
          {"tav_AvvGiorniPrima", I(0)},
          {"tav_Durata", T("")},
          {"tav_Scritturato", I(0)},
          {"tav_Colore", I(0)},
          {"tav_Icona", I(0)},
          {"tav_NomeIcona", T("")},
          {"tav_Personale", I(0)},
          {"tav_IDProprietario", I(0)},
          {"tav_NCopieAttoInBolloSenzaBollo", I(0)},
          {"tav_Appuntamento", db::Value::Bit(false)},
          {"tav_Classificazione", I(classificazione)},
          {"tav_Preavviso", I(0)},
          {"tav_UnMisPreavviso", I(0)},
          {"tav_parentSospensione", I(0)}};
}

// The usufruct table brought in line with the copy in TelvaroDB.mdb through
// a second session on the practice database. False when the file or the
// session does not open.
bool AllineaUsufrutto(Step& step) {
  // Works in three stages: open the file, open a session of its own, copy the table from one to
  // the other. The first two can end it with false. The copy's outcome is not looked at, so true
  // means that both ends opened and the alignment was attempted, not that rows changed.
  StepContext& ctx = step.Context();
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  const std::string suiteFile = pathDati + "\\Temp\\TelvaroDB.mdb";
  const std::string file = sys::NativePath(suiteFile);
  // Filled by Open but not passed on: the user gets the message box instead, which names the file
  // in the form ShownPath gives it.
  db::DbError openError;
  auto mdb = accessfile::AccessDatabase::Open(file, openError);
  if (!mdb) {
    sys::Console& console = ctx.console ? *ctx.console : sys::Console::Standard();
    step.Do([&] { console.MessageBox("TelvaroDB", "Non trovo il file " + sys::ShownPath(suiteFile)); });
    return false;
  }
  // The session is built from the practice request of the context and gets its error reporter
  // before it is opened, so the reporter is already in place if the opening goes wrong.
  auto second = std::make_unique<db::DbSession>(ctx.practiceRequest);
  second->SetErrorReporter(sys::ReportDataAccessError);
  bool opened = false;
  step.Do([&] { opened = steps::OpenSecondSession(ctx, *second); });
  if (!opened) {
    // The file is already open at this point, so this early exit has to close it as well.
    mdb->Close();
    return false;
  }
  step.Do([&] { dbkit::AllineaTabellaComeTabellaInMDB(*mdb, *second, "prTabUsufrutto", "tus_ID"); });
  mdb->Close();
  second.reset();
  return true;
}

struct Agevolazione {
  // The rows are filled by position, in an order that differs from the arguments of
  // InsTipoAgevolazione. {"A Imprese immobiliari", 20, 4, 17, 4, 2} means id 20, unico 4, tipoConv
  // 17, ambito 4 and tipoOggSogg 2, whereas the call takes ambito, tipoOggSogg, tipoConv, unico
  // and then id. The numbers share a few small values, so a swap would compile and go unnoticed.
  std::string_view description;
  int64_t id;
  long unico, tipoConv, ambito, tipoOggSogg;
};

// One rate of a relief; `bene` 0 leaves ali_BeneImponibile unset.
struct Aliquota {
  // Also filled by position: {1, 1, 6, "1*01,2*01", 1} is tax type 1, calculation type 1,
  // coefficient 6, the codes for ali_NegozioCodAtto and bene 1. Rows that stop after the codes
  // take the default 0 for bene.
  int tipoImposta, tipoCalcolo;
  double coefficiente;
  std::string_view negozio;
  int bene = 0;
};

}  // namespace

// ---- Shared by the steps of 3.2 to 4.1 ----

std::string NuovaConfigurazione(std::string_view key, std::string_view value, long riferimento, long modulo,
                                long sottoModulo) {
  // Adds and does not change: a key that exists keeps the value it has, which may be one the user
  // chose. The guard compares cfg_CodConfig alone, so the same key under another module or
  // reference also counts as present. Use ImpostaConfigurazione when the value must be replaced.
  return GuardedBatch("ntrConfigurazioni", "cfg_CodConfig = " + Quoted(key),
                      {"   INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, "
                       "cfg_CodConfig, cfg_Valore) VALUES (" +
                       std::to_string(riferimento) + ", " + std::to_string(modulo) + ", " +
                       std::to_string(sottoModulo) + ", " + Quoted(key) + ", " + Quoted(value) + ")"});
}

// Writes the value in either case: an existing key is updated in whatever rows carry it, with
// their reference and module left as they are, and a missing one is added with 0 for reference,
// module and submodule.
std::string ImpostaConfigurazione(std::string_view key, std::string_view value) {
  return Batch({"IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = " + Quoted(key) + " ) ",
                "   UPDATE ntrConfigurazioni SET cfg_Valore = " + Quoted(value) + " WHERE cfg_CodConfig = " +
                    Quoted(key),
                "ELSE ",
                "   INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                "cfg_Valore) VALUES (0, 0, 0, " +
                    Quoted(key) + ", " + Quoted(value) + ")"});
}

// Marks the offices and deletes nothing. {"809", "R4J"} gives WHERE Codice IN ('809','R4J'). The
// list must hold at least one code, as IN () is not valid SQL: Uffici tests for that, and
// IstruzioniUffici opens a batch only when it has a code to put in it.
std::string SopprimiUffici(const std::vector<std::string_view>& codes) {
  std::string list;
  for (auto c : codes) list += (list.empty() ? "" : ",") + Quoted(c);
  return "UPDATE UfficioEntrate SET Soppresso = 1 WHERE Codice IN (" + list + ")";
}

// Jet SQL has no IF statement, so the test for an existing code sits in the WHERE: the count is 0,
// and the condition true, only while the code is absent. The constants are selected from
// UfficioEntrate itself, and TOP 1 keeps that to a single row, where otherwise one would come out
// per office on file. On an empty table the SELECT yields nothing and no office is added.
std::string AggiungiUfficio(std::string_view code, std::string_view name) {
  return "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1 " + Quoted(code) +
         " AS c1, 0 AS c2, " + Quoted(name) + " As c3 FROM UfficioEntrate WHERE 0 IN (SELECT Count(0) FROM "
         "UfficioEntrate WHERE Codice=" + Quoted(code) + ")";
}

// The caller owns the session and gets null when the file does not open, so it must test the
// result before use.
std::unique_ptr<db::DbSession> ApriMUConf(Step& step) {
  const std::string pathDati = step.Context().paths ? step.Context().paths->PathDati : std::string();
  auto s = std::make_unique<db::DbSession>();
  s->SetErrorReporter(sys::ReportDataAccessError);
  bool opened = false;
  step.Do([&] {
    s->Connection().SetConnectionString(accessfile::JetConnectionString(sys::NativePath(pathDati + "\\MUConf.mdb")));
    opened = s->Connection().Open("", "", "", -1);
  });
  if (!opened || !s->IsOpen()) return nullptr;
  // Set after the opening, so that it applies to the statements to come and not to the opening
  // itself.
  s->SetSuppressErrors(true);
  return s;
}

// Turns the list into SQL without touching a database, which lets the callers reject a bad list
// before their first write. They must test `problem` and not whether the result is empty. With
// batches = 4 and rows numbered 1, 1, 2, 3, 4 followed by two additions, the result is six
// statements: four UPDATEs, the first with two codes, and then two INSERTs.
std::vector<std::string> IstruzioniUffici(const release::List& list, size_t batches, std::string& problem) {
  problem.clear();
  // A list without this column is read as one single batch, so it passes the final count only when
  // the caller asks for 1.
  const bool numbered = list.HasColumn("batch");
  std::vector<std::vector<std::string>> lotti;
  std::vector<std::string> nuovi;
  for (size_t r = 0; r < list.Size(); ++r) {
    const std::string at = "line " + std::to_string(list.Line(r)) + ": ";
    const std::string op = list.Text(r, "op");
    if (op == "suppress") {
      // Once an addition has been read, no further suppression is accepted. The statements are put
      // together in that order at the end, and a mixed list would otherwise be silently
      // rearranged.
      if (!nuovi.empty()) {
        problem = at + "a suppressed office after the added ones; the suppressed offices come first";
        return {};
      }
      const int64_t lotto = numbered ? list.Int(r, "batch") : 1;
      // The size of `lotti` is the number of the batch being filled. With two batches open, 2
      // continues the current one, 3 opens the next if the release has that many, and 1 or 4 is
      // refused. On the first row nothing is open yet, so only 1 is accepted.
      const bool same = !lotti.empty() && lotto == static_cast<int64_t>(lotti.size());
      const bool next = lotto == static_cast<int64_t>(lotti.size()) + 1 && lotto <= static_cast<int64_t>(batches);
      // The NULL test is needed beside the range test, since the number read from such a row says
      // nothing about its batch. The test is limited to lists that have the column.
      if ((numbered && list.IsNull(r, "batch")) || (!same && !next)) {
        const std::string shown = !numbered ? "1" : list.IsNull(r, "batch") ? "NULL" : list.Text(r, "batch");
        problem = at + "batch " + shown + "; the suppressed offices come in batches 1 to " + std::to_string(batches) +
                  ", in order";
        return {};
      }
      // A row that gets here is either `same` or `next`. `same` requires an open batch, so back()
      // on the line below has an element to work on even for the first row.
      if (next) lotti.emplace_back();
      lotti.back().push_back(list.Text(r, "Codice"));
    } else if (op == "add") {
      nuovi.push_back(AggiungiUfficio(list.Text(r, "Codice"), list.Text(r, "Descrizione")));
    } else {
      problem = at + "op '" + op + "' is neither suppress nor add";
      return {};
    }
  }
  // Catches a list that ends early, such as one that stops after batch 3 of 4 or has no suppressed
  // office at all. Too many batches cannot reach this point, because `next` refuses a number above
  // `batches`.
  if (lotti.size() != batches) {
    problem = "the suppressed offices come in " + std::to_string(lotti.size()) + " batches; the release states " +
              std::to_string(batches);
    return {};
  }
  std::vector<std::string> statements;
  for (const auto& lotto : lotti)
    statements.push_back(SopprimiUffici(std::vector<std::string_view>(lotto.begin(), lotto.end())));
  // Additions go after the suppressions, the same order Uffici uses for the offices written in the
  // code.
  statements.insert(statements.end(), nuovi.begin(), nuovi.end());
  return statements;
}

namespace {

// The office statements of one step on MUConf.mdb, in order; their results
// are not looked at.
void EseguiUffici(Step& step, const std::vector<std::string>& statements) {
  // When MUConf.mdb cannot be opened the statements are dropped and the caller is not told, so a
  // step must not read success into this call. One session serves the whole list and is released
  // on return.
  auto mu = ApriMUConf(step);
  if (!mu) return;
  for (const auto& sql : statements) step.Do([&] { mu->Execute(sql); });
}

void Uffici(Step& step, const std::vector<std::string_view>& soppressi,
            const std::vector<std::pair<std::string_view, std::string_view>>& nuovi) {
  // The counterpart of IstruzioniUffici for short lists kept in the code. Either list may be
  // empty: AggiornaDB_RV_34_SP2 passes no additions, and the test below keeps an empty suppression
  // from becoming an UPDATE.
  std::vector<std::string> statements;
  if (!soppressi.empty()) statements.push_back(SopprimiUffici(soppressi));
  for (const auto& [code, name] : nuovi) statements.push_back(AggiungiUfficio(code, name));
  EseguiUffici(step, statements);
}

// A list the ladder took whose structure the step cannot follow all the same:
// said as release data that cannot be used, so that the ladder stops at this
// rung unwritten. Nothing has been written.
bool ListaNonUsabile(Step& step, const release::List& list, const std::string& problem) {
  // The same text goes to the not-built mark and to the raised error, so both name the list and
  // the problem. The result is false whatever happens, which lets a caller return it directly. It
  // has to be called before the step's first write.
  const std::string text = "release data invalid: " + list.Path() + ": " + problem;
  sys::MarkNotBuilt(text);
  step.Do([&] { sys::Raise(kReleaseDataNotValid, text); });
  return false;
}

}  // namespace

// ---- Suite Ornavia 3.2 ----

bool AggiornaDB_RV_32(StepContext& ctx) {
  // The answer rests on two things: the usufruct table could be aligned, and none of the reliefs
  // attempted came back with ID 0. Trouble with the activity type, the practice type or the rates
  // does not change it. The parts look for their rows before adding them, so a step that answered
  // false can be run again.
  Step step(ctx, "AggiornaDB_RV_32", kNoLine);
  bool reliefMissing = false;
  auto writer = NewWriter(step);
  if (writer) {
    // 1.
    constexpr std::string_view kCamerali = "Pratiche Camerali importate";
    const int64_t tipo =
        TrovaOInserisci(step, *writer, "agTipiAttiv", "tav_Descrizione", "Iscrizione C.C.I.A.A. (generica)", "tav_ID",
                        ColonneTipoAttivita("Iscrizione C.C.I.A.A. (generica)", 15, "D", 2));
    const int64_t procedura = TrovaOInserisci(step, *writer, "agProcedure", "pro_Descrizione", kCamerali, "pro_ID",
                                              {{"pro_Descrizione", T(kCamerali)}});
    // The link is made only when both ends have real IDs and the procedure is known to have no
    // activity at all. A procedure that already has one, even of another type, is left as it is.
    if (procedura != 0 && tipo != 0 &&
        Trova(step, "agProcTAttiv", "pta_IDProcedura", procedura, "pta_ID", true) == std::optional<int64_t>(0))
      WriteRow(step, *writer, "agProcTAttiv", "pta_ID", 0,
               {{"pta_IDProcedura", I(procedura)},
                {"pta_IDTipoAttiv", I(tipo)},
                {"pta_Opzionale", db::Value::Bit(false)},
                {"pta_IDOperatore", I(0)}});
    // 2.
    const auto trovata = Trova(step, "prTipiPratica", "tpr_Descrizione", kCamerali, "tpr_ID");
    // value_or turns a failed lookup into 0 as well, which is right for the setting further down
    // but not for the insert. That is why the condition below tests `trovata` itself and inserts
    // only when the row is known to be missing.
    int64_t pratica = trovata.value_or(0);
    if (trovata == std::optional<int64_t>(0)) {
      step.Do([&] {
        // The writer has just served other tables, so it is reset before the new table, key and
        // fields are named.
        writer->Reset();
        writer->Table("prTipiPratica");
        writer->KeyColumn("tpr_ID", 0);
        writer->AddField("tpr_Descrizione", false, T(kCamerali));
        writer->AddField("tpr_Natura", false, T(kCamerali));
        writer->AddField("tpr_Forma", false, T("P"));
        writer->AddField("tpr_CRE", false, T("C"));
        writer->AddField("tpr_IDCategoriaAtto", false, I(2));
        writer->AddField("tpr_IDProcedura", false, I(procedura));
        writer->AddField("tpr_IDTipoConvenzione", false, I(53));
        writer->AddIdField("tpr_IDSchemaParcella", 0);
        writer->AddIdField("tpr_IDProntuario", 0);
        writer->AddField("tpr_Directory", false, T(kCamerali));
        writer->AddField("tpr_Frontespizio", false, T("Società di capitaliRV"));
        bool ok = false;
        writer->Execute(0, pratica, ok);
        // The ID counts only if the write succeeded. Set back to 0, it fails the test below, and
        // TIPOATTO_IPC is not created with an unusable type.
        if (!ok) pratica = 0;
      });
    }
    // A setting holding no type would never be corrected: it is added only
    // with a real ID.
    if (pratica > 0) step.Execute(NuovaConfigurazione("TIPOATTO_IPC", std::to_string(pratica), 0, 1));

    // 3.
    const Agevolazione prima[] = {
        {"A Imprese immobiliari", 20, 4, 17, 4, 2},
        {"A cooperative", 21, 8, 17, 4, 1},
        {"A giov.agric.", 22, 9, 17, 4, 4},
        {"Finanz. esenti (DPR 601/73)", 23, 14, 17, 7, 1},
        {"Prima casa resid. da aquis.", 24, 16, 17, 4, 2},
        {"Prima casa - Pertinenza", 25, 17, 17, 4, 2},
        {"A enti pubb., comun. mont.", 26, 18, 17, 4, 2},
        {"A ONLUS", 27, 19, 17, 4, 2},
        {"A IPAB", 28, 20, 17, 4, 2},
        {"Donaz. a enti pubb. (comma 1)", 29, 21, 17, 4, 2},
        {"Donaz. a enti pubb. (comma 2)", 30, 22, 17, 4, 2},
        {"A coop.  case popol.", 31, 23, 17, 4, 2},
        {"A coop.  sociali", 32, 24, 17, 4, 2},
        {"\xC2\xA0" "Compendio unico", 33, 25, 17, 7, 2},
        {"Trasf. fondi a coop. e forest.", 34, 26, 17, 4, 2},
        {"A aziende agric. mont.", 35, 27, 17, 4, 2},
        {"A imprend. agric. prof.", 36, 28, 17, 4, 2},
        {"Piani di recupero urbanistici", 37, 29, 17, 2, 2},
        {"Trasf.  imm. di enti pubb.", 38, 30, 17, 2, 2},
    };
    // Kept apart from `prima` because an UPDATE of agv_Unico runs between the two lists. They are
    // added in this order, so `prima` takes positions 0 to 18 of `ids` and this list 19 to 22.
    const Agevolazione dopo[] = {
        {"A seguito divor./separ.", 39, 32, 17, 4, 2},
        {"Mutuo acq. prima casa", 40, 33, 17, 4, 8},
        {"Mutuo ristrutt. prima casa", 41, 34, 8, 4, 2},
        {"Cess. immob. strum. (DL223/06)", 42, 35, 17, 2, 2},
    };
    std::vector<int64_t> ids;
    // The ID is stored even when it is 0. Leaving a failed relief out would shift the ones after
    // it, and the rates below, which go by position, would land on the wrong relief.
    auto add = [&](const Agevolazione& a) {
      int64_t id = 0;
      step.Do([&] {
        id = refdata::InsTipoAgevolazione(ctx, *writer, a.description, a.ambito, a.tipoOggSogg, a.tipoConv, a.unico,
                                          a.id);
      });
      ids.push_back(id);
      if (id == 0) reliefMissing = true;
    };
    for (const auto& a : prima) add(a);
    // Moves rows already in the table from 3 to 31. Neither list uses 3 or 31, so the reliefs
    // added here are not affected.
    step.Execute("UPDATE ntrTipiAgevolazione SET agv_Unico = 31 WHERE agv_Unico=3");
    for (const auto& a : dopo) add(a);

    // 4. The rates of four reliefs, only for a relief that has none yet.
    const std::vector<Aliquota> immobiliari = {
        {1, 1, 1, "1*02,2*02"}, {2, 2, 0, "1*02,2*02"}, {3, 2, 0, "1*02,2*02"}};
    const std::vector<Aliquota> giovani = {{1, 1, 6, "1*01,2*01", 1}};
    const std::vector<Aliquota> primaCasa = {{1, 1, 3, "1*02"}, {2, 2, 0, "1*02,2*02"}, {3, 2, 0, "1*02,2*02"}};
    // The first number is a position in `ids`, and so in `prima`: 0 is "A Imprese immobiliari", 2
    // "A giov.agric.", 4 "Prima casa resid. da aquis." and 5 "Prima casa - Pertinenza". Inserting
    // a row among the first six of `prima` means changing these numbers too. The last two share
    // one set of rates.
    const std::pair<size_t, const std::vector<Aliquota>*> aliquote[] = {
        {0, &immobiliari}, {2, &giovani}, {4, &primaCasa}, {5, &primaCasa}};
    for (const auto& [index, rows] : aliquote) {
      const int64_t agevolazione = ids[index];
      // A relief that could not be written gets no rate pointing at it.
      if (agevolazione == 0 ||
          Trova(step, "paAliquoteImposte", "ali_IDTipoAgevolazione", agevolazione, "ali_ID", true) !=
              std::optional<int64_t>(0))
        continue;
      // One row per rate, tied to the relief by its ID. For the relief at position 2 this writes a
      // single row with coefficient 6 and ali_BeneImponibile 1; for position 0 it writes three
      // rows in which that column is not mentioned.
      for (const auto& r : *rows) {
        std::vector<Column> columns = {{"ali_ConvImponibile", I(1)}};
        if (r.bene != 0) columns.push_back({"ali_BeneImponibile", I(r.bene)});
        columns.insert(columns.end(), {{"ali_TipoImposta", I(r.tipoImposta)},
                                       {"ali_IDTipoAgevolazione", I(agevolazione)},
                                       {"ali_TipoCalcolo", I(r.tipoCalcolo)},
                                       {"ali_Coefficiente", db::Value::Float(r.coefficiente)},
                                       {"ali_IDTipoConvenzione", I(0)},
                                       {"ali_CodiceOggetto", T("")},
                                       {"ali_CodiceTributo", T("")},
                                       {"ali_NegozioCodAtto", T(r.negozio)}});
        WriteRow(step, *writer, "paAliquoteImposte", "ali_ID", 0, columns);
      }
    }
    writer.reset();
  }
  // 5. A relief that is not there leaves the step not done: the next run
  // adds it and its rates.
  const bool usufrutto = AllineaUsufrutto(step);
  return usufrutto && !reliefMissing;
}

// ---- Suite Ornavia 3.3 ----

bool AggiornaDB_RV_33(StepContext& ctx) {
  // Unused movement types are deleted first, then the types are built again for each subject. The
  // answer is true even if one of these parts had trouble, so the caller cannot learn of it from
  // here.
  Step step(ctx, "AggiornaDB_RV_33", kNoLine);
  // 1.
  suite::LedgerSettings ledger;
  // The ledger gets its session here and is used in the loop of part 4, so it has to live as long
  // as the function.
  step.Do([&] { ledger.AttachSession(step.Session()); });
  // 2.
  // NOT EXISTS: a movement without a type must not keep every type alive,
  // as a NULL in a NOT IN list would.
  step.Execute("DELETE FROM fmo_TipiMovimento WHERE NOT EXISTS (SELECT * FROM fmo_Movimenti "
               "WHERE fmo_Movimenti.fmo_IDTipo = fmo_TipiMovimento.tmo_ID)");
  step.Execute("DELETE FROM ntrConfigurazioni WHERE cfg_IDModulo = 10 AND cfg_idriferimento = 0");
  // 3.
  bool restrict = false;
  {
    // The chart of accounts is needed for this one option, and the inner block ends its life
    // before the loop starts. If the option cannot be read, `restrict` stays false.
    suite::ChartOfAccounts accounts;
    step.Do([&] { accounts.AttachSession(step.Session()); });
    step.Do([&] { restrict = accounts.Option(29); });
  }
  // 4. The subjects are read first: the builders write while we would read.
  std::vector<int64_t> subjects;
  ForEachRow(step, "Select rif_ID From opRiferimenti",
             [&](const db::DbRecordset& rs) { subjects.push_back(rs.Field("rif_ID").AsLong()); });
  for (int64_t subject : subjects) {
    // Declared inside the loop so that they start at 0 for each subject. Both builders receive
    // them, and values left over from one subject would otherwise reach the next.
    int64_t cassa = 0, banca = 0;
    // The ledger is shared by the whole loop, so the subject is selected before CreaTipiMov works
    // with it.
    step.Do([&] { ledger.SelectSubject(subject); });
    step.Do([&] { refdata::CreaTipiCCF(static_cast<int32_t>(subject), cassa, banca, restrict, step.Session()); });
    step.Do([&] { refdata::CreaTipiMov(ledger, cassa, banca, step.Session()); });
  }
  // 5.
  return true;
}

// The order matters in two places. Statement 2 clears the sending data that statement 1 copies
// from. Statement 4 finds a detail through the referring practice's registration activity, and
// statement 5 replaces that very ID. Say practice 200 refers to 100 and a detail points at
// activity 900 of 200: statement 4 stores the type 25 activity of 100, then statement 5 changes
// 900 to the registration activity of 100. The other way round, statement 4 would no longer find
// the detail.
const std::vector<std::string>& CorrezioniPraticaRiferimento() {
  // The referring practice is the one with pra_IDPraticaRiferimento > 0; its
  // reference practice is the one that ID names.
  static const std::vector<std::string> fixes = {
      // 1. Sending code and date onto the reference practice's single
      // fulfilment activities.
      "UPDATE agAttivita SET att_CodiceInvio = tmp.att_CodiceInvio, att_DataInvio = tmp.att_DataInvio "
      "FROM agAttivita INNER JOIN agTipiAttiv ON agAttivita.att_IDTipoAttiv = agTipiAttiv.tav_ID "
      "INNER JOIN (SELECT prPratiche.pra_IDPraticaRiferimento, agAttivita.att_CodiceInvio, agAttivita.att_DataInvio "
      "FROM prPratiche INNER JOIN agAttivita ON agAttivita.att_IDPratica = prPratiche.pra_ID "
      "WHERE prPratiche.pra_IDPraticaRiferimento > 0 AND agAttivita.att_CodiceInvio IS NOT NULL) tmp "
      "ON agAttivita.att_IDPratica = tmp.pra_IDPraticaRiferimento "
      "WHERE agTipiAttiv.tav_IDTipoAdempimento = 25",
      // 2. ... and off the referring practices.
      "UPDATE agAttivita SET att_CodiceInvio = NULL, att_DataInvio = NULL "
      "FROM agAttivita INNER JOIN (SELECT pra_ID FROM prPratiche WHERE pra_IDPraticaRiferimento > 0) tmp "
      "ON agAttivita.att_IDPratica = tmp.pra_ID WHERE agAttivita.att_CodiceInvio IS NOT NULL",
      // 3. The single fulfilment's state.
      "UPDATE AdempUnico SET aau_StatoAU = tmp.aau_StatoAU "
      "FROM AdempUnico INNER JOIN agAttivita ON AdempUnico.aau_IDAttivita = agAttivita.att_ID "
      "INNER JOIN (SELECT prPratiche.pra_IDPraticaRiferimento, AdempUnico.aau_StatoAU "
      "FROM prPratiche INNER JOIN agAttivita ON agAttivita.att_IDPratica = prPratiche.pra_ID "
      "INNER JOIN AdempUnico ON AdempUnico.aau_IDAttivita = agAttivita.att_ID "
      "WHERE prPratiche.pra_IDPraticaRiferimento > 0) tmp "
      "ON agAttivita.att_IDPratica = tmp.pra_IDPraticaRiferimento",
      // 4. Deferred registration: the details point at the reference
      // practice's single fulfilment activity ...
      "UPDATE adEstremi SET est_IDAttivitaUnico = tmp.IDUnico "
      "FROM adEstremi INNER JOIN (SELECT a1.att_ID AS IDAttivita, a25.att_ID AS IDUnico "
      "FROM prPratiche INNER JOIN agAttivita a1 ON a1.att_IDPratica = prPratiche.pra_ID "
      "INNER JOIN agTipiAttiv t1 ON a1.att_IDTipoAttiv = t1.tav_ID "
      "INNER JOIN agAttivita a25 ON a25.att_IDPratica = prPratiche.pra_IDPraticaRiferimento "
      "INNER JOIN agTipiAttiv t25 ON a25.att_IDTipoAttiv = t25.tav_ID "
      "WHERE prPratiche.pra_IDPraticaRiferimento > 0 AND prPratiche.pra_RegistrazioneDifferita = 'U' "
      "AND t1.tav_IDTipoAdempimento = 1 AND t25.tav_IDTipoAdempimento = 25) tmp "
      "ON adEstremi.est_IDAttivita = tmp.IDAttivita",
      // 5. ... and at its registration activity.
      "UPDATE adEstremi SET est_IDAttivita = tmp.IDRiferimento "
      "FROM adEstremi INNER JOIN (SELECT a1.att_ID AS IDAttivita, r1.att_ID AS IDRiferimento "
      "FROM prPratiche INNER JOIN agAttivita a1 ON a1.att_IDPratica = prPratiche.pra_ID "
      "INNER JOIN agTipiAttiv t1 ON a1.att_IDTipoAttiv = t1.tav_ID "
      "INNER JOIN agAttivita r1 ON r1.att_IDPratica = prPratiche.pra_IDPraticaRiferimento "
      "INNER JOIN agTipiAttiv tr ON r1.att_IDTipoAttiv = tr.tav_ID "
      "WHERE prPratiche.pra_IDPraticaRiferimento > 0 AND prPratiche.pra_RegistrazioneDifferita = 'U' "
      "AND t1.tav_IDTipoAdempimento = 1 AND tr.tav_IDTipoAdempimento = 1) tmp "
      "ON adEstremi.est_IDAttivita = tmp.IDAttivita",
      // 6. The registration date.
      "UPDATE agAttivita SET att_DataEffettiva = tmp.att_DataEffettiva "
      "FROM agAttivita INNER JOIN agTipiAttiv ON agAttivita.att_IDTipoAttiv = agTipiAttiv.tav_ID "
      "INNER JOIN (SELECT prPratiche.pra_IDPraticaRiferimento, agAttivita.att_DataEffettiva "
      "FROM prPratiche INNER JOIN agAttivita ON agAttivita.att_IDPratica = prPratiche.pra_ID "
      "INNER JOIN agTipiAttiv ON agAttivita.att_IDTipoAttiv = agTipiAttiv.tav_ID "
      "WHERE prPratiche.pra_IDPraticaRiferimento > 0 AND agTipiAttiv.tav_IDTipoAdempimento = 1) tmp "
      "ON agAttivita.att_IDPratica = tmp.pra_IDPraticaRiferimento "
      "WHERE agTipiAttiv.tav_IDTipoAdempimento = 1",
  };
  return fixes;
}

bool AggiornaDB_RV_33_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_33_SP1", kNoLine);
  // Stopping at the first failure protects data: if the copy of the sending codes failed and the
  // next statement still ran, it would erase them from the referring practices with no copy made.
  for (const auto& sql : CorrezioniPraticaRiferimento())
    if (!step.Execute(sql)) return false;
  return true;
}

bool AggiornaDB_RV_33_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_33_SP2", kNoLine);
  bool ok = false;
  // The table update decides the answer. `ok` starts as false, so a call that does not complete
  // counts as a failure, and the relief and recurrence work after it is then not attempted. The
  // results of those two calls are not looked at.
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2008); });
  if (!ok) return false;
  step.Do([&] { refdata::SetAgevolazioniUnico_062008(ctx); });
  step.Do([&] { refdata::CancellaRicorrenze(step.Session()); });
  return true;
}

namespace {

// A card field type found by its description or added with `tipo`; the
// settings of its selectable values (count, then one per value), each
// unless its key exists. False when the field type has no ID or a setting's
// batch failed; with `stopAtFailure` the first failed batch ends it.
bool CampoScheda(Step& step, std::string_view description, std::string_view tipo,
                 const std::vector<std::string_view>& values, bool stopAtFailure = false) {
  // The settings are tied to the field type through its ID, which becomes part of their keys. With
  // ID 12 and the three values 65, 60 and 59, the batches create SCHEDA_CAMPO_NSELEZ_12 = 3 and
  // then SCHEDA_CAMPO_SELEZ_12_1, _12_2 and _12_3. The numbering starts at 1, hence the i + 1
  // below.
  auto writer = NewWriter(step);
  if (!writer) return false;
  const int64_t id = TrovaOInserisci(step, *writer, "SchedeTipiCampo", "sti_Descrizione", description, "sti_ID",
                                     {{"sti_Descrizione", T(description)}, {"sti_Tipo", T(tipo)}});
  writer.reset();
  // Keys on ID 0 would belong to no field type.
  if (id == 0) return false;
  const std::string n = std::to_string(id);
  // The count goes through NuovaConfigurazione like the values, so an existing one is kept. Making
  // a value list longer does not raise the count where the key is already present.
  std::vector<std::string> batches = {NuovaConfigurazione("SCHEDA_CAMPO_NSELEZ_" + n, std::to_string(values.size()))};
  for (size_t i = 0; i < values.size(); ++i)
    batches.push_back(NuovaConfigurazione("SCHEDA_CAMPO_SELEZ_" + n + "_" + std::to_string(i + 1), values[i]));
  bool all = true;
  for (const auto& sql : batches) {
    // A failure is remembered but by default does not end the loop, so the remaining values still
    // get their settings. A caller that must stop, such as AggiornaDB_RV_34_SP3, asks for it with
    // stopAtFailure.
    if (step.Execute(sql)) continue;
    all = false;
    if (stopAtFailure) break;
  }
  return all;
}

}  // namespace

// In the clean-up of part 2 the order counts: recurring activities that have no duration or an
// unusable period go first, which leaves their recurrences without an activity. The exceptions are
// found through those orphaned recurrences, so they must be deleted before the recurrences
// themselves.
bool AggiornaDB_RV_33_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_33_SP3", kNoLine);
  // 1.
  const std::pair<std::string_view, std::string_view> keywords[] = {
      {"CLT", "coltivator,dirett"}, {"COM", "soci"},          {"SNP", "soci,non,partecip,lavorazion"},
      {"SOP", "soci,oper"},         {"SOU", "soci,unic"},     {"SOR", "soci,acc.ari"},
      {"SOC", "soci,acc.anti"},     {"SOA", "soci,amministrator"}, {"SNP", "soci,non,partecip,lavorazion"},
  };
  // The code is matched within CAM, as table or as parent table, so an equal code in another group
  // keeps its words.
  for (const auto& [code, words] : keywords)
    step.Execute("UPDATE TabFedra60 SET fed_DaEva = " + Quoted(words) + " WHERE fed_Codice = " + Quoted(code) +
                 " AND (fed_Tabella = 'CAM' OR fed_SupTabella = 'CAM')");
  // 2.
  for (const char* sql : {
           "DELETE FROM agAttivita WHERE att_Durata IS NULL AND att_ID IN (SELECT ric_IDAttivita FROM agRicorrenza)",
           "DELETE FROM agAttivita WHERE att_ID IN (SELECT ric_IDAttivita FROM agRicorrenza WHERE ric_TipoIntervallo = "
           "0 AND ric_DataInizio IS NOT NULL AND (ric_DataScadenza IS NULL OR ric_DataInizio > ric_DataScadenza))",
           "DELETE FROM agAttivita WHERE att_ID IN (SELECT agRicorrenza.ric_IDAttivita FROM agRicorrenza INNER JOIN "
           "agAttivita a ON a.att_ID = agRicorrenza.ric_IDAttivita WHERE agRicorrenza.ric_TipoIntervallo = 0 AND "
           "agRicorrenza.ric_DataInizio IS NULL AND (agRicorrenza.ric_DataScadenza IS NULL OR a.att_Data > "
           "agRicorrenza.ric_DataScadenza))",
           "DELETE FROM agEccezioneRicorrenza WHERE eri_IDRicorrenza IN (SELECT ric_ID FROM agRicorrenza WHERE "
           "ric_IDAttivita NOT IN (SELECT att_ID FROM agAttivita))",
           "DELETE FROM agRicorrenza WHERE ric_IDAttivita NOT IN (SELECT att_ID FROM agAttivita)",
       })
    step.Execute(sql);
  // 3.
  CampoScheda(step, "Modalità di pagamento", "Z",
              {"<Non definito>", "Contanti", "Bonifico", "Assegno", "Misto", "Diverso"});
  // 4.
  step.Do([&] { refdata::ControlloVersioneFalliti(ctx); });
  step.Do([&] { refdata::AggiornaTabellaFallitiSinonimi(ctx); });
  return true;
}

bool AggiornaDB_RV_33_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_33_SP4", kNoLine);
  const std::pair<std::string_view, int> names[] = {
      {"COMITATO DI CONTROLLO GESTIONE", 11}, {"CONSIGLIO DI GESTIONE", 12}, {"CONSIGLIO DI SORVEGLIANZA", 13}};
  // Rows are found by their full description within FAM and get the numbers 11 to 13. A
  // description that is not on file matches nothing, and no row is added for it.
  for (const auto& [description, number] : names)
    step.Execute("UPDATE TabFedra60 SET fed_NroEnum = " + std::to_string(number) +
                 " WHERE fed_Descrizione = " + Quoted(description) +
                 " AND (fed_Tabella = 'FAM' OR fed_SupTabella = 'FAM')");
  return true;
}

bool AggiornaDB_RV_33_SP4_2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_33_SP4_2", kNoLine);
  Uffici(step, {"795", "796", "797", "798", "799", "A86", "A76"},
         {{"TGD", "BOLOGNA 1"}, {"TGE", "BOLOGNA 2"}, {"TGF", "BOLOGNA 3"}, {"TGR", "IMOLA"}});
  return true;
}

// ---- Suite Ornavia 3.4 ----

namespace {

// One messaging automation, spread over four tables: name, description and context go to
// gmeCfgAutomatismo, the event to gmeCfgAutEvento, the sending details to gmeCfgAutAzione, and the
// filter is written by the function in `filtro`. `documento` starts with a backslash because it is
// appended directly to the program folder.
struct Automatismo {
  std::string_view nome, descrizione;
  int contesto;
  // Called with the step's session, its writer and the ID of the automation. Each row names its
  // own function, so a new automation needs one with this signature.
  int64_t (*filtro)(db::DbSession&, db::DbRowWriter&, int64_t&);
  int evento;
  int tipoInvio;
  std::string_view oggetto;
  int tipoDocumento;
  std::string_view documento, opzioni;
  int tipoDestinatari;
};

const Automatismo kAutomatismi[] = {
    {"Modifica data appuntamento", "Invio SMS alle parti per modifica data appuntamento", 1,
     refdata::SetIDTipoAttivitaAppuntamento, 102, 3, "Modifica data appuntamento", 1,
     "\\Modelli\\Ruzuviza\\sms_AvvisoAppuntamento.qnm", "", 10},
    {"Ritiro copie", "Invio SMS per ritiro copie atto", 1, refdata::SetIDTipoAttivitaStipula, 104, 3,
     "Ritiro copie atto", 1, "\\Modelli\\Ruzuviza\\sms_AvvisoRitiroCopia.qnm", "40", 2},
    {"Richiesta documentazione", "Invio lettera per richiesta documentazione", 2, refdata::SetIDTipoAtto, 202, 1,
     "Richiesta documentazione", 2, "\\Modelli\\Ruzuviza\\Richiesta Documentazione.qnm", "", 2},
};

void Automatismi(Step& step) {
  auto writer = NewWriter(step);
  if (!writer) return;
  const std::string pathMain = step.Context().paths ? step.Context().paths->PathMain : std::string();
  for (const auto& a : kAutomatismi) {
    // The name decides for the whole automation: when it is found, or the lookup could not be
    // made, the filter, event and action are skipped too. An automation the user has since changed
    // is therefore not touched.
    if (Trova(step, "gmeCfgAutomatismo", "cma_Nome", a.nome, "cma_ID") != std::optional<int64_t>(0)) continue;
    int64_t id = WriteRow(step, *writer, "gmeCfgAutomatismo", "cma_ID", 0,
                          {{"cma_Nome", T(a.nome)},
                           {"cma_Descrizione", T(a.descrizione)},
                           {"cma_TipoInvio", I(2)},
                           {"cma_Stato", I(2)},
                           {"cma_enContesto", I(a.contesto)}});
    if (id == 0) continue;
    // Taken before the filter function runs. That function receives `id` by non-const reference,
    // while the event and the action below use this text and so stay tied to the row just written.
    const std::string key = std::to_string(id);
    // Filter, event and action each have a guard on the automation's ID, so one that is already
    // there under this ID is not doubled.
    if (Trova(step, "gmeCfgAutFiltro", "caf_IDAutomatismo", id, "caf_ID", true) == std::optional<int64_t>(0))
      step.Do([&] { a.filtro(step.Session(), *writer, id); });
    step.Execute(GuardedBatch("gmeCfgAutEvento", "cae_IDAutomatismo = " + key,
                              {"   INSERT INTO gmeCfgAutEvento (cae_enEvento, cae_Valore, cae_IDAutomatismo) VALUES (" +
                               std::to_string(a.evento) + ", '', " + key + ")"}));
    // The program folder is a setting of the installation: quoted.
    step.Execute(GuardedBatch(
        "gmeCfgAutAzione", "cai_IDAutomatismo = " + key,
        {"   INSERT INTO gmeCfgAutAzione (cai_TipoInvio, cai_Oggetto, cai_TipoDocumento, cai_Documento, cai_Opzioni, "
         "cai_TipoDestinatari, cai_IDAutomatismo, cai_Destinatari, cai_Testo) VALUES (" +
         std::to_string(a.tipoInvio) + ", " + Quoted(a.oggetto) + ", " + std::to_string(a.tipoDocumento) + ", " +
         Quoted(pathMain + std::string(a.documento)) + ", " + Quoted(a.opzioni) + ", " +
         std::to_string(a.tipoDestinatari) + ", " + key + ", '', '')"}));
  }
}

}  // namespace

bool AggiornaDB_RV_34(StepContext& ctx) {
  // The first two statements decide the answer: if either fails, the step ends with false before
  // the offices, states and automations. Those later parts do not change the result, and they test
  // for existing rows, so running them again adds no duplicates.
  Step step(ctx, "AggiornaDB_RV_34", kNoLine);
  // 1.-2.
  if (!step.Execute("IF NOT EXISTS(SELECT * FROM Classificazioni WHERE cla_COD = 'INTERMEDIARIO') INSERT INTO "
                    "Classificazioni (cla_COD,cla_Descrizione) VALUES ('INTERMEDIARIO','Intermediario abituale')"))
    return false;
  // The pattern stops before the last letter, so it covers both "plusvalenza" and "plusvalenze".
  // Only an empty or NULL code is filled; a code already assigned stays.
  if (!step.Execute("UPDATE paTipiVoce SET tvo_CodTributo = '999T' WHERE tvo_Descrizione LIKE '%plusvalenz%' AND "
                    "(tvo_CodTributo IS NULL OR tvo_CodTributo = '')"))
    return false;
  // 3.
  Uffici(step, {"RE3", "RD2", "RA8", "RA9", "812", "R56", "RCT"},
         {{"TEH", "BENEVENTO"},
          {"TAU", "PESCARA"},
          {"TG3", "RIMINI"},
          {"TIP", "TRIESTE"},
          {"TJZ", "VITERBO"},
          {"TRF", "ISERNIA"}});
  // 4.
  if (auto writer = NewWriter(step)) {
    // Each state is looked up by the text it is stored with, so a rerun finds it again. A state
    // already on file keeps its own action, colour and order, since the zeros apply to new rows.
    for (const char* stato : {"visure in corso", "relazione preliminare inviata alla banca", "atto in preparazione",
                              "data di stipula", "adempimenti in corso", "atto registrato", "atto trascritto",
                              "atto iscritto unico per reg. imp. e conser.", "è possibile richiedere il fascicolo"})
      TrovaOInserisci(step, *writer, "prStatiPratica", "tsp_Descrizione", stato, "tsp_ID",
                      {{"tsp_Descrizione", T(stato)}, {"tsp_Azione", I(0)}, {"tsp_Colore", I(0)}, {"tsp_Ordine", I(0)}});
  }
  // 5.
  Automatismi(step);
  return true;
}

namespace {

// The two surrogation descriptions of species 19, code '800', as the release
// wrote them (a double blank in the first, a typographic apostrophe in the
// second); AggiornaDB_RV_34_SP1 adds them, AggiornaDB_RV_34_SP4 rewrites them.
constexpr std::string_view kDescrizioniSurrogazione[] = {
    "Surrogazione ai sensi dell'art. 8, comma  2, del D.L. 7/2007",
    "Surrogazione in quota di mutuo frazionato ai sensi dell’art. 8, comma 2, DL 7/2007",
};

// Used both for adding the rows and for rewriting them, which keeps the two steps to the same
// values. The key is not in the list because WriteRow takes it separately.
std::vector<Column> ColonneSurrogazione(std::string_view description) {
  return {{"tbd_IDTipoConvenzione", I(0)},
          {"tbd_IDSpecie", I(19)},
          {"tbd_Descrizione", T(description)},
          {"tbd_Codice", T("800")}};
}

// The row of that description; the row test quotes the value itself, so the
// description goes to it as stored and a rerun finds its own rows. No value
// when the lookup could not be made.
std::optional<int64_t> TrovaSurrogazione(Step& step, std::string_view description) {
  return Trova(step, "notaTabDescrizioneAtti", "tbd_Descrizione", description, "tbd_ID");
}

}  // namespace

bool AggiornaDB_RV_34_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_34_SP1", kNoLine);
  // The list is fetched and its structure checked before anything is written, so a list that
  // cannot be used leaves both databases as they were.
  const release::List* uffici = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP1.UfficioEntrate");
  if (!uffici) return false;
  std::string problem;
  const std::vector<std::string> istruzioni = IstruzioniUffici(*uffici, 4, problem);
  if (!problem.empty()) return ListaNonUsabile(step, *uffici, problem);

  EseguiUffici(step, istruzioni);
  // This alone decides the answer from here on. It starts as false, so a synonym update that does
  // not complete makes the step answer false, although the offices and descriptions have been
  // dealt with.
  bool sinonimi = false;
  step.Do([&] { sinonimi = refdata::AggiornaTabellaFallitiSinonimi(ctx); });
  // The descriptions follow whatever the synonyms answered.
  if (auto writer = NewWriter(step)) {
    for (std::string_view description : kDescrizioniSurrogazione)
      if (TrovaSurrogazione(step, description) == std::optional<int64_t>(0))
        WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", 0, ColonneSurrogazione(description));
  }
  return sinonimi;
}

bool AggiornaDB_RV_34_SP2(StepContext& ctx) {
  // The statements of part 1 build on each other. The card rows are found through the old field
  // description, so 0 must become '59' and 1 must become '60' before the description changes.
  // CampoScheda in part 4 then looks for the new description and finds the renamed type; without
  // the rename it would add a second one.
  Step step(ctx, "AggiornaDB_RV_34_SP2", kNoLine);
  Uffici(step, {"809", "R4J"}, {});
  return true;
}

bool AggiornaDB_RV_34_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_34_SP3", kNoLine);
  const release::List* codici = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP3.TabFedra60");
  const release::List* uffici = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP3.UfficioEntrate");
  // Both lists must be there before either is used, so that the codes are not written when the
  // offices could not follow.
  if (!codici || !uffici) return false;
  std::string problem;
  const std::vector<std::string> istruzioni = IstruzioniUffici(*uffici, 1, problem);
  if (!problem.empty()) return ListaNonUsabile(step, *uffici, problem);

  // 1. The Fedra Plus 6.0 switch of the cards becomes a choice of version.
  for (const char* sql : {
           "UPDATE SchedeRighe SET sri_Stringa = '59' FROM SchedeRighe INNER JOIN SchedeTipiCampo ON "
           "SchedeRighe.sri_IDTipo = SchedeTipiCampo.sti_ID WHERE SchedeTipiCampo.sti_Descrizione = 'Usa specifiche "
           "Fedra Plus 6.0' AND SchedeRighe.sri_Booleano = 0",
           "UPDATE SchedeRighe SET sri_Stringa = '60' FROM SchedeRighe INNER JOIN SchedeTipiCampo ON "
           "SchedeRighe.sri_IDTipo = SchedeTipiCampo.sti_ID WHERE SchedeTipiCampo.sti_Descrizione = 'Usa specifiche "
           "Fedra Plus 6.0' AND SchedeRighe.sri_Booleano = 1",
           "UPDATE SchedeTipiCampo SET sti_Tipo = 'Z' WHERE sti_Tipo = 'z'",
           "UPDATE SchedeTipiCampo SET sti_Descrizione = 'Seleziona specifiche FedraPlus', sti_Tipo = 'Z' WHERE "
           "sti_Descrizione = 'Usa specifiche Fedra Plus 6.0'",
       })
    if (!step.Execute(sql)) return false;

  // 2. The codes of the release, top-level except the one under ORG.
  struct Riga {
    std::string table, superTable, code, description;
    int64_t number;
  };
  // The rows own their texts and stay alive until AddFedraCodes returns. The codes are built in a
  // second loop, once `righe` has stopped growing, so that nothing taken from its elements can be
  // invalidated by a reallocation.
  std::vector<Riga> righe;
  for (size_t r = 0; r < codici->Size(); ++r)
    righe.push_back({codici->Text(r, "fed_Tabella"), codici->Text(r, "fed_SupTabella"), codici->Text(r, "fed_Codice"),
                     codici->Text(r, "fed_Descrizione"), codici->Int(r, "fed_NroEnum")});
  std::vector<FedraCode> codes;
  for (const auto& r : righe) codes.push_back({r.table, r.superTable, r.code, r.description, false, r.number});
  if (!AddFedraCodes(step, codes)) return false;

  // 3. Withdrawn from 6.5.
  const std::pair<const char*, const char*> ritirati[] = {{"ORG", "DIR"}, {"ORG", "DL2"}, {"ORG", "DR"},
                                                          {"ORG", "RE"},  {"CAT", "DT"},  {"CAT", "PFT"}};
  // The codes are not deleted: fed_Fedra60 = 1 and fed_Fedra65 = 0 keep them for the older version
  // and withdraw them from the newer.
  for (const auto& [table, code] : ritirati) {
    // An ORG code is top-level and has no parent table, while the two CAT codes sit under ORG.
    // NULL needs IS NULL, as a comparison with = would match no row, so the whole condition is
    // chosen here and not just a value.
    const std::string parent = std::string(table) == "CAT" ? "fed_SupTabella='ORG'" : "fed_SupTabella is null";
    if (!step.Execute(std::string("UPDATE TabFedra60 SET fed_Fedra60=1,fed_Fedra65=0 WHERE fed_Tabella='") + table +
                      "' AND " + parent + " AND fed_Codice='" + code + "'"))
      return false;
  }

  // 4.
  if (!CampoScheda(step, "Seleziona specifiche FedraPlus", "Z", {"65", "60", "59"}, true)) return false;

  // 5.
  EseguiUffici(step, istruzioni);
  return true;
}

namespace {

// The surrogation family of base deed 50, once deed 50 itself is written:
// its business kind and deed kind with their links, its attributes, its
// statistic-code and fee-condition rows and its M69 business code.
void FamigliaSurroga(Step& step, db::DbRowWriter& writer, const release::List& attributi,
                     const release::List& codiciStat, const release::List& onorari) {
  // Must run once per database. Most of what follows is a plain insert with no test for existing
  // rows, and a second run would double it. The caller ensures this by coming here only when it
  // has just written deed 50.
  const int64_t negozio = WriteRow(step, writer, "prTipiNegozio", "tne_ID", 0,
                                   {{"tne_Descrizione", T("Surroga con Annotazione")},
                                    {"tne_NomeDanti", T("Datore di ipoteca")},
                                    {"tne_NomeAventi", T("Creditore")},
                                    {"tne_IDTipoBase", I(50)},
                                    {"tne_ConDanti", I(1)},
                                    {"tne_ConAventi", I(1)},
                                    {"tne_ARepertorio", T("E")},
                                    {"tne_AIndice", T("E")},
                                    {"tne_CodiceIndicazioneSommaria", T("SURROGA")}});
  // Its ID is needed for the links below, which is why both kinds are written first. A 0 from
  // either write is handled there.
  const int64_t convenzione = WriteRow(step, writer, "prTipiConvenzione", "tcv_ID", 0,
                                       {{"tcv_Descrizione", T("Mutuo con surroga")},
                                        {"tcv_daEVA", I(0)},
                                        {"tcv_ModoCalcoloOnorario", I(2)},
                                        {"tcv_ModoCalcoloCodStat", I(2)},
                                        {"tcv_IDTipoNegozioCodStat", I(0)}});
  // A kind that could not be written gets no link.
  auto collega = [&](int64_t tipoNegozio) {
    step.Execute("INSERT INTO prTipiNegozioConvenzione (tnc_IDTipoConvenzione, tnc_IDTipoNegozio) VALUES (" +
                 std::to_string(convenzione) + ", " + std::to_string(tipoNegozio) + ")");
  };
  // Without the deed kind no link has a meaning and none is written. With it, the new business
  // kind is linked if it was written, and kind 4, which is named by its fixed ID, is linked
  // regardless.
  if (convenzione != 0) {
    if (negozio != 0) collega(negozio);
    collega(4);
  }
  for (size_t r = 0; r < attributi.Size(); ++r)
    step.Execute("INSERT INTO prTabAttributiConvBase (tab_IDAttributo, tab_IDConvenzioneBase, tab_Ordine) VALUES (" +
                 std::to_string(attributi.Int(r, "tab_IDAttributo")) + ", " +
                 std::to_string(attributi.Int(r, "tab_IDConvenzioneBase")) + ", " +
                 std::to_string(attributi.Int(r, "tab_Ordine")) + ")");
  step.Execute("INSERT INTO prTabAttributi (tat_ID, tat_Descrizione, tat_Visibile, tat_Tipo) VALUES (73, 'Surroga "
               "parziale', 1, 3)");
  for (size_t r = 0; r < codiciStat.Size(); ++r)
    step.Execute("INSERT INTO repCalcCodiciStat (rcs_IDConvenzioneBase, rcs_CodiceStat, rcs_IDTipoNegozio) VALUES (" +
                 std::to_string(codiciStat.Int(r, "rcs_IDConvenzioneBase")) + ", " +
                 std::to_string(codiciStat.Int(r, "rcs_CodiceStat")) + ", " +
                 std::to_string(codiciStat.Int(r, "rcs_IDTipoNegozio")) + ")");
  // Written through WriteRow because the table has a key, con_ID, to be drawn for each row. The
  // attribute links and statistic codes above name no such key and go in as plain INSERTs.
  for (size_t r = 0; r < onorari.Size(); ++r)
    WriteRow(step, writer, "repCalcOno", "con_ID", 0,
             {{"con_IDConvenzioneBase", I(onorari.Int(r, "con_IDConvenzioneBase"))},
              {"con_IDTariffario", I(onorari.Int(r, "con_IDTariffario"))},
              {"con_DescrCondizione", T(onorari.Text(r, "con_DescrCondizione"))}});
  step.Execute("INSERT INTO M69TabCodiciNegozio (mtc_IDConvBaseNegozio, mtc_CodNegozio) VALUES (50, 9999)");
}

}  // namespace

bool AggiornaDB_RV_34_SP4(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_34_SP4", kNoLine);
  const release::List* attributi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP4.prTabAttributiConvBase");
  const release::List* codiciStat = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP4.repCalcCodiciStat");
  const release::List* onorari = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_34_SP4.repCalcOno");
  // The lists are needed only if deed 50 is missing, but they are required up front. Otherwise
  // deed 50 could be written without its rows, and as its presence marks the family as complete,
  // no later run would add them.
  if (!attributi || !codiciStat || !onorari) return false;

  if (auto writer = NewWriter(step)) {
    // 1. Deed 50 marks the family: the rung's second run finds it and adds
    // nothing. The family hangs on deed 50, so it is made only when deed 50
    // itself could be written; else the next run tries it whole again.
    if (Trova(step, "ntrTipiConvenzione", "ntc_ID", 50, "ntc_ID", true) == std::optional<int64_t>(0) &&
        step.Execute("INSERT INTO ntrTipiConvenzione (ntc_ID, ntc_Descrizione, ntc_NomeDanti, ntc_NomeAventi, "
                     "ntc_Verbo) VALUES (50, 'Surrogazione', 'Creditore', 'Mutuatario', 'Surroga')"))
      FamigliaSurroga(step, *writer, *attributi, *codiciStat, *onorari);
    // 2. Found: rewritten with the same values.
    for (std::string_view description : kDescrizioniSurrogazione)
      if (const auto found = TrovaSurrogazione(step, description))
        WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", *found, ColonneSurrogazione(description));
  }
  // 3.
  bool ok = false;
  // The answer is that of this update alone. It is attempted even when no writer could be had for
  // the parts above.
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2010); });
  return ok;
}

bool AggiornaDB_RV_34_SP4_rc4(StepContext& ctx) {
  // The 16 is the length of 'sac_progr_utente' and has to change with it. A key such as
  // sac_progr_utente7 is deleted, while one that differs at an underscore stays.
  Step step(ctx, "AggiornaDB_RV_34_SP4_rc4", kNoLine);
  // Compared as a prefix: in LIKE the underscores of the key would match any
  // character.
  return step.Execute("DELETE FROM ntrConfigurazioni WHERE LEFT(cfg_CodConfig, 16) = 'sac_progr_utente'");
}

// ---- Suite Ornavia 3.5 ----

bool AggiornaDB_RV_35_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_35_SP2", kNoLine);
  // A null `tipo` marks a sanction whose amounts are not to be touched; `minimo` and `massimo` are
  // then null as well and are not read. The amounts are texts with a decimal comma, quoted like
  // the others.
  struct Sanzione {
    int id;
    const char* tipo;
    const char* minimo;
    const char* massimo;
    const char* legge;
  };
  const Sanzione sanzioni[] = {
      {1, nullptr, nullptr, nullptr, "Art. 20 del D.L. 249/2006 (ex 136 L.N.)"},
      {2, "Euro", "5,00", "45,00", "Art. 21 del D.L. 249/2006 (ex 137 L.N.)"},
      {3, "Euro", "30,00", "240,00", "Art. 21 del D.L. 249/2006 (ex 137 L.N.)"},
      {4, "Euro", "200,00", "900,00", "Art. 21 del D.L. 249/2006 (ex 137 L.N.)"},
      {5, nullptr, nullptr, nullptr, "Art. 22 del D.L. 249/2006 (ex 138 L.N.)"},
      {6, nullptr, nullptr, nullptr, "Art. 22 del D.L. 249/2006 (ex 138 L.N.)"},
      {7, nullptr, nullptr, nullptr, "Art. 24 del D.L. 249/2006 (ex 142 L.N.)"},
  };
  for (const auto& s : sanzioni) {
    // The law is set for every row. For ID 2 the type and the amounts 5,00 and 45,00 are put in
    // front of it; for ID 1 the UPDATE has san_Legge alone, and the amounts on file survive.
    std::string set = "san_Legge = " + Quoted(s.legge);
    if (s.tipo)
      set = "san_Tipo = " + Quoted(s.tipo) + ", san_Minimo = " + Quoted(s.minimo) + ", san_Massimo = " +
            Quoted(s.massimo) + ", " + set;
    // A failure ends the step with the earlier rows already updated. That does no harm to a rerun,
    // which writes the same constants to the same IDs.
    if (!step.Execute("UPDATE ispSanzione SET " + set + " WHERE san_ID = " + std::to_string(s.id))) return false;
  }
  return true;
}

bool AggiornaDB_RV_35_SP2a(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_35_SP2a", kNoLine);
  bool ok = false;
  // `ok` starts as false, so the step answers true only if the update ran and reported success.
  step.Do([&] { ok = refdata::AggiornaTabUsufrutto(ctx, 2011); });
  return ok;
}

// ---- Check types at fixed IDs (3.5 and 4.0) ----

bool AggiungiTipoErrore(Step& step, const release::List& tipi, size_t row) {
  // The suite knows these check types by fixed IDs, yet the key is drawn from a counter. So the
  // counter is set to one below the wanted ID, a new row is written, and the ID it received is
  // compared with the wanted one. For 114 the counter becomes 113 and the next key is 114. True
  // means the type is there, whether found or just added.
  const int64_t n = tipi.Int(row, "err_ID");
  const auto trovato = Trova(step, "errTipoErrori", "err_ID", dbkit::Valore(n), "err_ID", true);
  // Not known to be missing: nothing is written, and the chain stops.
  if (!trovato) return false;
  if (*trovato != 0) return true;

  // The next key drawn is the counter plus one.
  bool inserito = false;
  // If the counter could not be set, nothing is inserted, because the row would come out under
  // some other ID.
  if (step.Execute("UPDATE Contatori SET Contatore=" + std::to_string(n - 1) + " WHERE Tabella='errTipoErrori'")) {
    int64_t nuovo = 0;
    step.Do([&] {
      auto writer = step.Session().NewRowWriter();
      writer->Reset();
      writer->Table("errTipoErrori");
      writer->KeyColumn("err_ID", 0);
      // The two references go through AddIdField and the other columns through AddField, as in the
      // practice type of the 3.2 step.
      writer->AddIdField("err_IDSanzione", tipi.Int(row, "err_IDSanzione"));
      writer->AddIdField("err_IDCategoria", tipi.Int(row, "err_IDCategoria"));
      writer->AddField("err_Gruppo", false, T(tipi.Text(row, "err_Gruppo")));
      writer->AddField("err_Attivato", false, I(1));
      writer->AddField("err_Messaggio", false, T(tipi.Text(row, "err_Messaggio")));
      writer->AddField("err_Controllo", false, T(tipi.Text(row, "err_Controllo")));
      writer->AddField("err_Dettaglio", false, T(tipi.Text(row, "err_Dettaglio")));
      // Only the check types that cite a law get one.
      if (!tipi.IsNull(row, "err_Legge")) writer->AddField("err_Legge", false, T(tipi.Text(row, "err_Legge")));
      writer->Execute(0, nuovo, inserito);
    });
    // A table without its counter row draws its key elsewhere: the suite
    // would never find the check type under another ID.
    if (inserito && nuovo != n) {
      // A row under the wrong ID counts as a failure. AggiornaDB_RV_35 then stops its loop, and
      // the next types are not attempted.
      inserito = false;
      step.Do([&] {
        sys::Raise(sys::errnum::kInternal,
                   "errTipoErrori: il tipo " + std::to_string(n) + " ha ricevuto l'ID " + std::to_string(nuovo));
      });
    }
  }
  // Runs whether or not the insert succeeded, because the counter may have been moved below keys
  // in use. With types up to 150 on file and the counter left at 114, the next draw would give a
  // key that is already taken.
  step.Do([&] { dbkit::AllineaContatoriDellaTabella(step.Session(), "errTipoErrori", "err_ID"); });
  return inserito;
}

bool AggiornaDB_RV_35(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_35", kNoLine);
  // The list is obtained before the first write; without it the step answers false and changes
  // nothing.
  const release::List* tipi = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_35.errTipoErrori");
  if (!tipi) return false;
  // Every stage runs only while everything before it succeeded; a failure
  // skips the rest and the step answers false.
  // 1. Check types 114 to 120, each once the one before is there.
  bool ok = true;
  // Testing `ok` first means that a failed type ends the loop before the next row is read. Types
  // already present answer true, so a rerun passes over them and resumes at the first missing one.
  for (size_t r = 0; ok && r < tipi->Size(); ++r) ok = AggiungiTipoErrore(step, *tipi, r);
  // 2.
  if (ok)
    ok = step.Execute("IF NOT EXISTS (SELECT * FROM prTipiPratica WHERE tpr_Bozze = 'Successioni') "
                      "UPDATE prTipiPratica SET tpr_Bozze = 'Successioni' WHERE tpr_IDCategoriaAtto IN (SELECT "
                      "cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'CATEGORIA_CIS')");
  // 3.
  const std::pair<std::string_view, std::string_view> tributi[] = {
      {"675T", "SANZIONE PECUNIARIA IMPOSTA DI BOLLO"},
      {"671T", "SANZIONE PECUNIARIA IMPOSTA DI REGISTRO"},
      {"674T", "SANZIONE PECUNIARIA IMPOSTA E TASSE IPOTECARIE E CATASTALI"},
      {"687T", "SANZIONE PECUNIARIA IMPOSTE SOSTITUTIVE DELLE IMPOSTE INDIRETTE"},
      {"672T", "SANZIONE PECUNIARIA IMPOSTE SULLE SUCCESSIONI E DONAZIONI"},
      {"673T", "SANZIONE PECUNIARIA INVIM"},
  };
  for (const auto& [code, description] : tributi) {
    // Covers both cases: a failure in an earlier stage, where not one code is written, and a
    // failure of the previous code in this loop.
    if (!ok) break;
    // A tax code already on file keeps its own description, since the guard looks at the code
    // alone.
    ok = step.Execute("IF NOT EXISTS ( SELECT * FROM TabCodTributi WHERE tct_CodiceTributo = " + Quoted(code) +
                      ") INSERT INTO TabCodTributi (tct_CodiceTributo, tct_Descrizione) VALUES (" + Quoted(code) +
                      "," + Quoted(description) + ")");
  }
  // 4. The suite's global object gets the session; nothing comes back.
  if (ok) {
    // The object lives for this block only, so it is gone before the step returns. Attaching the
    // session does not affect `ok`.
    suite::SuiteGlobals globals;
    step.Do([&] { globals.AttachSession(step.Session()); });
  }
  return ok;
}

}  // namespace steps
