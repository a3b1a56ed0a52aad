#include "refdata/Zuvud.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Tariffe.h"
#include "refdata/VenditeGiudiziarie.h"
#include "suite/VoiceTypeWriter.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

#include "Shared.h"

namespace refdata {

namespace {

using db::Value;

constexpr const char* kProduct = "TelvaroDB";

// The first row's value of `column` as a whole number; 0 when there is no
// row or the value is NULL. A query that cannot run leaves no recordset to
// read, as with the suite's component.
int64_t FirstId(db::DbSession& s, const std::string& sql, const char* column) {
  std::unique_ptr<db::DbRecordset> rs = s.OpenRecordset(sql);
  if (!rs) ObjectNotSet();
  int64_t id = 0;
  if (!rs->Eof() && !rs->Field(column).IsNull()) id = rs->Field(column).AsLong();
  rs->Close();
  return id;
}

// ---- ZUVUD schedules ---------------------------------------------------------

struct VoceStandard {
  long tipoCalcolo;  // 0: found or created by description
  long categoria;
  const char* descrizione;
};

const std::vector<VoceStandard>& VociStandard() {
  static const std::vector<VoceStandard> voci = {
      {1, suite::kCategoriaAnticipazione, "Imposta di registro"},
      {2, suite::kCategoriaAnticipazione, "Imposta ipotecaria"},
      {3, suite::kCategoriaAnticipazione, "Imposta catastale"},
      {4, suite::kCategoriaAnticipazione, "Imposta sulle donazioni"},
      {14, suite::kCategoriaAnticipazione, "Tassa archivio"},
      {41, suite::kCategoriaAnticipazione, "Bollo Unico"},
      {0, suite::kCategoriaAnticipazione, "Anticipazioni varie"},
      {15, suite::kCategoriaOnorario, "Onorario"},
      {16, suite::kCategoriaOnorario, "Cassa Nazionale Notariato"},
      {34, suite::kCategoriaOnorario, "Consiglio Nazionale Notariato"},
  };
  return voci;
}

// The voice type of a standard item: the first of its calculation type;
// when there is none and `crea` (or the item has no calculation type), the
// one of its description, made when missing. With quantity, nothing else.
int64_t TipoVoceStandard(db::DbSession& s, const VoceStandard& v, bool crea) {
  int64_t id = InserisciTipoVoce(s, v.categoria, "", v.tipoCalcolo, true, 0, false, 0, false, false, false);
  if (id == 0 && (crea || v.tipoCalcolo <= 0))
    id = InserisciTipoVoce(s, v.categoria, v.descrizione, v.tipoCalcolo, true, 0, false, 0, false, false, false);
  return id;
}

// An item pointing at no schedule or no voice type would be a dangling row.
void Collega(db::DbSession& s, int64_t prontuario, int64_t tipoVoce) {
  if (prontuario > 0 && tipoVoce > 0) CollegaProntuarioTVoce(s, prontuario, tipoVoce);
}

// ---- EI activity types -------------------------------------------------------

struct TipoAttivita {
  const char* descrizione;
  int parent;  // index of the parent in the list, -1: none
  long numero, verso, anticipo;
  const char* categoria;
  long classificazione;
};

const std::vector<TipoAttivita>& TipiAttivitaEI() {
  static const std::vector<TipoAttivita> tipi = {
      {"PR01_Ritirare fascicolo", -1, 0, 0, 0, "S", 1},
      {"PR02_Deposito del piano di riparto", 0, 0, 1, 1, "P", 2},
      {"PR03_Udienza per approvazione", 1, 0, 1, 1, "P", 2},
      {"PR04_Rielaborazione piano di riparto", 2, 0, 1, 1, "P", 2},
      {"PR05_Notifica approvazione piano di riparto", 3, 0, 1, 1, "P", 2},
      {"PR06_Predisposizione assegni per creditori", 4, 0, 1, 1, "P", 2},
      {"PR07_Aggiornamento libretto", 5, 0, 1, 1, "P", 2},
      {"PR08_Calcolo e predisposizione assegni per creditori", 6, 0, 1, 1, "P", 2},
      {"PR09_Estinzione libretto", 7, 0, 1, 1, "P", 2},
      {"PR10_Avviso creditori per ritiro assegni", 7, 0, 1, 1, "P", 2},
      {"PR11_Ricezione avvocati", 9, 0, 1, 1, "P", 2},
      {"PR12_Relazione al GE per conferma ritiro somme dei creditori", 4, 30, 1, 1, "P", 2},
  };
  return tipi;
}

constexpr const char* kProceduraEI = "EILista-Piani di riparto";
constexpr const char* kTipoAttoRiparto = "EI - Piano di riparto";

}  // namespace

// ---- InserisciProntuariZuvud ---------------------------------------------------

void InserisciProntuariZuvud(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->InserisciProntuariZuvud");
  if (!ctx.session) {
    proc.Do([] { ObjectNotSet(); });
    return;
  }
  db::DbSession& s = *ctx.session;
  // 1.
  const int64_t IM = InserisciProntuario(s, "Atti immobiliari ZUVUD", true);
  const int64_t SO = InserisciProntuario(s, "Atti societari ZUVUD", true);
  const int64_t MC = InserisciProntuario(s, "Atti mortis causa ZUVUD", true);
  const int64_t VA = InserisciProntuario(s, "Atti vari ZUVUD", true);
  const int64_t MU = InserisciProntuario(s, "Atti mutuo ZUVUD", true);
  // 2. The standard voice types are made here when missing.
  for (const VoceStandard& v : VociStandard()) Collega(s, IM, TipoVoceStandard(s, v, true));
  int64_t arrotondabile = getIDTipoVoceArrotondabile(s);
  if (arrotondabile == 0)
    arrotondabile = InserisciTipoVoce(s, suite::kCategoriaOnorario, "Compensi arrotondabili", 0, false, 0, false, 0,
                                      true, true, false);
  Collega(s, IM, arrotondabile);
  // 3. Here they are only looked up.
  for (int64_t prontuario : {SO, MU, VA}) {
    for (const VoceStandard& v : VociStandard()) Collega(s, prontuario, TipoVoceStandard(s, v, false));
    Collega(s, prontuario, arrotondabile);
  }
  // 4.
  struct VoceMC {
    VoceStandard voce;
    bool crea;
  };
  const VoceMC mortisCausa[] = {
      {{2, suite::kCategoriaAnticipazione, "Imposta ipotecaria"}, false},
      {{3, suite::kCategoriaAnticipazione, "Imposta catastale"}, false},
      {{38, suite::kCategoriaAnticipazione, "Imposta sulla quota ereditaria"}, true},
      {{37, suite::kCategoriaAnticipazione, "Imposta sul valore globale netto"}, true},
  };
  for (const VoceMC& v : mortisCausa) Collega(s, MC, TipoVoceStandard(s, v.voce, v.crea));
  Collega(s, MC, arrotondabile);
}

// ---- InserisciSchemaAggregazioneZuvud -----------------------------------------

void InserisciSchemaAggregazioneZuvud(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->InserisciSchemaAggregazioneZuvud");
  if (!ctx.session) {
    proc.Do([] { ObjectNotSet(); });
    return;
  }
  db::DbSession& s = *ctx.session;
  // 1.
  int64_t idSchema = 0;
  bool exists = false, failed = false;
  if (!proc.Do([&] {
        exists = dbkit::EsisteRecord(s, "paSchemiAggregazione", "sag_Descrizione", dbkit::Valore("Parcella ZUVUD"),
                                     "sag_ID", idSchema, false, &failed);
      }))
    return;
  // A scheme not known to be missing is not added: it may well be there.
  if (exists || failed) return;
  // 2.
  idSchema = 0;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    writer = s.NewRowWriter();
    if (!writer) ObjectNotSet();
    idSchema = InsertNew(*writer, "paSchemiAggregazione", "sag_ID", [](db::DbRowWriter& w) {
      w.AddField("sag_Descrizione", false, Value::Text("Parcella ZUVUD"));
      w.AddField("sag_EscludiINVIM", false, Value::Bit(true));
      w.AddField("sag_TipoDocumento", false, Value::Text("A"));
    });
  });
  // Lines of a scheme that was not written would belong to no scheme.
  if (idSchema <= 0) return;
  // 3. and 4. A line of that name in any scheme keeps this one from getting it.
  struct Riga {
    const char* descrizione;
    int16_t ordine;
    int16_t tipoImporto;
  };
  for (const Riga& r : {Riga{"Imposte e anticipazioni varie", 1, 2}, Riga{"Competenze e altro", 2, 1}}) {
    int64_t idAggregato = 0;
    bool lineExists = true, failed = false;
    if (!proc.Do([&] {
          lineExists = dbkit::EsisteRecord(s, "paAggregati", "agg_Descrizione", dbkit::Valore(r.descrizione),
                                           "agg_ID", idAggregato, false, &failed);
        }))
      continue;
    if (lineExists || failed) continue;
    proc.Do([&] { InserisciAggregatiParcellaDM227_15(idSchema, *writer, r.descrizione, r.ordine, "+", r.tipoImporto, 0); });
  }
}

