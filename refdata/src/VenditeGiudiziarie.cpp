#include "refdata/VenditeGiudiziarie.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Tariffe.h"
#include "suite/JudicialSaleSettings.h"
#include "suite/VoiceTypeWriter.h"
#include "system/ErrorPattern.h"

#include "Shared.h"

namespace refdata {

namespace {

using db::Value;

constexpr const char* kStampa = "Proforma sintetico";
constexpr const char* kStampaFattura = "Fattura a saldo Procedura";
constexpr const char* kSchemaProcedura = "Parcella Procedura DM 227/15";
constexpr const char* kSchemaAggiudicatario = "Parcella Aggiudicatario DM 227/15";

struct Riga {
  int16_t ordine;
  const char* descrizione;
  int16_t tipoImporto;
  int64_t tipoVoce;  // 0: a line without voice type
};

// The scheme `descrizione` with its lines, unless a scheme of that name exists.
int64_t CreaSchema(steps::StepContext& ctx, sys::Procedure& proc, const char* descrizione,
                   const std::vector<Riga>& righe) {
  bool exists = false, failed = false;
  int64_t id = 0;
  if (!proc.Do([&] {
        exists = dbkit::EsisteRecord(SharedSession(ctx), "paSchemiAggregazione", "sag_Descrizione",
                                     dbkit::Valore(descrizione), "sag_ID", id, false, &failed);
      }))
    return 0;
  // A scheme not known to be missing is not added: it may well be there.
  if (exists || failed) return 0;
  id = 0;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    writer = SharedSession(ctx).NewRowWriter();
    id = InsertNew(*writer, "paSchemiAggregazione", "sag_ID", [&](db::DbRowWriter& w) {
      w.AddField("sag_Descrizione", false, Value::Text(descrizione));
      w.AddField("sag_SchemaStampa", false, Value::Text(kStampa));
      w.AddField("sag_SchemaStampaFattura", false, Value::Text(kStampaFattura));
    });
  });
  // Lines of a scheme that was not written would belong to no scheme.
  if (id <= 0) return 0;
  for (const Riga& r : righe)
    proc.Do([&] { InserisciAggregatiParcellaDM227_15(id, *writer, r.descrizione, r.ordine, "+", r.tipoImporto, r.tipoVoce); });
  return id;
}

constexpr const char* kOnorarioSub1 = "Onorario ex art. 2, comma 1, sub.1 di cui rispettivamente alle lettere a), b), c) ";
constexpr const char* kOnorarioSub2 = "Onorario ex art. 2, comma 1, sub.2 di cui rispettivamente alle lettere a), b), c) ";
constexpr const char* kOnorarioSub3 = "Onorario ex art. 2, comma 1, sub.3 di cui rispettivamente alle lettere a), b), c) ";
constexpr const char* kOnorarioSub4 = "Onorario ex art. 2, comma 1, sub.4 di cui rispettivamente alle lettere a), b), c) ";
constexpr const char* kVariazioni = "Variazioni ex art.2, comma 3";
constexpr const char* kRimborso = "Rimborso forfettario ex art.2, comma 4";
constexpr const char* kDettaglio =
    "Dettaglio di rimborso delle spese effettivamente sostenute e documentate ex art.2 comma 4";

}  // namespace

int64_t CreaSchemaParcellaProceduraDM227_15(steps::StepContext& ctx, int64_t fase1, int64_t fase2,
                                             int64_t trasferimento, int64_t distribuzione, int64_t variazione,
                                             int64_t speseGenerali) {
  sys::Procedure proc("MainModule->CreaSchemaParcellaProceduraDM227_15");
  return CreaSchema(ctx, proc, kSchemaProcedura,
                    {{1, kOnorarioSub1, 1, fase1},
                     {2, kOnorarioSub2, 1, fase2},
                     {3, kOnorarioSub3, 1, trasferimento},
                     {4, kOnorarioSub4, 1, distribuzione},
                     {5, kVariazioni, 1, variazione},
                     {6, kRimborso, 1, speseGenerali},
                     {7, kDettaglio, 1, 0}});
}

int64_t CreaSchemaParcellaAggiudicatarioDM227_15(steps::StepContext& ctx, int64_t trasferimento,
                                                  int64_t variazione, int64_t speseGenerali) {
  sys::Procedure proc("MainModule->CreaSchemaParcellaAggiudicatarioDM227_15");
  return CreaSchema(ctx, proc, kSchemaAggiudicatario,
                    {{1, kOnorarioSub3, 1, trasferimento},
                     {5, kVariazioni, 2, variazione},
                     {3, kRimborso, 1, speseGenerali},
                     {4, kDettaglio, 1, 0}});
}

