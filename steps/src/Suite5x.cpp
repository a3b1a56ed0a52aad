// Versions 5.0 to 6.5: the 2002 tariff, the proxy deeds, the judicial-sale
// ("EI") practice family, the MUConf revenue office and the surface right.
// These steps log no entry or exit line and their answer is not looked at:
// the ladder writes their version whatever happens inside them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbkit/Helpers.h"
#include "refdata/Agenda.h"
#include "refdata/Aliquote.h"
#include "refdata/Tariffe.h"
#include "steps/Frame.h"
#include "steps/Steps.h"
#include "system/ErrorPattern.h"
#include "system/Text.h"

namespace steps {

namespace {

// Rows a query gives back; -1 when it could not be opened (a lookup that
// could not be made: counted, so the step does not count as done).
long CountRows(Step& step, std::string_view sql) {
  // Stays 0 when the query opens but returns no rows, so 0 means "none" and is kept apart from the
  // -1 of a failed open.
  long n = 0;
  if (!ForEachRow(step, sql, [&](const db::DbRecordset&) { ++n; })) {
    dbkit::CountFailedLookup();
    return -1;
  }
  return n;
}

// The link between a deed kind and a business kind, added when the pair is
// not linked yet. A kind that could not be written (ID 0) gets no link.
void LinkNegozioConvenzione(Step& step, int64_t convenzione, int64_t negozio) {
  if (convenzione == 0 || negozio == 0) return;
  const std::string pair = " WHERE tnc_IDTipoConvenzione = " + std::to_string(convenzione) +
                           " AND tnc_IDTipoNegozio = " + std::to_string(negozio);
  // Comparing with 0 covers two cases: a positive count means the pair is already linked, and -1
  // means the lookup failed. Neither inserts, so a failed lookup cannot lead to a duplicate link.
  if (CountRows(step, "SELECT * FROM prTipiNegozioConvenzione" + pair) != 0) return;
  step.Execute("INSERT INTO prTipiNegozioConvenzione (tnc_IDTipoConvenzione, tnc_IDTipoNegozio) VALUES (" +
               std::to_string(convenzione) + ", " + std::to_string(negozio) + ")");
}

// An activity type as the 5.x agenda knew it (no classification yet): the
// values that set it apart; every other column is 0 or empty.
struct TipoAttivita55 {
  // The lists below fill this struct by position, so changing the order of the fields silently
  // shifts their values into other columns.
  std::string_view description;
  // The lists use only "S" and "D"; an entry that gives nothing but a description gets "D".
  std::string_view categoria = "D";
  int adempimento = 0;
  // ColumnsOf does not read this index. Only the 5.5 step resolves it, into the database ID of a
  // row it has already inserted; the 6.0 step hands ColumnsOf its parent IDs directly.
  int parent = -1;  // index of the parent type in the same list, -1 none
  // Together with parentNumeroDiChe and parentVerso this describes the distance from the parent:
  // the letter to the creditors has 20, "G" and 0 against the auction, the DDT registration 20,
  // "G" and 1 against the decree.
  int parentNumero = 0;
  int parentVerso = 0;
  int avvGiorniPrima = 0;
  int colore = 0;
  int proprietario = 0;
  // Kept last so that positional entries can leave it at "G"; the one type that needs "M" assigns
  // it after construction.
  std::string_view parentNumeroDiChe = "G";
};

// Turns a description into the full column list of an agTipiAttiv row. The parent comes in as a
// separate argument because t.parent is a list position, which means nothing in the database; the
// caller must pass the real ID, or 0 for a type without a parent.
std::vector<Column> ColumnsOf(const TipoAttivita55& t, int64_t parentId) {
  return {{"tav_Descrizione", Txt(t.description)},
          {"tav_NCopieAttoInBollo", Int(0)},
          {"tav_NCopieAttoLibere", Int(0)},
          {"tav_NCopieEsecutive", Int(0)},
          {"tav_IDTipoAdempimento", Int(t.adempimento)},
          {"tav_parentIDTipoAttiv", Int(parentId)},
          {"tav_parentNumero", Int(t.parentNumero)},
          {"tav_parentNumeroDiChe", Txt(t.parentNumeroDiChe)},
          {"tav_parentVerso", Int(t.parentVerso)},
          {"tav_parentBase", Txt("G")},
          {"tav_parentAnticipo", Int(0)},
          {"tav_Categoria", Txt(t.categoria)},
          {"tav_AvvGiorniPrima", Int(t.avvGiorniPrima)},
          {"tav_Durata", Txt("")},
          {"tav_Scritturato", Int(0)},
          {"tav_Colore", Int(t.colore)},
          {"tav_Icona", Int(0)},
          {"tav_Personale", Int(0)},
          {"tav_IDProprietario", Int(t.proprietario)},
          {"tav_NCopieAttoInBolloSenzaBollo", Int(0)},
          {"tav_Appuntamento", db::Value::Bit(false)}};
}

// The judicial-sale activity types, in insert order; parents come first.
enum TipoEI {
  // These values are positions, used to index the names, the type list and the IDs collected
  // during the 5.5 step. Adding or moving one means making the same change in TipiAttivitaEI and
  // TipiEI, and a parent must keep a lower value than its children.
  kAsta,
  kDecretoTrasferimento,
  kLetteraCreditori,
  kNotificaDelega,
  kRegistrazioneDDT,
  kRegistrazioneVerbale,
  kRitiroFascicolo,
  kScadenzaDeposito,
  kScadenzaPrimaAsta,
  kTrascrizioneDDT,
  kUdienzaAutorizzazione,
  kVerificaPerizia,
};

// The type linked by its fixed ID rather than by one of the list.
constexpr int kTipoFisso2 = -2;

struct ProceduraEI {
  std::string_view description;
  // The links are inserted in this order.
  std::vector<int> tipi;  // TipoEI values, or kTipoFisso2
};

}  // namespace

// Stands outside the unnamed namespace, so other source files can use the same names. The list is
// built on the first call and then kept, and its views point at string literals, so they stay
// valid for the life of the program.
const std::vector<std::string_view>& TipiAttivitaEI() {
  static const std::vector<std::string_view> names = {
      "EI - Asta",
      "EI - Decreto di trasferimento",
      "EI - Lettera ai creditori",
      "EI - Notifica delega",
      "EI - Registrazione DDT",
      "EI - Registrazione verbale d'asta",
      "EI - Ritiro fascicolo",
      "EI - Scadenza deposito",
      "EI - Scadenza prima asta",
      "EI - Trascrizione del DDT",
      "EI - Udienza autorizzazione vendita",
      "EI - Verifica perizia",
  };
  return names;
}

namespace {

// Pairs each name with its settings, in TipoEI order. It is built once, on first use, and takes
// the names from TipiAttivitaEI so that the two lists cannot drift apart in spelling.
const std::vector<TipoAttivita55>& TipiEI() {
  static const std::vector<TipoAttivita55> types = [] {
    const auto& n = TipiAttivitaEI();
    // Read by position: the auction has category "S", adempimento 19, no parent, distance 0 and 0,
    // 10 days' notice, colour 8 and owner -1. The letter to the creditors has category "D",
    // adempimento 0, the auction as parent, and distance 20 with direction 0.
    return std::vector<TipoAttivita55>{
        {n[kAsta], "S", 19, -1, 0, 0, 10, 8, -1},
        {n[kDecretoTrasferimento], "S"},
        {n[kLetteraCreditori], "D", 0, kAsta, 20, 0},
        {n[kNotificaDelega], "S"},
        {n[kRegistrazioneDDT], "D", 0, kDecretoTrasferimento, 20, 1},
        {n[kRegistrazioneVerbale], "D", 0, kAsta, 20, 1},
        {n[kRitiroFascicolo], "D", 0, kNotificaDelega, 10, 1},
        {n[kScadenzaDeposito], "D"},
        {n[kScadenzaPrimaAsta], "D"},
        {n[kTrascrizioneDDT], "D", 0, kDecretoTrasferimento, 30, 1},
        {n[kUdienzaAutorizzazione], "S"},
        {n[kVerificaPerizia], "D", 0, kNotificaDelega, 10, 1},
    };
  }();
  return types;
}

// Twelve links in all.
const std::vector<ProceduraEI>& ProcedureEI() {
  // The order must match ProcEI, which indexes the IDs made from this list. The links add up as 4
  // + 3 + 4 + 1 = 12: eleven of the listed types once each, plus the fixed type.
  // kUdienzaAutorizzazione is inserted as a type but belongs to no procedure here.
  static const std::vector<ProceduraEI> procs = {
      {"EI - Esecuzioni Immobiliari", {kNotificaDelega, kRitiroFascicolo, kVerificaPerizia, kScadenzaPrimaAsta}},
      {"EI - Asta immobiliare", {kAsta, kLetteraCreditori, kScadenzaDeposito}},
      {"EI - Decreto di trasferimento", {kDecretoTrasferimento, kTipoFisso2, kRegistrazioneDDT, kTrascrizioneDDT}},
      {"EI - Verbale d'asta", {kRegistrazioneVerbale}},
  };
  return procs;
}

// Positions in ProcedureEI, and so in the vector of procedure IDs that the 5.5 step builds from
// it.
enum ProcEI { kProcEsecuzioni, kProcAsta, kProcDecreto, kProcVerbale };

// Inserts a setting without first looking for a row with the same key, so calling it again for a
// key attempts a second insert. The value is stored as text, which is why callers turn IDs into
// strings first.
void AddSettingUnguarded(Step& step, std::string_view key, std::string_view value) {
  step.Execute("INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
               "cfg_Valore) VALUES (0, 1, 0, " + Quoted(key) + ", " + Quoted(value) + ")");
}

}  // namespace

// ---- 5.0 ----

bool AggiornaDB_50(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_50", kNoLine);
  // The tariff load reports its own trouble (a missing file gets a message
  // box); the corrections below run whatever it answered.
  step.Do([&] { refdata::AggiornaTariffario2002(ctx); });
  // The two LIKE conditions are joined by AND, so "30" and "art" may stand anywhere in the
  // description and in either order; a description with only one of them is left alone.
  step.Execute(
      "UPDATE paTipiVoce SET tvo_TipoCalcolo = 35 WHERE tvo_Descrizione LIKE '%30%' AND tvo_Descrizione LIKE '%art%'");
  step.Execute(
      "UPDATE ntrTipiAgevolazione SET agv_PercentualeOnorario = 50 "
      "WHERE agv_Descrizione LIKE '%propr%' AND agv_Descrizione LIKE '%contad%'");
  return step.Done(kNoLine);
}

const std::vector<AttoProcura>& AttiProcura() {
  // Each description serves twice: as the search key and as the text written, both for the deed
  // kind and for the business kind. The two party names may be empty, as they are for the
  // renunciation.
  static const std::vector<AttoProcura> atti = {
      {"Rinuncia di procura", "PROCURARINUNCIA", "", ""},
      {"Revoca di procura", "PROCURAREVOCA", "Dichiarante", "Procuratore"},
  };
  return atti;
}

bool AggiornaDB_50_SP1(StepContext& ctx) {
  // The plain updates come first because they need no writer. If the writer cannot be made, they
  // have still been applied and only the proxy deeds are left out.
  Step step(ctx, "AggiornaDB_50_SP1", kNoLine);
  step.Execute("UPDATE TabFedra SET fed_DaEVA = 'consiglier' WHERE fed_Tabella = 'CAM' AND fed_Codice = 'CON'");
  step.Execute(
      "UPDATE TabFedra SET fed_DaEVA = 'amministrator/consiglier,amministraz/membr,consigli,amministraz' "
      "WHERE fed_Tabella = 'CAM' AND fed_Codice = 'AMM'");
  // The condition on 0 limits the change to rows that have no deed kind yet, so an assignment
  // already made is kept.
  step.Execute(
      "UPDATE notaTabDescrizioneAtti SET tbd_IDTipoConvenzione = 29 "
      "WHERE tbd_IDSpecie = 1 AND tbd_Codice = '100' AND tbd_IDTipoConvenzione = 0");
  step.Execute(
      "UPDATE notaTabSpecie SET tbs_Descrizione = 'Atto esecutivo o cautelare' "
      "WHERE tbs_IDSpecie = 6 AND tbs_TipoOfNota = 'T'");
  auto writer = NewWriter(step);
  if (!writer) return step.Done(kNoLine);
  for (const auto& a : AttiProcura()) {
    // A lookup that could not be made writes nothing (and its link neither).
    const auto foundConv = Trova(step, "prTipiConvenzione", "tcv_Descrizione", a.description, "tcv_ID");
    // Trova has three outcomes: no value when the lookup failed, 0 when there is no such row,
    // otherwise the row's ID. The ID found is handed to WriteRow as the key, with 0 asking for a
    // new row. A failed lookup gives conv 0, which later stops the link.
    const int64_t conv = !foundConv ? 0
                                    : WriteRow(step, *writer, "prTipiConvenzione", "tcv_ID", *foundConv,
                                               {{"tcv_Descrizione", Txt(a.description)},
                                                {"tcv_daEVA", Int(1)},
                                                {"tcv_ModoCalcoloOnorario", Int(0)},
                                                {"tcv_ModoCalcoloCodStat", Int(2)}});
    const auto foundNeg = Trova(step, "prTipiNegozio", "tne_Descrizione", a.description, "tne_ID");
    // Moves on to the next deed; the deed kind written just above stays in place without a link.
    if (!foundNeg) continue;
    const int64_t neg = WriteRow(step, *writer, "prTipiNegozio", "tne_ID", *foundNeg,
                                 {{"tne_Descrizione", Txt(a.description)},
                                  {"tne_NomeDanti", Txt(a.nomeDanti)},
                                  {"tne_NomeAventi", Txt(a.nomeAventi)},
                                  {"tne_IDTipoBase", Int(12)},
                                  {"tne_ConDanti", Int(1)},
                                  {"tne_ConAventi", Int(1)},
                                  {"tne_ARepertorio", Txt("D")},
                                  {"tne_AIndice", Txt("D")},
                                  {"tne_CodiceIndicazioneSommaria", Txt(a.indicazioneSommaria)}});
    // Safe to reach with either ID at 0, since the helper returns at once in that case, and an
    // existing pair is not inserted again.
    LinkNegozioConvenzione(step, conv, neg);
  }
  return step.Done(kNoLine);
}

bool AggiornaDB_50_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_50_SP2", kNoLine);
  step.Execute("Update ntrConfigurazioni Set cfg_Valore = '0,1' Where cfg_CodConfig = 'DirittoIscrizioneEstrattoEuro'");
  // Once this has run no 154 is left, so a repeat finds nothing to change.
  step.Execute("UPDATE trfTariffario SET trf_OnorarioEuro = 155 WHERE trf_OnorarioEuro = 154");
  return step.Done(kNoLine);
}

