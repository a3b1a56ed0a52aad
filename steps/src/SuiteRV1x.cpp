// Suite Ornavia 1.0: the agenda's classification of activity types and
// filters, the memo type, the Single Fulfilment ("Adempimento Unico") types,
// and the tariff of deed base 11.
#include <cstdint>
#include <string>

#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

namespace {

// The INSERT of an activity type with the 1.0 columns, its key the batch's
// @id. Only program constants reach it.
std::string InsertTipoAttivita(std::string_view description, int adempimento, int parent, int numero, int verso,
                               std::string_view categoria, int classificazione) {
  // The VALUES follow the column list by position, 23 of each, so a column added to one must go
  // into the other at the same place. InsertTipoAttivita("Memo", 0, 0, 0, 0, "P", 3) gives
  // category 'P', classification 3 and zeros or blanks elsewhere, apart from the two fixed 'G'
  // units. The description is quoted through SqlText, while categoria is spliced in as it stands
  // and must be a plain constant.
  return "INSERT INTO agTipiAttiv (tav_ID, tav_Descrizione, tav_NCopieAttoInBollo, tav_NCopieAttoLibere, "
         "tav_NCopieEsecutive, tav_IDTipoAdempimento, tav_parentIDTipoAttiv, tav_parentNumero, tav_parentNumeroDiChe, "
         "tav_parentVerso, tav_parentBase, tav_parentAnticipo, tav_Categoria, tav_AvvGiorniPrima, tav_Durata, "
         "tav_Scritturato, tav_Colore, tav_Icona, tav_Personale, tav_IDProprietario, tav_NCopieAttoInBolloSenzaBollo, "
         "tav_Appuntamento, tav_Classificazione) VALUES (@id, '" +
         db::DbSession::SqlText(description) + "', 0, 0, 0, " + std::to_string(adempimento) + ", " +
         std::to_string(parent) + ", " + std::to_string(numero) + ", 'G', " + std::to_string(verso) + ", 'G', 0, '" +
         std::string(categoria) + "', 0, '', 0, 0, 0, 0, 0, 0, 0, " + std::to_string(classificazione) + ")";
}

// Draws a further key into the same @id. It goes between two INSERTs of one batch, since without
// it the second row would reuse the key of the first.
constexpr std::string_view kNextId = "EXEC @id = NewID 'agTipiAttiv' ";

std::string FiltroClassificazioneSql(int64_t filtro, int64_t classificazione) {
  return "UPDATE agFiltri SET fil_Classificazione = " + std::to_string(classificazione) +
         " WHERE fil_ID = " + std::to_string(filtro);
}

}  // namespace

