// Suite Ornavia 5.0: practice history, document types and states, the tax
// settlement fulfilment, judicial division and bankruptcy practice types,
// judicial-sale drafts and settings, the agenda of delegated judicial
// sales, and the act descriptions of the registry notes of June 2015.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Agenda.h"
#include "refdata/Fedra.h"
#include "refdata/GestioneDocumentale.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/ReleaseList.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"

namespace steps {

namespace {

// Adds the setting unless one of that key exists; IDs of reference and
// sub-module 0.
void AddSetting(Step& step, std::string_view key, int module, std::string_view value) {
  step.Execute(GuardedBatch("ntrConfigurazioni", "cfg_CodConfig = " + Quoted(key),
                            {"   INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, "
                             "cfg_CodConfig, cfg_Valore) VALUES (0, " + std::to_string(module) + ", 0, " + Quoted(key) +
                             ", " + Quoted(value) + ")"}));
}

// The values that set an activity type apart; every other column is 0 or
// empty.
struct TipoAttivita {
  std::string_view description;
  int parentNumero = 0;
  int parentVerso = 0;
  int parentAnticipo = 0;
  std::string_view categoria = "S";
  int classificazione = 0;
  int preavviso = 0;
  int parentSospensione = 0;
  int adempimento = 0;
  int avvGiorniPrima = 0;
  int colore = 0;
  int proprietario = 0;
};

std::vector<Column> ColumnsOf(const TipoAttivita& t, int64_t parent) {
  auto i = [](int64_t v) { return db::Value::Integer(v); };
  return {{"tav_Descrizione", db::Value::Text(std::string(t.description))},
          {"tav_NCopieAttoInBollo", i(0)},
          {"tav_NCopieAttoLibere", i(0)},
          {"tav_NCopieEsecutive", i(0)},
          {"tav_IDTipoAdempimento", i(t.adempimento)},
          {"tav_parentIDTipoAttiv", i(parent)},
          {"tav_parentNumero", i(t.parentNumero)},
          {"tav_parentNumeroDiChe", db::Value::Text("G")},
          {"tav_parentVerso", i(t.parentVerso)},
          {"tav_parentBase", db::Value::Text("G")},
          {"tav_parentAnticipo", i(t.parentAnticipo)},
          {"tav_Categoria", db::Value::Text(std::string(t.categoria))},
          {"tav_AvvGiorniPrima", i(t.avvGiorniPrima)},
          {"tav_Durata", db::Value::Text("")},
          {"tav_Scritturato", i(0)},
          {"tav_Colore", i(t.colore)},
          {"tav_Icona", i(0)},
          {"tav_Personale", i(0)},
          {"tav_IDProprietario", i(t.proprietario)},
          {"tav_NCopieAttoInBolloSenzaBollo", i(0)},
          {"tav_Appuntamento", db::Value::Bit(false)},
          {"tav_Classificazione", i(t.classificazione)},
          {"tav_Preavviso", i(t.preavviso)},
          {"tav_UnMisPreavviso", i(0)},
          {"tav_parentSospensione", i(t.parentSospensione)}};
}

// Inserts the type unless one of that description exists; answers the new
// ID, 0 when it existed (or the insert failed, or the lookup could not be
// made and nothing was written).
int64_t AddTipoAttivita(Step& step, db::DbRowWriter& writer, const TipoAttivita& t, int64_t parent) {
  if (Trova(step, "agTipiAttiv", "tav_Descrizione", std::string(t.description), "tav_ID") != std::optional<int64_t>(0))
    return 0;
  return WriteRow(step, writer, "agTipiAttiv", "tav_ID", 0, ColumnsOf(t, parent));
}

// Inserts the procedure unless one of that description exists: the new ID,
// or 0 when it existed (or nothing could be written).
int64_t AddProcedura(Step& step, db::DbRowWriter& writer, std::string_view description) {
  if (Trova(step, "agProcedure", "pro_Descrizione", std::string(description), "pro_ID") != std::optional<int64_t>(0))
    return 0;
  return WriteRow(step, writer, "agProcedure", "pro_ID", 0, {{"pro_Descrizione", db::Value::Text(std::string(description))}});
}

void Collega(Step& step, db::DbRowWriter& writer, int64_t procedura, int64_t tipo) {
  WriteRow(step, writer, "agProcTAttiv", "pta_ID", 0,
           {{"pta_IDProcedura", db::Value::Integer(procedura)},
            {"pta_IDTipoAttiv", db::Value::Integer(tipo)},
            {"pta_Opzionale", db::Value::Bit(false)},
            {"pta_IDOperatore", db::Value::Integer(0)}});
}

struct Bozza {
  const char* key;
  const char* path;
};

const Bozza kBozze[] = {
    {"BOZZA_AVVISO_SENZA_I", "\\Bozze\\Verbale d'asta\\Avvisi di Vendita\\AVVISO VENDITA senza Relate.qndx"},
    {"BOZZA_AVVISO_CON_I", "\\Bozze\\Verbale d'asta\\Avvisi di Vendita\\AVVISO VENDITA senza Relate.qndx"},
    {"BOZZA_VERBALE_SENZA_I", "\\Bozze\\Verbale d'asta\\Verbali\\VERBALE DI VENDITA senza incanto.QNDx"},
    {"BOZZA_VERBALE_CON_I", "\\Bozze\\Verbale d'asta\\Verbali\\VERBALE DI VENDITA con incanto.qndx"},
    {"BOZZA_VERBALE_MULT_BUSTA", "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE DI APERTURA BUSTE.qndx"},
    {"BOZZA_VERBALE_ASTANEGATIVA_SENZA_I", "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE NEGATIVO - BUSTE.qndx"},
    {"BOZZA_VERBALE_ASTANEGATIVA_CON_I", "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE NEGATIVO - INCANTO.qndx"},
    {"BOZZA_VERBALE_DISERZIONE_SENZA_I", "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE DISERZIONE - BUSTE.qndx"},
    {"BOZZA_VERBALE_DISERZIONE_CON_I",
     "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE DISERZIONE - 1 o 2 INCANTO.qndx"},
    {"BOZZA_VERBALE_DISERZIONE_RINV_TRIBUNALE",
     "\\Bozze\\Verbale d'asta\\Verbali Multipli\\VERBALE DISERZIONE - 3 INCANTO.qndx"},
};

}  // namespace

void BozzeAsteGiudiziarie(Step& step) {
  const std::string pathMain = step.Context().paths ? step.Context().paths->PathMain : std::string();
  for (const auto& b : kBozze) {
    step.Progress(std::string("Bozza: ") + b.key);
    // The program folder is a setting of the installation: quoted.
    AddSetting(step, b.key, 1, pathMain + b.path);
  }
}

void AstaSenzaIncanto(Step& step) {
  step.Progress("Creazione TipoAttivita: Asta senza incanto");
  int64_t id = 0;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (writer) {
    const auto found = Trova(step, "agTipiAttiv", "tav_Descrizione", "EI - Asta senza incanto", "tav_ID");
    id = found.value_or(0);
    // As "EI - Asta": the auction fulfilment, a deadline, warned 10 days
    // before, in the owner-less colour of the judicial sales.
    if (found == std::optional<int64_t>(0))
      id = WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0,
                    ColumnsOf({.description = "EI - Asta senza incanto",
                               .categoria = "S",
                               .adempimento = 19,
                               .avvGiorniPrima = 10,
                               .colore = 8,
                               .proprietario = -1},
                              0));
  }
  step.Progress("Assegno ID asta senza incanto a configurazione");
  // Without a type there is no ID to give; a setting holding 0 would stay
  // wrong, since a present setting is never written again.
  if (id > 0) AddSetting(step, "TIPOATTIVITA_ASTA_SENZAI", 1, std::to_string(id));
}