bool AggiornaDB_50_SP3(StepContext& ctx, const ConvertitoreValuta& upd2Euro, const ConvertitoreValuta& upd2Lire) {
  // The conversions themselves are passed in by the caller; this step only chooses column and
  // filter. Because each filter asks for a zero in the target currency, an amount already present
  // is not overwritten. A line with lire but no euro matches the euro pass and not the lire pass,
  // and the other way round.
  Step step(ctx, "AggiornaDB_50_SP3", kNoLine);
  // A line with a zero in one currency receives the other's amount.
  step.Do([&] { upd2Euro("paVociDettaglio", "vde_Imponibile", "WHERE vde_ImponibileEuro = 0"); });
  step.Do([&] { upd2Euro("paVociDettaglio", "vde_NonImponibile", "WHERE vde_NonImponibileEuro = 0"); });
  step.Do([&] { upd2Lire("paVociDettaglio", "vde_Imponibile", "WHERE vde_Imponibile = 0"); });
  step.Do([&] { upd2Lire("paVociDettaglio", "vde_NonImponibile", "WHERE vde_NonImponibile = 0"); });
  return step.Done(kNoLine);
}

// ---- 5.5 ----

bool AggiornaDB_55_RC1(StepContext& ctx) {
  // Builds the practice family in layers, each using IDs returned by the one before: types feed
  // the procedures and the filter, procedures and categories feed the practice types, and these
  // end up in the settings. The order of the sections therefore matters. The rows are written with
  // key 0 and without a lookup, so running the step again would try to insert them again.
  Step step(ctx, "AggiornaDB_55_RC1", kNoLine);
  step.Execute("UPDATE notaTabTitoli SET tbt_Forma = 'AG' WHERE tbt_ID = 8");
  step.Execute(
      "UPDATE notaTabDescrizioneAtti SET tbd_IDTipoConvenzione = 9 "
      "WHERE (tbd_IDSpecie = 5 AND tbd_Codice = '607') OR (tbd_IDSpecie = 18 AND tbd_Codice = '713')");
  auto writer = NewWriter(step);
  // Everything after this point needs the writer or IDs that come from it; the two updates above
  // are already done.
  if (!writer) return step.Done(kNoLine);

  // 1. Activity types; a parent's new ID is chained into its children.
  std::vector<int64_t> tipi;
  for (const auto& t : TipiEI()) {
    // The parent's ID must already be in the vector, which is why parents precede children in the
    // list. For example, the letter to the creditors has parent index 0 (kAsta); if the auction
    // was given ID 57, its row stores 57 as parent with distance 20.
    const int64_t parent = t.parent >= 0 ? tipi[t.parent] : 0;
    // The result is appended even when the write failed and returned 0. Skipping it would shift
    // the later positions, and the TipoEI indexes would then pick the wrong IDs.
    tipi.push_back(WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0, ColumnsOf(t, parent)));
  }

  // 2. Procedures and their activity types.
  std::vector<int64_t> procs;
  for (const auto& p : ProcedureEI()) {
    const int64_t id =
        WriteRow(step, *writer, "agProcedure", "pro_ID", 0, {{"pro_Descrizione", Txt(p.description)}});
    // Stored unconditionally for the same reason: the ProcEI positions have to line up.
    procs.push_back(id);
    for (int t : p.tipi) {
      // The marker must be tested before indexing: it is -2, not a position in the vector. It
      // stands for the type whose database ID is 2, which this step does not insert.
      const int64_t tipo = t == kTipoFisso2 ? 2 : tipi[t];
      WriteRow(step, *writer, "agProcTAttiv", "pta_ID", 0,
               {{"pta_IDProcedura", Int(id)},
                {"pta_IDTipoAttiv", Int(tipo)},
                {"pta_Opzionale", db::Value::Bit(false)},
                {"pta_IDOperatore", Int(0)}});
    }
  }

  // 3. The filter of the letters to the creditors.
  const int64_t filtro = WriteRow(step, *writer, "agFiltri", "fil_ID", 0,
                                  {{"fil_Descrizione", Txt("Scadenze Lettere Ai Creditori")}, {"fil_Periodo", Int(0)}});
  // A filter or type that could not be written gets no link.
  if (filtro != 0 && tipi[kLetteraCreditori] != 0)
    step.Execute("INSERT INTO agFiltriAttivita (fia_IDFiltro, fia_IDTipoAttiv) VALUES (" + std::to_string(filtro) +
                 ", " + std::to_string(tipi[kLetteraCreditori]) + ")");

  // 4. Act categories and practice types.
  const int64_t catPE = WriteRow(step, *writer, "prCategorieAtto", "caa_ID", 0,
                                 {{"caa_Descrizione", Txt("EI _ Esecuzioni immobiliari")}, {"caa_CodiceMateria", Txt("PE")}});
  // Used only by the transfer decree; the other two practice types share the category above.
  const int64_t catDDT =
      WriteRow(step, *writer, "prCategorieAtto", "caa_ID", 0,
               {{"caa_Descrizione", Txt("EI - Decreti di trasferimento")}, {"caa_CodiceMateria", Txt("DDT")}});
  // Inserts a practice type and returns its new ID. It fills the writer by hand instead of going
  // through WriteRow, and sends the last two columns through AddIdField.
  auto tipoPratica = [&](std::string_view description, int64_t convenzione, int64_t procedura, int64_t categoria) {
    // Remains 0 if the insert fails or is cut short, because it is assigned only after the writer
    // has reported success.
    int64_t id = 0;
    step.Do([&] {
      // The same writer serves the other inserts of this step, so it has to be cleared before a
      // new table and new fields are set.
      writer->Reset();
      writer->Table("prTipiPratica");
      writer->KeyColumn("tpr_ID", 0);
      writer->AddField("tpr_Descrizione", false, Txt(description));
      writer->AddField("tpr_Forma", false, Txt("P"));
      writer->AddField("tpr_CRE", false, Txt("E"));
      writer->AddField("tpr_IDCategoriaAtto", false, Int(categoria));
      writer->AddField("tpr_IDProcedura", false, Int(procedura));
      writer->AddField("tpr_IDTipoConvenzione", false, Int(convenzione));
      writer->AddField("tpr_IDDocumenti", false, Int(0));
      writer->AddIdField("tpr_IDSchemaParcella", 0);
      writer->AddIdField("tpr_IDProntuario", 0);
      bool ok = false;
      int64_t newId = 0;
      writer->Execute(0, newId, ok);
      if (ok) id = newId;
    });
    return id;
  };
  // 39 and 83 are fixed deed-kind IDs, not results of this step; the auction report passes 0 for
  // none. The auction procedure gets no practice type of its own and is used only in the last
  // setting below.
  const int64_t praTrasferimento = tipoPratica("EI - Decreto di trasferimento", 39, procs[kProcDecreto], catDDT);
  const int64_t praProcedura = tipoPratica("EI - Esecuzione immobiliare", 83, procs[kProcEsecuzioni], catPE);
  const int64_t praVerbale = tipoPratica("EI - Verbale d'asta", 0, procs[kProcVerbale], catPE);

  // 5. The credit deed, its kinds and the judicial-sale code tables.
  step.Execute(
      "INSERT INTO ntrTipiConvenzione (ntc_ID, ntc_Descrizione, ntc_NomeDanti, ntc_NomeAventi, ntc_Verbo) "
      "VALUES (49, 'EI - Definizione del credito', 'Creditore', 'Debitore', 'Dichiara')");
  // Base kind 49 is the row inserted by the statement just above, under that same fixed ID; the
  // two numbers must stay equal.
  const int64_t negozio = WriteRow(step, *writer, "prTipiNegozio", "tne_ID", 0,
                                   {{"tne_Descrizione", Txt("EI - Credito")},
                                    {"tne_NomeDanti", Txt("Creditore")},
                                    {"tne_NomeAventi", Txt("Debitore")},
                                    {"tne_IDTipoBase", Int(49)},
                                    {"tne_ConDanti", Int(1)},
                                    {"tne_ConAventi", Int(1)},
                                    {"tne_ARepertorio", Txt("N")},
                                    {"tne_AIndice", Txt("N")},
                                    {"tne_CodiceIndicazioneSommaria", Txt("")}});
  const int64_t convenzione = WriteRow(step, *writer, "prTipiConvenzione", "tcv_ID", 0,
                                       {{"tcv_Descrizione", Txt("EI - Credito")},
                                        {"tcv_daEVA", Int(0)},
                                        {"tcv_ModoCalcoloOnorario", Int(0)},
                                        {"tcv_ModoCalcoloCodStat", Int(0)}});
  // Both IDs come from the inserts just above, so there is no lookup for an existing pair as in
  // LinkNegozioConvenzione; only a failed insert has to be ruled out.
  if (convenzione != 0 && negozio != 0)
    step.Execute("INSERT INTO prTipiNegozioConvenzione (tnc_IDTipoConvenzione, tnc_IDTipoNegozio) VALUES (" +
                 std::to_string(convenzione) + ", " + std::to_string(negozio) + ")");
  step.Execute("INSERT INTO repCalcCodiciStat (rcs_IDConvenzioneBase, rcs_CodiceStat, rcs_IDTipoNegozio) VALUES (" +
               std::to_string(convenzione) + ", 0, " + std::to_string(negozio) + ")");
  WriteRow(step, *writer, "repCalcOno", "con_ID", 0,
           {{"con_IDConvenzioneBase", Int(convenzione)},
            {"con_IDTariffario", Int(0)},
            {"con_DescrCondizione", Txt("EI - Credito")}});
  step.Execute("INSERT INTO Classificazioni (cla_COD, cla_Descrizione) VALUES ('TRIBUNALE', 'Tribunale')");
  step.Execute("INSERT INTO Classificazioni (cla_COD, cla_Descrizione) VALUES ('AVVOCATO', 'Avvocato')");
  WriteRow(step, *writer, "SchedeTipiCampo", "sti_ID", 0,
           {{"sti_Descrizione", Txt("Lettera ai Creditori")}, {"sti_Tipo", Txt("S")}});
  for (std::string_view credito : {"Prededuzione", "Privilegiati", "Ipotecari 1° grado", "Chirografari tempestivi",
                                   "Chirografari tardivi", "Ipotecari 2° grado"})
    WriteRow(step, *writer, "esTipoCrediti", "etc_ID", 0, {{"etc_Descrizione", Txt(credito)}});

  // 6. The settings the judicial-sale module reads. Both auction settings
  // name "EI - Asta".
  AddSettingUnguarded(step, "TIPOATTO_PROCEDURA", std::to_string(praProcedura));
  AddSettingUnguarded(step, "TIPOATTO_TRASFERIMENTO", std::to_string(praTrasferimento));
  AddSettingUnguarded(step, "TIPOATTO_VERBALEASTA", std::to_string(praVerbale));
  AddSettingUnguarded(step, "TERMINE_AGGIUDICAZIONE_DEF", "10");
  AddSettingUnguarded(step, "TERMINE_DEPOSITO_PREZZO", "60");
  AddSettingUnguarded(step, "PERC_DEPOSITO_CAUZIONE", "10");
  AddSettingUnguarded(step, "PERC_DEPOSITO_CSPESE", "20");
  AddSettingUnguarded(step, "TIPOATTIVITA_ASTA", std::to_string(tipi[kAsta]));
  AddSettingUnguarded(step, "TIPOATTIVITA_PRIMA_ASTA", std::to_string(tipi[kAsta]));
  // Unlike the two settings above, this one holds the ID of a procedure, "EI - Asta immobiliare",
  // and not that of an activity type.
  AddSettingUnguarded(step, "LISTAATTIVITA_ASTA", std::to_string(procs[kProcAsta]));
  return step.Done(kNoLine);
}