bool AggiornaDB_RV_10(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_10", kNoLine);
  QuietSession quiet(step);

  // Classification: 0 appointments, 1 reminders, 2 deadlines, 3 memos. The
  // column is new, so a NULL counts as "not 3".
  step.Execute(
      "UPDATE agTipiAttiv SET tav_Classificazione = 0 "
      "WHERE tav_Categoria = 'S' OR (tav_Categoria = 'G' AND tav_Appuntamento = 1)");
  // The test on 3 matters on a rerun: the memo type added below also has category 'P', and without
  // the test it would be turned back from 3 into a reminder.
  step.Execute(
      "UPDATE agTipiAttiv SET tav_Classificazione = 1 "
      "WHERE tav_Categoria = 'P' AND (tav_Classificazione IS NULL OR tav_Classificazione <> 3)");
  // Category 'G' is split by tav_Appuntamento: 1 was made an appointment by the first statement, 0
  // becomes a reminder here. A row with NULL there matches neither and keeps its value.
  step.Execute("UPDATE agTipiAttiv SET tav_Classificazione = 1 WHERE tav_Categoria = 'G' AND tav_Appuntamento = 0");
  step.Execute("UPDATE agTipiAttiv SET tav_Classificazione = 2 WHERE tav_Categoria = 'D'");
  step.Execute(GuardedBatch("agTipiAttiv", "tav_Classificazione = 3", {InsertTipoAttivita("Memo", 0, 0, 0, 0, "P", 3)},
                            true));

  // A filter takes the classification of its activity types. A type without
  // one (an unknown category) leaves the filter alone.
  ForEachRow(step,
             "SELECT DISTINCT agFiltri.fil_ID, agFiltri.fil_Classificazione, agTipiAttiv.tav_Classificazione "
             "FROM (agFiltri INNER JOIN agFiltriAttivita ON agFiltri.fil_ID = agFiltriAttivita.fia_IDFiltro) "
             "INNER JOIN agTipiAttiv ON agFiltriAttivita.fia_IDTipoAttiv = agTipiAttiv.tav_ID",
             [&](const db::DbRecordset& rs) {
               // The types were classified above, so the join already reads their new values. A
               // filter at NULL under a type at 2 is set to 2; a filter already at 2 causes no
               // write.
               const db::Value& tipo = rs.Field("tav_Classificazione");
               const db::Value& filtro = rs.Field("fil_Classificazione");
               if (tipo.IsNull()) return;
               if (!filtro.IsNull() && filtro.AsLong() == tipo.AsLong()) return;
               step.Execute(FiltroClassificazioneSql(rs.Field("fil_ID").AsLong(), tipo.AsLong()));
             });
  // The guard looks at the classification and not at the description, so a filter that the loop
  // has just set to 3 is enough to keep this one out.
  step.Execute(GuardedBatch("agFiltri", "fil_Classificazione = 3",
                            {"INSERT INTO agFiltri (fil_ID, fil_Classificazione, fil_Periodo, fil_Descrizione) "
                             "VALUES (@id, 3, 4, 'Tutti i memo')"},
                            true));

  // The Single Fulfilment and its two follow-ups.
  step.Execute(GuardedBatch(
      "agTipiAdemp", "ata_ID = 25",
      {"INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (25, 'Adempimento Unico', 1, 1, 1)",
       "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (26, 'Integrazione A.U.', 1, 1, 1)",
       "INSERT INTO agTipiAdemp (ata_ID, ata_Descrizione, ata_SensibileUfficio, ata_SensibileLuogo, ata_Attivo) "
       "VALUES (27, 'Rettifica A.U.', 1, 1, 1)"}));
  // Frees the description for the row tied to fulfilment 25. The renamed row no longer matches, so
  // a rerun leaves it alone.
  step.Execute(
      "UPDATE agTipiAttiv SET tav_Descrizione = 'Adempimento Unico precedente' "
      "WHERE tav_Descrizione = 'Adempimento Unico' AND (tav_IDTipoAdempimento IS NULL OR tav_IDTipoAdempimento = 0)");
  const std::string second = std::string(kNextId);
  // The first row stands for the three: when it exists, none of them is added. They share parent
  // 44, number 30 and direction 1, and differ in description and fulfilment (25, 26, 27).
  step.Execute(GuardedBatch("agTipiAttiv", "tav_Descrizione = 'Adempimento Unico' AND tav_IDTipoAdempimento = 25",
                            {InsertTipoAttivita("Adempimento Unico", 25, 44, 30, 1, "D", 2), second,
                             InsertTipoAttivita("Adempimento Unico di Integrazione", 26, 44, 30, 1, "D", 2), second,
                             InsertTipoAttivita("Adempimento Unico di Rettifica", 27, 44, 30, 1, "D", 2)},
                            true));
  return step.Done(kNoLine);
}

bool AggiornaDB_RV_10_RC2(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_10_RC2", kNoLine);
  // Category and classification change together, because a 'D' row carries 2 in this scheme while
  // AggiornaDB_RV_10 gave these 'P' rows 1.
  step.Execute(
      "UPDATE agTipiAttiv SET tav_Categoria = 'D', tav_Classificazione = 2 "
      "WHERE tav_Categoria = 'P' AND tav_IDTipoAdempimento IN (2, 3)");
  return step.Done(kNoLine);
}

bool AggiornaDB_RV_10_Finale(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_10_Finale", kNoLine);
  QuietSession quiet(step);
  step.Execute("UPDATE repCalcOno SET con_IDTariffario = 5 WHERE con_idConvenzionebase = 11");
  return step.Done(kNoLine);
}

}  // namespace steps