namespace {

// The error a writer that answered false is reported with before the step
// gives up: the writer itself reports only errors, not a refused batch.
constexpr long kScritturaRifiutata = 1002;

// The number a setting's text starts with, as the suite's Val reads it
// (leading blanks, a sign, digits); 0 when there is none.
int64_t ValoreNumerico(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t n = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (n > (INT64_MAX - 9) / 10) return 0;  // no key is that large
    n = n * 10 + (text[i] - '0');
  }
  return negative ? -n : n;
}

// The act category of the judicial sales: the setting, or (when it is
// missing) the category whose description names the real-estate executions,
// which is then recorded as the setting.
// A setting that could not be read is not added again, and gives no
// category (no practice type is added).
int64_t CategoriaProcedureEsecutive(Step& step) {
  bool found = false;
  std::string value;
  if (!ForEachRow(step, "SELECT cfg_Valore FROM ntrConfigurazioni WHERE cfg_CodConfig = 'CATEGORIA_PROCEDURE_ES'",
                  [&](const db::DbRecordset& rs) {
                    if (found) return;
                    found = true;
                    value = rs.Field("cfg_Valore").ToText();
                  })) {
    dbkit::CountFailedLookup();
    return 0;
  }
  if (found) return ValoreNumerico(value);
  int64_t id = 0;
  bool read = false;
  ForEachRow(step, "SELECT caa_ID FROM prCategorieAtto Where caa_Descrizione like 'EI%Esecuzion%'",
             [&](const db::DbRecordset& rs) {
               if (read) return;
               read = true;
               id = rs.Field("caa_ID").AsLong();
             });
  if (read) AddSetting(step, "CATEGORIA_PROCEDURE_ES", 1, std::to_string(id));
  return id;
}