// ---- 5.6 ----
std::string EstremoPagamento(std::string_view note) {
  // The result is whatever follows the first marker, with spaces kept. In "abXXXcd" the marker is
  // at 2, so the text starts at 5 and gives "cd". Without a marker, or with the marker at the very
  // end, the result is empty; in the latter case the offset equals the length, which substr
  // accepts.
  const auto at = note.find("XXX");
  return at == std::string_view::npos ? std::string() : std::string(note.substr(at + 3));
}

bool AggiornaDB_56(StepContext& ctx, const EstremiPagamento& estremi) {
  Step step(ctx, "AggiornaDB_56", kNoLine);
  // A missing writer does not end the step here, because the recovery activities further down do
  // not need it. The loop tests for it itself, and the early return comes only before the sections
  // that depend on it.
  auto writer = NewWriter(step);
  // 1.-2. Payment details from the notes of the last three months' bills;
  // a note that cannot be read or written is skipped.
  std::unique_ptr<db::DbRecordset> notes;
  step.Do([&] {
    // DATEDIFF with m counts month boundaries, not elapsed days. A bill of 1 January still
    // qualifies on 30 April (3 boundaries) but not on 1 May (4). Bills dated in the future give a
    // negative difference and qualify too.
    notes = step.Session().OpenRecordset(std::string("Select par_Note ") + "From paParcelle " +
                                             "Where par_Note like '%XXX%' AND " +
                                             "(DATEDIFF(m, par_data, getdate()) )<=3",
                                         3, 1, 2);
  });
  // Null when the query could not be opened; the rest of the step still runs.
  if (notes) {
    // Errors of this loop are ignored, the session's included.
    const bool suppressed = step.Session().SuppressErrors();
    step.Session().SetSuppressErrors(true);
    while (!notes->Eof()) {
      // The try block covers a single bill, so one bad note does not end the loop.
      try {
        const std::string text = EstremoPagamento(notes->Field("par_Note").ToText());
        // The find and add functions are the caller's list of known payment details. Looking there
        // first keeps a text that occurs in several bills from being inserted more than once.
        if (writer && !estremi.find(text)) {
          writer->Reset();
          writer->Table("paEstrPagamento");
          writer->KeyColumn("esp_ID", 0);
          writer->AddField("esp_Descrizione", false, Txt(text));
          int64_t newId = 0;
          bool ok = false;
          writer->Execute(0, newId, ok);
          // Added only after a successful write. If the insert failed, a later bill with the same
          // text gets another attempt.
          if (ok) estremi.add(text);
        }
      } catch (...) {
      }
      // Stands after the catch so that the cursor also advances past a bill that failed; inside
      // the try, an error before it would make the loop read the same row again.
      notes->MoveNext();
    }
    // From here on the session reports errors as it did before the loop.
    step.Session().SetSuppressErrors(suppressed);
    notes->Close();
  }
  // 3.
  step.Do([&] { refdata::CreaAttivitaRecuperoFatte(step.Session()); });
  if (!writer) return step.Done(kNoLine);
  // 4. The rate of good 11 in deed kind 1, unless one is there.
  bool rate = true, failed = false;
  int64_t unused = 0;
  // The flag starts as true, meaning "already there", so a lookup that breaks off before answering
  // leads to no insert. A lookup that reports failure is caught by the second flag in the
  // condition below.
  step.Do([&] {
    rate = dbkit::EsisteRecord2(step.Session(), "paAliquoteImposte", "ali_BeneImponibile", 11, "ali_ConvImponibile", 1,
                                "", unused, true, &failed);
  });
  if (!rate && !failed)
    WriteRow(step, *writer, "paAliquoteImposte", "ali_ID", 0,
             {{"ali_ConvImponibile", Int(1)},
              {"ali_BeneImponibile", Int(11)},
              {"ali_TipoImposta", Int(1)},
              {"ali_TipoCalcolo", Int(1)},
              {"ali_Coefficiente", db::Value::Float(3)},
              {"ali_CodiceOggetto", Txt("")},
              {"ali_CodiceTributo", Txt("")}});
  // 5.
  if (Trova(step, "paTipoAttivRecup", "tar_Descrizione", "Telefonata", "tar_ID") == std::optional<int64_t>(0))
    WriteRow(step, *writer, "paTipoAttivRecup", "tar_ID", 0, {{"tar_Descrizione", Txt("Telefonata")}});
  return step.Done(kNoLine);
}