void InserisciAggregatiParcellaDM227_15(int64_t idSchema, db::DbRowWriter& writer, std::string_view descrizione,
                                        int16_t ordine, std::string_view segno, int16_t tipoImporto,
                                        int64_t idTipoVoce) {
  sys::Procedure proc("MainModule->InserisciAggregatiParcellaDM227_15");
  int64_t idAggregato = 0;
  proc.Do([&] {
    idAggregato = InsertNew(writer, "paAggregati", "agg_ID", [&](db::DbRowWriter& w) {
      w.AddField("agg_Descrizione", false, Value::Text(std::string(descrizione)));
      w.AddField("agg_ordine", false, Value::Integer(ordine));
      w.AddField("agg_IDSchemaAggregazione", false, Value::Integer(idSchema));
    });
  });
  // An element of a line that was not written would sum into nothing.
  if (idAggregato <= 0) return;
  proc.Do([&] {
    InsertNew(writer, "paElementiAggregazione", "eag_ID", [&](db::DbRowWriter& w) {
      w.AddField("eag_IDAggregato", false, Value::Integer(idAggregato));
      if (idTipoVoce > 0) w.AddField("eag_IDTipovoce", false, Value::Integer(idTipoVoce));
      w.AddField("eag_Segno", false, Value::Text(std::string(segno)));
      w.AddField("eag_TipoImporto", false, Value::Integer(tipoImporto));
    });
  });
}

void AggiornaSchedeDM227_15(steps::StepContext& ctx, int64_t idTipoAtto) {
  sys::Procedure proc("MainModule->AggiornaSchedeDM227_15");
  struct Campo {
    const char* descrizione;
    const char* tipo;
    int ordine;
  };
  for (const Campo& c : {Campo{"DM 227/15 Complessità ± 60%", "L", 10}, Campo{"DM 227/15 Giusti motivi", "B", 11}}) {
    bool exists = true, failed = false;
    int64_t id = 0;
    if (!proc.Do([&] {
          exists = dbkit::EsisteRecord(SharedSession(ctx), "SchedeTipiCampo", "sti_Descrizione",
                                       dbkit::Valore(c.descrizione), "sti_ID", id, false, &failed);
        }))
      continue;
    if (exists || failed) continue;
    proc.Do([&] {
      auto writer = SharedSession(ctx).NewRowWriter();
      int64_t idTipo = InsertNew(*writer, "SchedeTipiCampo", "sti_ID", [&](db::DbRowWriter& w) {
        w.AddField("sti_Descrizione", false, Value::Text(c.descrizione));
        w.AddField("sti_Tipo", false, Value::Text(c.tipo));
      });
      // A field of a type that was not written would point at nothing.
      if (idTipo <= 0) return;
      InsertNew(*writer, "SchedeTemplate", "tpl_ID", [&](db::DbRowWriter& w) {
        w.AddField("tpl_IDContesto", false, Value::Integer(1));
        w.AddField("tpl_IDRiferimento", false, Value::Integer(idTipoAtto));
        w.AddField("tpl_Ordine", false, Value::Integer(c.ordine));
        w.AddField("tpl_IDTipo", false, Value::Integer(idTipo));
      });
    });
  }
}