void TipoPratica(Step& step, db::DbRowWriter& writer, std::string_view description, std::string_view nature,
                 int64_t category) {
  step.Do([&] {
    writer.Reset();
    writer.Table("prTipiPratica");
    writer.KeyColumn("tpr_ID", 0);
    writer.AddField("tpr_Descrizione", false, db::Value::Text(std::string(description)));
    writer.AddField("tpr_Natura", false, db::Value::Text(std::string(nature)));
    writer.AddField("tpr_Forma", false, db::Value::Text("P"));
    writer.AddField("tpr_CRE", false, db::Value::Text("C"));
    writer.AddIdField("tpr_IDCategoriaAtto", category);
    writer.AddField("tpr_Bozze", false, db::Value::Text("Trasferimenti"));
    writer.AddField("tpr_Directory", false, db::Value::Text(std::string(description)));
    writer.AddField("tpr_Frontespizio", false, db::Value::Text("StandardRV"));
    writer.AddIdField("tpr_IDProcedura", 0);
    writer.AddIdField("tpr_IDSchemaParcella", 0);
    writer.AddIdField("tpr_IDProntuario", 0);
    int64_t id = 0;
    bool ok = false;
    writer.Execute(0, id, ok);
  });
}

}  // namespace

bool AggiornaDB_RV_50(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_50", kEntrata);
  // 1.
  step.Progress("aggiorna cronologia pratiche");
  step.Do([&] { refdata::AggiornaCronologiaPratiche(step.Session()); });
  step.Progress("aggiorna tab fedra");
  step.Do([&] { refdata::AggiornaTabFedra60Vers671(ctx); });

  // 2. The document types and states the later stages rely on: a refused
  // write ends the step.
  struct Documento {
    const char* stage;
    bool state;
    long id;
    const char* description;
    long value;
  };
  const Documento documenti[] = {{"gdoTypologies: 14", false, 14, "Avvisi d'asta", 0},
                                 {"gdoTypologies: 15", false, 15, "Verbali d'asta", 0},
                                 {"gdoStates: 1", true, 1, "Bozza", 1},
                                 {"gdoStates: 2", true, 2, "Definitivo", 2}};
  for (const auto& d : documenti) {
    step.Progress(d.stage);
    bool ok = false;
    step.Do([&] {
        // The writers quote the description themselves.
      ok = d.state ? refdata::ScriviIn_gdoStates(step.Session(), d.id, d.description, d.value)
                   : refdata::ScriviIn_gdoTypologies(step.Session(), d.id, d.description);
    });
    if (!ok) {
      step.Do([&] {
        sys::Raise(kScritturaRifiutata, std::string(d.state ? "ScriviIn_gdoStates(" : "ScriviIn_gdoTypologies(") +
                                            std::to_string(d.id) + ") answered false");
      });
      return false;
    }
  }

  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });

  // 3.
  step.Progress("agTipiAdemp: 33");
  step.Execute(GuardedBatch("agTipiAdemp", "ata_ID = 33",
                            {"   INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, "
                             "ata_SensibileLuogo, ata_Attivo) VALUES (33, 'Liquidazione imposte TR', 1, 1, 1)"}));
  step.Progress("agTipiAttiv: 33");
  if (writer) {
    // Counted from the fixed activity type 78.
    if (Trova(step, "agTipiAttiv", "tav_IDTipoAdempimento", 33, "tav_ID", true) == std::optional<int64_t>(0))
      WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0,
               ColumnsOf({.description = "Liquidazione imposte TR",
                          .parentNumero = 10,
                          .parentVerso = 1,
                          .categoria = "D",
                          .classificazione = 2,
                          .adempimento = 33,
                          .avvGiorniPrima = 3},
                         78));
  }

  // 4.
  if (Trova(step, "prTipiPratica", "tpr_Descrizione", "EI - Divisione Giudiziale", "tpr_ID") ==
      std::optional<int64_t>(0)) {
    const int64_t category = CategoriaProcedureEsecutive(step);
    if (category > 0 && writer) {
      TipoPratica(step, *writer, "EI - Divisione Giudiziale", "Divisione Giudiziale", category);
      TipoPratica(step, *writer, "EI - Liquidazione Fallimento", "Liquidazione Fallimento", category);
    }
  }
  writer.reset();

  // 5. and 6.
  BozzeAsteGiudiziarie(step);
  AstaSenzaIncanto(step);
  return step.Done();
}