bool AggiornaDB_56_SP2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_56_SP2", kNoLine);
  const std::string pathDati = ctx.paths ? ctx.paths->PathDati : std::string();
  // MUConf.mdb is a database file of its own, so it gets a session separate from the one the step
  // works on; that session lives only for the length of this function.
  auto muConf = std::make_unique<db::DbSession>();
  // Set before the connection is opened, so that a failure to open also reaches the reporter.
  muConf->SetErrorReporter(sys::ReportDataAccessError);
  bool opened = false;
  step.Do([&] {
    // The folder is an installation setting: quoted by the connection
    // string's rules, so that any folder name stays one value.
    muConf->Connection().SetConnectionString(
        accessfile::JetConnectionString(sys::NativePath(pathDati + "\\MUConf.mdb")));
    opened = muConf->Connection().Open("", "", "", -1);
  });
  // A file that did not open has been reported; there is nothing to write to.
  if (opened) step.Do([&] { refdata::AggiornaTabellaMUCONF_56SP2(*muConf); });
  muConf->Close();
  return step.Done(kNoLine);
}

// ---- 6.0 ----

const std::vector<TipoErede>& TipiEredi60() {
  // The number is a type, not a key and not the position in the list: thirteen labels share eleven
  // types. "Nipote" and "Cognato/Cognata" are both 8, "Estraneo" and "Ente" both 9.
  static const std::vector<TipoErede> eredi = {
      {"Coniuge", 1},         {"Figlio/Figlia", 2},
      {"Fratello/Sorella", 3}, {"Fratello uni./Sorella uni.", 4},
      {"Padre/Madre", 5},     {"Nonno paterno/Nonna paterna", 6},
      {"Nonno materno/Nonna materna", 7}, {"Nipote", 8},
      {"Cognato/Cognata", 8}, {"Estraneo", 9},
      {"Ente", 9},            {"Nipote discendente", 10},
      {"Suocero/Suocera", 11},
  };
  return eredi;
}