void AggiornaContabilitàProcedura_DM227_15(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaContabilitàProcedura_DM227_15");
  if (!ctx.session) {
    proc.Do([] { ObjectNotSet(); });
    return;
  }
  db::DbSession& s = *ctx.session;
  // 1.
  const int64_t P = InserisciProntuario(s, "Procedure esecutive DM 227/15", false);
  const int64_t D = InserisciProntuario(s, "DDT per aggiudicatario DM 227/15", false);
  const int64_t A = InserisciProntuario(s, "Asta DM 227/15", false);
  const int64_t F1 = InserisciProntuario(s, "Prima asta (1^ delega) DM 227/15", false);
  const int64_t F2 = InserisciProntuario(s, "Prima asta (2^ delega e succ.) DM 227/15", false);
  const int64_t T = InserisciProntuario(s, "DDT per procedura DM 227/15", false);
  // 2.
  suite::JudicialSaleSettings settings;
  settings.SetSession(s);
  int64_t tipoProcedura = 0, tipoAggiudicatario = 0, tipoAsta = 0;
  proc.Do([&] { tipoProcedura = settings.TipoAttoProcedura(); });
  proc.Do([&] { tipoAggiudicatario = settings.TipoAttoAggiudicatario(); });
  proc.Do([&] { tipoAsta = settings.TipoAttoAsta(); });
  // 3. The schedules in use before.
  const int64_t oldD = LeggiProntuarioTipoAtto(s, tipoAggiudicatario);
  const int64_t oldA = LeggiProntuarioTipoAtto(s, tipoAsta);
  const int64_t oldP = LeggiProntuarioTipoAtto(s, tipoProcedura);
  int64_t oldF1 = 0, oldF2 = 0, oldT = 0;
  proc.Do([&] { oldF1 = settings.ProntuarioPrimaAsta1Delega(); });
  proc.Do([&] { oldF2 = settings.ProntuarioPrimaAsta2Delega(); });
  proc.Do([&] { oldT = settings.ProntuarioDDTProcedura(); });
  // 4.
  CollegaProntuarioTipoAtto(s, P, tipoProcedura);
  CollegaProntuarioTipoAtto(s, D, tipoAggiudicatario);
  CollegaProntuarioTipoAtto(s, A, tipoAsta);
  proc.Do([&] { settings.SetProntuarioPrimaAsta1Delega(F1); });
  proc.Do([&] { settings.SetProntuarioPrimaAsta2Delega(F2); });
  proc.Do([&] { settings.SetProntuarioDDTProcedura(T); });
  // 5. Fee voice types, none with a default amount or quantity.
  struct Fascia {
    double limite, importo;
  };
  struct Voce {
    const char* descrizione;
    long tipoCalcolo;
    bool flagX;
    long percentuale;  // 0: without percentage
    std::vector<int64_t> prontuari;
    std::vector<Fascia> fasce;
  };
  const std::vector<Fascia> intera = {{100000, 1000}, {500000, 1500}, {999999999, 2000}};
  const std::vector<Fascia> meta = {{100000, 500}, {500000, 750}, {999999999, 1000}};
  const std::vector<Voce> voci = {
      {"Attività fino all'avviso di vendita", 45, true, 0, {P}, intera},
      {"Attività tra avviso e aggiudicazione/assegnazione", 48, true, 0, {P}, intera},
      {"Fase di distribuzione", 56, true, 0, {P}, intera},
      {"Fase di trasferimento della proprietà", 48, true, 0, {P}, meta},
      {"Fase di trasferimento della proprietà (a carico dell'aggiudicatario)", 0, true, 0, {D}, meta},
      {"Spese generali DM 227/15", 29, false, 10, {P, D}, {}},
      {"Variazione ex art.2 comma 3 DM 227/15", 55, true, 60, {P, D}, {}},
  };
  std::vector<int64_t> tv;
  for (const Voce& v : voci) {
    const int64_t id = InserisciTipoVoce(s, suite::kCategoriaOnorario, v.descrizione, v.tipoCalcolo, false, 0, v.flagX,
                                         v.percentuale, false, true, v.percentuale > 0);
    tv.push_back(id);
    for (int64_t prontuario : v.prontuari) {
      const int64_t item = CollegaProntuarioTVoce(s, prontuario, id);
      // Brackets of an item that was not made would belong to no item.
      if (item <= 0) continue;
      for (const Fascia& f : v.fasce) InserisciScaglioneVoce(s, item, 0, 0, 0, f.limite, f.importo);
    }
  }
  // 6. A pair whose old schedule is 0 copies nothing.
  TrasferisciAnticipazioniTraProntuari(ctx, oldP, P);
  TrasferisciAnticipazioniTraProntuari(ctx, oldA, A);
  TrasferisciAnticipazioniTraProntuari(ctx, oldD, D);
  TrasferisciAnticipazioniTraProntuari(ctx, oldF1, F1);
  TrasferisciAnticipazioniTraProntuari(ctx, oldF2, F2);
  TrasferisciAnticipazioniTraProntuari(ctx, oldT, T);
  // 7.
  AggiornaSchedeDM227_15(ctx, tipoProcedura);
  // 8.
  const int64_t sagP = CreaSchemaParcellaProceduraDM227_15(ctx, tv[0], tv[1], tv[3], tv[2], tv[6], tv[5]);
  const int64_t sagD = CreaSchemaParcellaAggiudicatarioDM227_15(ctx, tv[4], tv[6], tv[5]);
  // 9. Only a scheme made now replaces the act type's scheme.
  if (sagP > 0) {
    proc.Do([&] { settings.SetSchemaParcellaProcedura(sagP); });
    proc.Do([&] {
      s.Execute("update prTipiPratica set tpr_IDSchemaParcella =" + std::to_string(sagP) +
                " where tpr_ID =" + std::to_string(tipoProcedura));
    });
  }
  if (sagD > 0) {
    proc.Do([&] { settings.SetSchemaParcellaAggiudicatario(sagD); });
    proc.Do([&] {
      s.Execute("update prTipiPratica set tpr_IDSchemaParcella =" + std::to_string(sagD) +
                " where tpr_ID =" + std::to_string(tipoAggiudicatario));
    });
  }
  // 10. The settings object goes with the scope.
}

}  // namespace refdata