bool AggiornaDB_RV_50_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_50_SP1", kEntrata);
  BozzeAsteGiudiziarie(step);
  AstaSenzaIncanto(step);
  AddSetting(step, "PattoDig_AcqOnorario", 2, "True");
  return step.Done();
}

const std::vector<std::string_view>& TipiAttivitaDelegate() {
  static const std::vector<std::string_view> names = {
      "DE0_Notifica delega",
      "DE1_Consegna Delega in Associazione",
      "DE2_Fotocopiatura ordinanza di delega e creazione fascicolo",
      "DE3_Prima richiesta fondo spese",
      "DE4_Sollecito richiesta fondo spese",
      "DE5_2° Sollecito richiesta fondo spese",
      "DE6_Lettera al G.E. per non costituzione fondo spese",
      "FS0_Costituzione Fondo Spese",
      "FS1_Emissione fattura fondo spese per vendita e custodia",
      "FS2_Lettera di comunicazione al G.E. di costituzione Fondo Spese",
      "FS3_Ritiro Fascicolo e Fotocopiatura",
      "FS4_Esame fascicolo e visure ipotecarie",
      "FS5_Predisposizione e approvazione Avviso di vendita con il Notaio",
      "FS6_Lettera di comunicazione al G.E. di fissazione vendita",
      "AS01_Asta",
      "AS02_Avviso di Vendita",
      "AS03_Fissare la vendita",
      "AS04_Affisione Albo Avviso di Vendita",
      "AS05_Fare notifica ufficiale in caso di creditore iscritto non intervenuto",
      "AS06_Fare notifica ufficiale in caso di comproprietà",
      "AS07_Predisporre la pubblicazione per i siti internet e il giornale",
      "AS08_Fare Fax dell'avviso di vendita a tutti i creditori costituiti nella procedura",
      "AS09_Fare ricevimenti pubblico e avvocati",
      "AS10_Ricevere depositi per le aste",
      "AS11_Predisporre il verbale deserto o con aggiudicazione in base ai depositi",
  };
  return names;
}