bool AggiornaDB_60(StepContext& ctx, const AggiungiTipoErede& addTipoErede) {
  // Here too the new IDs are carried from section to section: tax items and fee list first, then
  // activity types and procedure, then the practice type that ties them together, and last the
  // settings that point to it. Nearly all of it goes through the writer, so without one the step
  // ends before changing anything.
  Step step(ctx, "AggiornaDB_60", kNoLine);
  auto writer = NewWriter(step);
  if (!writer) return step.Done(kNoLine);
  // Inserts a bill item of category "A" and returns its ID. Lire and euro amounts are given
  // separately and not computed here; they agree at 1936.27 lire to the euro: 25.82 gives 49994
  // and 41.32 gives 80007 after rounding. The activity type starts at 0 and is filled in by
  // section 4 for the two inheritance taxes.
  auto voce = [&](std::string_view description, int tipoCalcolo, bool raggruppabile, bool conNumero,
                  std::string_view tributo, std::string_view conto, double lire, double euro) {
    return WriteRow(step, *writer, "paTipiVoce", "tvo_ID", 0,
                    {{"tvo_Descrizione", Txt(description)},
                     {"tvo_Categoria", Txt("A")},
                     {"tvo_TipoCalcolo", Int(tipoCalcolo)},
                     {"tvo_Raggruppabile", db::Value::Bit(raggruppabile)},
                     {"tvo_ConNumero", db::Value::Bit(conNumero)},
                     {"tvo_CODTributo", Txt(tributo)},
                     {"tvo_ContoPartita", Txt(conto)},
                     {"tvo_ImportoDefault", db::Value::Float(lire)},
                     {"tvo_ImportoDefaultEuro", db::Value::Float(euro)},
                     {"tvo_IDTipoAttivita", Int(0)}});
  };
  // 1. The inheritance taxes and duties.
  const int64_t quota = voce("Imposta sulla quota ereditaria", 38, false, false, "001T", "", 0, 0);
  const int64_t globale = voce("Imposta sul valore globale netto", 37, false, false, "004T", "", 0, 0);
  const int64_t ipotecaria = voce("Tassa ipotecaria", 0, true, true, "778T", "20.01.09", 49994, 25.82);
  const int64_t bollo = voce("Bollo successione", 6, false, false, "456T", "20.01.10", 80007, 41.32);
  // Only items without a code are touched. The test is for NULL, so an item holding an empty
  // string is not changed.
  step.Execute(
      "UPDATE paTipiVoce SET tvo_CODTributo = '964T' "
      "WHERE tvo_Descrizione = 'Tributi Speciali' AND tvo_CODTributo IS NULL");

  // 2. The fee list and its items.
  const int64_t prontuario = WriteRow(step, *writer, "trfProntuario", "ipr_ID", 0,
                                      {{"ipr_Descrizione", Txt("DS - Denuncia di successione")},
                                       {"ipr_ISZuvud", db::Value::Bit(false)}});
  // The items are filed under the new list's ID, so there is nothing to add them to if the list
  // was not written. The numbers are calculation types and not item IDs: 37 and 38 are the ones
  // given above to the tax on the global value and the tax on the share.
  if (prontuario != 0)
    for (long tipoCalcolo : {2L, 3L, 5L, 36L, 37L, 38L})
      step.Do([&] { refdata::AddVoceInProntuario(ctx, *writer, prontuario, tipoCalcolo); });

  // 3. The agenda of the declaration.
  step.Execute(
      "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
      "VALUES (24, 'Dichiarazione Successione', 0, 0, 1)");
  TipoAttivita55 decesso{"DS - Decesso", "S"};
  // By position: adempimento 24 is the row inserted just above, the parent index 0 is not read by
  // ColumnsOf, and 6 with direction 1 is the distance from the death.
  TipoAttivita55 dichiarazione{"DS - Dichiarazione di successione", "D", 24, 0, 6, 1};
  // Changes the unit of the 6 from the default "G" to "M"; the 30 of the next type keeps "G".
  dichiarazione.parentNumeroDiChe = "M";
  TipoAttivita55 voltura{"DS - Voltura per successione", "D", 8, 0, 30, 1};
  // The three inserts form a chain and cannot be reordered: the death has no parent, the
  // declaration takes the ID of the death, and the voltura takes that of the declaration.
  const int64_t idDecesso = WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0, ColumnsOf(decesso, 0));
  const int64_t idDichiarazione =
      WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0, ColumnsOf(dichiarazione, idDecesso));
  const int64_t idVoltura = WriteRow(step, *writer, "agTipiAttiv", "tav_ID", 0, ColumnsOf(voltura, idDichiarazione));
  const int64_t procedura =
      WriteRow(step, *writer, "agProcedure", "pro_ID", 0, {{"pro_Descrizione", Txt("DS - Denuncia di successione")}});
  auto collega = [&](int64_t tipo, bool opzionale) {
    WriteRow(step, *writer, "agProcTAttiv", "pta_ID", 0,
             {{"pta_IDProcedura", Int(procedura)},
              {"pta_IDTipoAttiv", Int(tipo)},
              {"pta_Opzionale", db::Value::Bit(opzionale)},
              {"pta_IDOperatore", Int(0)}});
  };
  for (int64_t tipo : {idDecesso, idDichiarazione, idVoltura}) collega(tipo, false);
  // Finds an existing activity type by its adempimento. The query has no ORDER BY, so if several
  // types match, the one used is whichever the database returns first. The pair keeps "not found"
  // apart from the ID itself.
  auto primoTipo = [&](int adempimento) {
    int64_t id = 0;
    bool found = false;
    std::unique_ptr<db::DbRecordset> rs;
    step.Do([&] {
      rs = step.Session().OpenRecordset(
          "SELECT tav_ID FROM agTipiAttiv " + std::string("WHERE tav_IDTipoAdempimento = ") + std::to_string(adempimento),
          3, 1, 2);
    });
    // A query that could not be opened counts as not found, so the callers skip the link.
    if (!rs) return std::pair<bool, int64_t>{false, 0};
    step.Do([&] {
      if (!rs->Eof()) {
        id = rs->Field("tav_ID").AsLong();
        // Set after the ID has been read, so an error while reading leaves the result as not
        // found.
        found = true;
      }
      rs->Close();
    });
    return std::pair<bool, int64_t>{found, id};
  };
  // Adempimento 6 is linked as optional, while the three new types above and adempimento 7 below
  // are linked as not optional.
  if (auto [found, id] = primoTipo(6); found) collega(id, true);
  if (auto [found, id] = primoTipo(7); found) {
    collega(id, false);
    // This rewrites an existing activity type, not one made here: it becomes a child of the
    // declaration at distance 10, unit "G", direction 0. The ID passes through double, which holds
    // whole numbers exactly up to 2^53.
    step.Execute("UPDATE agTipiAttiv SET tav_parentIDTipoAttiv = " + sys::SqlNumber(static_cast<double>(idDichiarazione)) +
                 ", tav_parentNumero = 10, tav_parentNumeroDiChe = 'G', tav_parentVerso = 0 WHERE tav_ID = " +
                 sys::SqlNumber(static_cast<double>(id)));
  }

  // 4. The taxes belong to the declaration, with its default items.
  for (int64_t item : {quota, globale})
    step.Execute("UPDATE paTipiVoce SET tvo_IDTipoAttivita = " + sys::SqlNumber(static_cast<double>(idDichiarazione)) +
                 " " + "WHERE tvo_ID = " + sys::SqlNumber(static_cast<double>(item)));
  // Attaches a bill item to the declaration with its default quantity and amounts. The fee list
  // column is written as 0, so these lines do not refer to the list made in section 2.
  auto voceAttivita = [&](int64_t item, double quantita, double lire, double euro) {
    step.Execute("INSERT INTO agTAttivCategorie (tag_IDTipoAttiv, tag_IDCategoria, tag_IDProntuario, tag_Quantita, "
                 "tag_Valore, tag_ValoreEuro) VALUES (" +
                 sys::SqlNumber(static_cast<double>(idDichiarazione)) + ", " +
                 sys::SqlNumber(static_cast<double>(item)) + ", 0, " + sys::SqlNumber(quantita) + ", " +
                 sys::SqlNumber(lire) + ", " + sys::SqlNumber(euro) + ")");
  };
  voceAttivita(ipotecaria, 1, 49994, 25.82);
  voceAttivita(bollo, 1, 0, 0);
  {
    std::unique_ptr<db::DbRecordset> rs;
    step.Do([&] {
      rs = step.Session().OpenRecordset(
          "SELECT tvo_ID FROM paTipiVoce " + std::string("WHERE tvo_Descrizione = 'Tributi Speciali'"), 3, 1, 2);
    });
    // This item is looked up and not created here. If the query fails or finds no such
    // description, the ID stays 0 and no line is added.
    int64_t speciali = 0;
    if (rs) step.Do([&] {
        if (!rs->Eof()) speciali = rs->Field("tvo_ID").AsLong();
        rs->Close();
      });
    if (speciali != 0) voceAttivita(speciali, 0, 9991, 5.16);
  }

  // 5. The practice type and its settings.
  const int64_t categoria = WriteRow(step, *writer, "prCategorieAtto", "caa_ID", 0,
                                     {{"caa_Descrizione", Txt("DS - Denunce di successione")},
                                      {"caa_CodiceMateria", Txt("")}});
  // Both a failed lookup and a missing schema end as 0 here, and the practice type is written in
  // either case.
  const int64_t schema =
      Trova(step, "paSchemiAggregazione", "sag_Descrizione", "Parcella sintetica", "sag_ID").value_or(0);
  const int64_t tipoPratica = WriteRow(step, *writer, "prTipiPratica", "tpr_ID", 0,
                                       {{"tpr_Descrizione", Txt("DS - Denuncia di successione")},
                                        {"tpr_Natura", Txt("Denuncia di successione")},
                                        {"tpr_Forma", Txt("P")},
                                        {"tpr_CRE", Txt("E")},
                                        {"tpr_IDCategoriaAtto", Int(categoria)},
                                        {"tpr_IDProcedura", Int(procedura)},
                                        {"tpr_IDTipoConvenzione", Int(2)},
                                        {"tpr_IDDocumenti", Int(3)},
                                        {"tpr_IDSchemaParcella", Int(schema)},
                                        {"tpr_IDProntuario", Int(prontuario)}});
  // The settings hold the generated IDs as text, so they can be written only after the category
  // and the practice type have been inserted.
  AddSettingUnguarded(step, "TIPOATTO_CIS", std::to_string(tipoPratica));
  AddSettingUnguarded(step, "CATEGORIA_CIS", std::to_string(categoria));

  // 6. The heirs' relationships.
  for (const auto& e : TipiEredi60()) step.Do([&] { addTipoErede(*writer, e.description, e.tipo); });

  // 7. Property values, tax codes, the tariff of deed base 30, and the
  // minimum-invoice tables.
  struct Coefficiente {
    double coefficiente, incremento;
    const char* description;
    int base;
    // One text holding a comma-separated list, such as "A/10,D/1,D/2"; it is stored as it stands,
    // in a single column, and may be empty.
    const char* categorie;
  };
  for (const Coefficiente& c :
       {Coefficiente{75, 25, "Terreni agricoli", 0, "T"}, Coefficiente{1, 0, "Suoli o lastrici", 2, ""},
        Coefficiente{100, 5, "Fabbricati per uso abitazioni, alloggi collettivi e varie", 1, "A/1,A/2,A/3,A/4"},
        Coefficiente{50, 5, "Fabbricati a destinazione speciale, uffici e studi privati", 1, "A/10,D/1,D/2"},
        Coefficiente{34, 7, "Fabbricati a destinazione particolare, negozi e botteghe", 1, "C/1"}})
    WriteRow(step, *writer, "ntrCalcValoreImmobile", "cvi_ID", 0,
             {{"cvi_Coefficiente", db::Value::Float(c.coefficiente)},
              {"cvi_PercIncremento", db::Value::Float(c.incremento)},
              {"cvi_Descrizione", Txt(c.description)},
              {"cvi_BaseCalcolo", Int(c.base)},
              {"cvi_CategoriaCatastale", Txt(c.categorie)}});
  // The old row for this code is removed first, so the insert that follows replaces it,
  // description and tax type included, instead of adding a second one.
  step.Execute("DELETE FROM liqTabTributi WHERE ltt_CodiceTributo = '778T'");
  step.Execute(
      "INSERT INTO liqTabTributi (ltt_TipoImposta, ltt_CodiceTributo, ltt_Descrizione) "
      "VALUES (6, '778T', 'Tassa ipotecaria')");
  step.Execute(
      "INSERT INTO liqTabTributi (ltt_TipoImposta, ltt_CodiceTributo, ltt_Descrizione) "
      "VALUES (7, '456T', 'Bollo successione')");
  step.Execute("UPDATE repCalcOno SET con_IDTariffario = 4 WHERE con_IDConvenzioneBase = 30");
  step.Do([&] { refdata::InizializzaTabMinFatt(ctx); });
  return step.Done(kNoLine);
}