// ---- IntegrazionePerEI -----------------------------------------------------------

bool IntegrazionePerEI(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->IntegrazionePerEI");
  if (!ctx.session) {
    proc.Do([] { ObjectNotSet(); });
    return false;
  }
  db::DbSession& s = *ctx.session;
  sys::LogService& log = sys::LogService::Instance();
  auto info = [&](const char* message) { log.LogInfo(kProduct, message, ""); };
  info("IntegrazionePerEI - entrata");

  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    writer = s.NewRowWriter();
    if (!writer) ObjectNotSet();
  });
  // Each insert below; 0 when it could not be written.
  auto insert = [&](const char* table, const char* key, const std::function<void(db::DbRowWriter&)>& fill) {
    int64_t id = 0;
    proc.Do([&] {
      if (!writer) ObjectNotSet();
      id = InsertNew(*writer, table, key, fill);
    });
    return id;
  };
  // The ID of the row of `table` whose `column` equals the text: 0 when
  // there is none, no value when the lookup could not be made (then
  // nothing is written on its strength).
  auto cerca = [&](const char* table, const char* column, const char* text,
                   const char* idColumn) -> std::optional<int64_t> {
    bool found = false, failed = false;
    int64_t id = 0;
    if (!proc.Do([&] {
          found = dbkit::EsisteRecord(s, table, column, dbkit::Valore(text), idColumn, id, false, &failed);
        }) ||
        failed)
      return std::nullopt;
    return found ? id : 0;
  };

  // 1. Activity types: each remembered by its ID, the one found or the one
  // made now, so that the next type counts from it.
  info("IntegrazionePerEI - Creazione TipoAttivita: ");
  const std::vector<TipoAttivita>& tipi = TipiAttivitaEI();
  std::vector<int64_t> idTipi(tipi.size(), 0);
  for (size_t i = 0; i < tipi.size(); ++i) {
    const TipoAttivita& t = tipi[i];
    const auto trovato = cerca("agTipiAttiv", "tav_descrizione", t.descrizione, "tav_ID");
    if (!trovato) continue;
    if (*trovato != 0) {
      idTipi[i] = *trovato;
      continue;
    }
    const int64_t parent = t.parent >= 0 ? idTipi[t.parent] : 0;
    idTipi[i] = insert("agTipiAttiv", "tav_ID", [&](db::DbRowWriter& w) {
      w.AddField("tav_Descrizione", false, Value::Text(t.descrizione));
      for (const char* column :
           {"tav_NCopieAttoInBollo", "tav_NCopieAttoLibere", "tav_NCopieEsecutive", "tav_IDTipoAdempimento",
            "tav_AvvGiorniPrima", "tav_Scritturato", "tav_Colore", "tav_Icona", "tav_Personale", "tav_IDProprietario",
            "tav_NCopieAttoInBolloSenzaBollo", "tav_Appuntamento", "tav_Preavviso", "tav_UnMisPreavviso",
            "tav_parentSospensione"})
        w.AddField(column, false, Value::Integer(0));
      w.AddField("tav_parentNumeroDiChe", false, Value::Text("G"));
      w.AddField("tav_parentBase", false, Value::Text("G"));
      w.AddField("tav_Durata", false, Value::Text(""));
      w.AddField("tav_parentIDTipoAttiv", false, Value::Integer(parent));
      w.AddField("tav_parentNumero", false, Value::Integer(t.numero));
      w.AddField("tav_parentVerso", false, Value::Integer(t.verso));
      w.AddField("tav_parentAnticipo", false, Value::Integer(t.anticipo));
      w.AddField("tav_Categoria", false, Value::Text(t.categoria));
      w.AddField("tav_Classificazione", false, Value::Integer(t.classificazione));
    });
  }

  // 2. The procedure: the one found or the one made now.
  info("IntegrazionePerEI - Creazione Procedure: ");
  const auto procedura = cerca("agProcedure", "pro_descrizione", kProceduraEI, "pro_ID");
  int64_t idProcedura = procedura.value_or(0);
  const bool proceduraNuova = procedura == std::optional<int64_t>(0);
  if (proceduraNuova)
    idProcedura = insert("agProcedure", "pro_ID",
                         [](db::DbRowWriter& w) { w.AddField("pro_Descrizione", false, Value::Text(kProceduraEI)); });

  // 3. Only a procedure made now gets its activity types (a procedure found
  // keeps the ones it has, so a rerun adds no link twice).
  info("IntegrazionePerEI - Creazione collegamento Procedure - tipi attivita: ");
  if (proceduraNuova && idProcedura > 0) {
    for (int64_t idTipo : idTipi) {
      if (idTipo <= 0) continue;
      insert("agProcTAttiv", "pta_ID", [&](db::DbRowWriter& w) {
        w.AddField("pta_IDProcedura", false, Value::Integer(idProcedura));
        w.AddField("pta_IDTipoAttiv", false, Value::Integer(idTipo));
        w.AddField("pta_Opzionale", false, Value::Integer(0));
        w.AddField("pta_IDOperatore", false, Value::Integer(0));
      });
    }
  }

  // 4. The act type, in the category of the executive procedure's act type.
  if (cerca("prTipiPratica", "tpr_Descrizione", kTipoAttoRiparto, "tpr_ID") == std::optional<int64_t>(0)) {
    int64_t categoria = 0;
    proc.Do([&] {
      categoria = FirstId(s,
                          "SELECT tpr_IDCategoriaAtto  from prTipiPratica " +
                              std::string(" WHERE tpr_ID in (SELECT  cfg_Valore  FROM ntrConfigurazioni ") +
                              "WHERE cfg_CodConfig = 'TIPOATTO_PROCEDURA') ",
                          "tpr_IDCategoriaAtto");
    });
    if (categoria > 0) {
      const int64_t idTipoAtto = insert("prTipiPratica", "tpr_ID", [&](db::DbRowWriter& w) {
        w.AddField("tpr_Descrizione", false, Value::Text(kTipoAttoRiparto));
        w.AddField("tpr_IDProcedura", false, Value::Integer(idProcedura));
        w.AddField("tpr_CodiceMateria", false, Value::Text(""));
        w.AddField("tpr_Natura", false, Value::Text("Piano di riparto"));
        w.AddField("tpr_Forma", false, Value::Text("P"));
        w.AddField("tpr_CRE", false, Value::Text("C"));
        w.AddField("tpr_AcquisisciRepUV", false, Value::Integer(0));
        w.AddField("tpr_IDCategoriaAtto", false, Value::Integer(categoria));
        w.AddField("tpr_RegolarizzazioneContabile", false, Value::Integer(0));
        w.AddField("tpr_IDSchemaParcella", false, Value::Integer(0));
        w.AddField("tpr_SchemaStampaParcella", false, Value::Text(""));
        w.AddField("tpr_EsenteBollo", false, Value::Integer(0));
        w.AddField("tpr_Bozze", false, Value::Text("Piani di riparto"));
        w.AddField("tpr_Directory", false, Value::Text("EI - Piani di riparto"));
        w.AddField("tpr_Frontespizio", false, Value::Text("StandardRV"));
        w.AddField("tpr_IDProntuario", false, Value::Integer(0));
        for (const char* column : {"tpr_IDTipoConvenzione", "tpr_OnoCodStatPersonalizzato", "tpr_SoloRepManuale",
                                   "tpr_AcqVociAuto", "tpr_CalcVociAuto", "tpr_IDDocumenti",
                                   "tpr_SoggettoAdIspezione"})
          w.AddField(column, false, Value::Integer(0));
        w.AddField("tpr_NuovaPratica", false, Value::Text("No"));
      });
      // A setting naming no act type would point the suite at nothing.
      if (idTipoAtto > 0) {
        bool haSetting = true;
        proc.Do([&] {
          std::unique_ptr<db::DbRecordset> rs = s.OpenRecordset(
              "SELECT * FROM ntrConfigurazioni " + std::string("Where cfg_CodConfig = 'TIPOATTO_RIPARTO'"));
          if (!rs) ObjectNotSet();
          haSetting = !rs->Eof();
          rs->Close();
        });
        if (!haSetting)
          proc.Do([&] {
            s.Execute(
                "INSERT INTO ntrConfigurazioni (cfg_IDRiferimento, cfg_IDModulo, cfg_IDSottoModulo, cfg_CodConfig, "
                "cfg_Valore) VALUES (0, 1, 0, 'TIPOATTO_RIPARTO', " +
                sys::SqlQuoted(std::to_string(idTipoAtto)) + ")");
          });
      }
    }
  }

  // 5. The credit kinds, each 0 when none.
  info("IntegrazionePerEI - integrazione in tabella esTipologiaCrediti ");
  auto kind = [&](const std::string& sql) {
    int64_t id = 0;
    proc.Do([&] { id = FirstId(s, sql, "etc_ID"); });
    return id;
  };
  const int64_t pred = kind("SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4)= 'Pred'");
  const int64_t privIpot = kind("SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Priv', 'Ipot')");
  const int64_t ipot1 =
      kind("SELECT * FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Ipot') and etc_Descrizione like '%1%'");
  const int64_t ipot2 =
      kind("SELECT * FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Ipot') and etc_Descrizione like '%2%'");
  const int64_t chirTemp = kind(
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4) in ('Chir') and etc_Descrizione like '%temp%'");
  const int64_t chirTard = kind(
      "SELECT etc_ID FROM esTipoCrediti WHERE left(etc_Descrizione, 4)in ('Chir') and etc_Descrizione like '%tard%'");

  // 6. The creditor typologies of the kinds that exist.
  struct Tipologia {
    const char* descrizione;
    int64_t tipoCredito;
    long classificazione;
  };
  const Tipologia tipologie[] = {
      {"Onorari e spese delegato", pred, 0},
      {"Spese procedure", pred, 1},
      {"Legale procedura", pred, 2},
      {"Compenso custode", pred, 3},
      {"Privilegiato", privIpot, 4},
      {"Ipotecario di primo grado", ipot1, 4},
      {"Ipotecario di secondo grado", ipot2, 4},
      {"Chirografaro tempestivo", chirTemp, 5},
      {"Chirografaro tardivo", chirTard, 6},
  };
  for (const Tipologia& t : tipologie) {
    if (t.tipoCredito <= 0) continue;
    if (cerca("esTipologiaCrediti", "ett_descrizione", t.descrizione, "ett_ID") != std::optional<int64_t>(0)) continue;
    insert("esTipologiaCrediti", "ett_ID", [&](db::DbRowWriter& w) {
      w.AddField("ett_Descrizione", false, Value::Text(t.descrizione));
      w.AddField("ett_CodicePrivilegio", false, Value::Text(""));
      w.AddField("ett_IDTipoCredito", false, Value::Integer(t.tipoCredito));
      w.AddField("ett_Classificazione", false, Value::Integer(t.classificazione));
    });
  }

  // 7. Plan details with a credit kind and no typology take the first
  // typology of their kind, by rank and then by ID, so that a kind with
  // several typologies (Pred) always gives its first one. The IDs are read
  // as numbers and written by us.
  info("IntegrazionePerEI - aggiornamento crediti preesistenti impostando opportunamente IDTipologiaCredito ");
  std::unique_ptr<db::DbRecordset> dettagli;
  proc.Do([&] {
    dettagli = s.OpenRecordset("SELECT edp_ID, edp_IDTipoCredito FROM  esDettagliPianoRiparto " +
                               std::string(" WHERE (edp_IDTipoCredito > 0) And (edp_IDTipologiaCredito Is Null)"));
    if (!dettagli) ObjectNotSet();
  });
  if (dettagli) {
    while (!dettagli->Eof()) {
      proc.Do([&] {
        const int64_t idDettaglio = dettagli->Field("edp_ID").AsLong();
        const int64_t tipoCredito = dettagli->Field("edp_IDTipoCredito").AsLong();
        const int64_t idTipologia =
            FirstId(s,
                    "SELECT TOP 1 ett_ID FROM  esTipologiaCrediti " +
                        std::string(" WHERE ett_IDTipoCredito = ") + std::to_string(tipoCredito) +
                        " ORDER BY ett_Classificazione, ett_ID",
                    "ett_ID");
        if (idTipologia > 0)
          s.Execute("UPDATE esDettagliPianoRiparto " + std::string(" SET edp_IDTipologiaCredito = ") +
                    std::to_string(idTipologia) + " WHERE edp_ID =" + std::to_string(idDettaglio));
      });
      dettagli->MoveNext();
    }
    proc.Do([&] { dettagli->Close(); });
  }

  info("IntegrazionePerEI - uscita");
  return true;
}

}  // namespace refdata