bool AggiornaDB_RV_50_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_50_SP2", kEntrata);
  step.Progress("Creazione TipoAttivita: ");
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;
  const auto& names = TipiAttivitaDelegate();

  // The series: each type with its parent (an index into `held`, -1 none).
  struct Entry {
    TipoAttivita type;
    int parent;
  };
  auto sub = [&](size_t i, int numero, int verso, std::string_view cat, int classif, int preavviso) {
    return TipoAttivita{.description = names[i],
                        .parentNumero = numero,
                        .parentVerso = verso,
                        .parentAnticipo = 1,
                        .categoria = cat,
                        .classificazione = classif,
                        .preavviso = preavviso,
                        .parentSospensione = 1};
  };
  const Entry delegate[] = {
      {{.description = names[0], .categoria = "S", .classificazione = 1}, -1},
      {sub(1, 5, 1, "P", 2, 2), 0},
      {sub(2, 5, 1, "P", 2, 2), 1},
      {sub(3, 10, 1, "P", 2, 2), 2},
      {sub(4, 15, 1, "P", 2, 2), 3},
      {sub(5, 15, 1, "P", 2, 2), 4},
      {sub(6, 15, 1, "P", 2, 2), 5},
      {{.description = names[7], .categoria = "S", .classificazione = 0}, -1},
      {sub(8, 5, 1, "P", 2, 2), 7},
      {sub(9, 5, 1, "D", 2, 2), 7},
      {sub(10, 5, 0, "D", 2, 2), 7},
      {sub(11, 20, 1, "D", 1, 2), 10},
      {sub(12, 10, 1, "D", 2, 2), 11},
      {sub(13, 5, 1, "P", 2, 2), 12},
  };
  auto as = [&](size_t i, int numero, int verso, std::string_view cat, int classif, int preavviso) {
    return TipoAttivita{.description = names[i],
                        .parentNumero = numero,
                        .parentVerso = verso,
                        .categoria = cat,
                        .classificazione = classif,
                        .preavviso = preavviso};
  };
  const Entry aste[] = {
      {as(14, 70, 1, "S", 2, 0), -1}, {as(15, 70, 0, "P", 2, 0), 14}, {as(16, 0, 0, "P", 2, 0), 15},
      {as(17, 0, 0, "D", 2, 0), 15},  {as(18, 0, 0, "D", 2, 0), 15},  {as(19, 0, 0, "P", 2, 2), 15},
      {as(20, 0, 0, "P", 2, 2), 15},  {as(21, 0, 0, "P", 2, 0), 15},  {as(22, 0, 0, "P", 2, 0), 15},
      {as(23, 0, 0, "P", 2, 0), 15},  {as(24, 1, 0, "P", 0, 0), 14},
  };

  // The ID each type got in this run; 0 for a type that existed already, so
  // that its children get parent 0.
  std::vector<int64_t> held(names.size(), 0);
  auto add = [&](const Entry& e, size_t index) {
    held[index] = AddTipoAttivita(step, *writer, e.type, e.parent < 0 ? 0 : held[e.parent]);
  };
  for (size_t i = 0; i < std::size(delegate); ++i) add(delegate[i], i);

  // A test that cannot be read counts as finding the auction types.
  const auto found =
      HaRighe(step, "SELECT     tav_ID From agTipiAttiv  WHERE      (LEFT(UPPER(tav_Descrizione), 4) = 'AS01')");
  const bool asteExisted = found.value_or(true);
  if (!asteExisted)
    for (size_t i = 0; i < std::size(aste); ++i) add(aste[i], 14 + i);

  step.Progress("Creazione Procedure: ");
  const int64_t fondoSpese = AddProcedura(step, *writer, "EILista-Costituzione Fondo Spese");
  const int64_t delega = AddProcedura(step, *writer, "EILista-Operazioni di Delega");
  step.Progress("Creazione collegamento Procedure - tipi attivita: ");
  if (fondoSpese > 0)
    for (size_t i = 7; i <= 13; ++i)
      if (held[i] > 0) Collega(step, *writer, fondoSpese, held[i]);
  if (delega > 0)
    for (size_t i = 0; i <= 6; ++i)
      if (held[i] > 0) Collega(step, *writer, delega, held[i]);

  if (!asteExisted) {
    step.Progress("Modifica procedura: 'EI - Asta immobiliare'");
    const auto trovata =
        PrimoID(step, "SELECT  pro_ID From agProcedure  WHERE Upper(pro_descrizione) = Upper('EI - Asta immobiliare')",
                "pro_ID");
    int64_t asta = trovata.value_or(0);
    if (trovata == std::optional<int64_t>(0)) asta = AddProcedura(step, *writer, "EI - Asta immobiliare");
    if (asta > 0 && held[14] > 0 &&
        step.Execute("DELETE FROM agProcTAttiv  WHERE pta_IDProcedura = " + std::to_string(asta)))
      for (size_t i = 14; i < names.size(); ++i)
        if (held[i] > 0) Collega(step, *writer, asta, held[i]);
  }

  for (const char* auction : {"EI - Asta", "EI - Asta senza incanto"}) {
    int64_t id = 0;
    bool exists = false;
    step.Do([&] {
      exists = dbkit::EsisteRecord(step.Session(), "agTipiAttiv", "tav_Descrizione", auction, "tav_ID", id, false);
    });
    if (exists && id != 0)
      WriteRow(step, *writer, "agTipiAttiv", "tav_ID", id, {{"tav_Classificazione", db::Value::Integer(4)}});
  }
  writer.reset();
  return step.Done();
}

bool AggiornaDB_RV_50_SP3(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_50_SP3", kEntrata);
  const release::List* atti = ReleaseList(ctx, step.Proc(), "AggiornaDB_RV_50_SP3");
  if (!atti) return false;
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;
  for (size_t r = 0; r < atti->Size(); ++r) {
    const int64_t specie = atti->Int(r, "tbd_IDSpecie");
    const std::string descrizione = atti->Text(r, "tbd_Descrizione");
    // Looked up within its species: the registry notes give one
    // description to several species (a deed and its annotation), and each
    // needs its own row.
    if (Trova2(step, "notaTabDescrizioneAtti", "tbd_Descrizione", descrizione, "tbd_IDSpecie", specie, "tbd_ID",
               true) != std::optional<int64_t>(0))
      continue;
    WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", 0,
             {{"tbd_IDTipoConvenzione", db::Value::Integer(0)},
              {"tbd_IDSpecie", db::Value::Integer(specie)},
              {"tbd_Descrizione", db::Value::Text(descrizione)},
              {"tbd_Codice", db::Value::Text(atti->Text(r, "tbd_Codice"))}});
  }
  writer.reset();
  // The refresh reports its own trouble; its answer does not change this
  // step's.
  step.Do([&] { refdata::IntegraTabUsufrutto(ctx); });
  return step.Done();
}

}  // namespace steps