// ---- 6.5 ----

bool AggiornaDB_65(StepContext& ctx, const std::function<void()>& tipiAgevolazioni,
                   const std::function<void()>& tabFedra) {
  // Only the middle part is called directly; the other two are supplied by the caller. Each gets a
  // Do call of its own. The functions passed in must not be empty, since calling an empty
  // std::function throws std::bad_function_call.
  Step step(ctx, "AggiornaDB_65", kNoLine);
  step.Do([&] { tipiAgevolazioni(); });
  step.Do([&] { refdata::AggiornaDB_65_paAliquoteImposte(step.Session()); });
  step.Do([&] { tabFedra(); });
  return step.Done(kNoLine);
}

bool AggiornaDB_65_SP1(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_65_SP1", kNoLine);
  // Starts as true so that a lookup which does not complete counts as "already linked" and inserts
  // nothing.
  bool linked = true, failed = false;
  int64_t unused = 0;
  step.Do([&] {
    linked = dbkit::EsisteRecord2(step.Session(), "prTipiNegozioConvenzione", "tnc_IDTipoConvenzione", 46,
                                  "tnc_IDTipoNegozio", 5, "", unused, true, &failed);
  });
  if (!linked && !failed)
    step.Execute("INSERT INTO prTipiNegozioConvenzione (tnc_IDTipoConvenzione, tnc_IDTipoNegozio) VALUES (46, 5)");
  // Runs whether the link was added, was already there or could not be checked.
  step.Execute("UPDATE prTipiConvenzione SET tcv_ModoCalcoloOnorario = 2 WHERE tcv_ID = 46");
  step.Execute("UPDATE tabFedra SET fed_Descrizione = 'ESCLUSIONE' WHERE fed_ID = 2981");
  bool exists = true;
  int64_t codice = 0;
  step.Do([&] {
    exists = dbkit::EsisteRecord(step.Session(), "Diritti", "dir_Descrizione", "Proprietà per l'area", "", codice,
                                 false, &failed);
  });
  // An existing right and a failed lookup both end the step here, so the insert happens only after
  // a definite "not there".
  if (exists || failed) return step.Done(kNoLine);
  // The doubled apostrophe is SQL quoting for a single one, so the stored text equals the one
  // searched for above. The two spellings, accent included, must stay the same, or the lookup
  // would miss the row and a second one would be inserted.
  step.Execute(
      "INSERT INTO Diritti (dir_Abbreviato, dir_Descrizione, dir_Codice, dir_CodiceM69, dir_Superficie) "
      "VALUES ('PA', 'Proprietà per l''area', 11, '11', 1)");
  return step.Done(kNoLine);
}

}  // namespace steps
