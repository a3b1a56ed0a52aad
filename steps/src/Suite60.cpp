// Suite Ornavia 6.0: the usufruct table, the middleware address, and the act
// descriptions of the 2024 registry-note update.
#include <string>
#include <vector>

#include "dbkit/Helpers.h"
#include "refdata/Usufrutto.h"
#include "steps/Frame.h"
#include "steps/Steps.h"

namespace steps {

std::string MiddlewareUrlBatch(std::string_view url) {
  // The address comes from the installation's settings: quoted, so that no
  // value can change what the statement does.
  return Batch({"IF EXISTS( SELECT * FROM ntrConfigurazioni WHERE cfg_CodConfig = 'ADG_URLMiddleware') ",
                " BEGIN ",
                " UPDATE ntrConfigurazioni SET cfg_Valore= '" + db::DbSession::SqlText(url) +
                    "' WHERE cfg_CodConfig = 'ADG_URLMiddleware' ",
                " END"});
}

bool AggiornaDB_RV_60(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_60");
  // The refresh reports its own trouble (a missing file gets a message box);
  // its answer does not change this step's.
  step.Do([&] { refdata::IntegraTabUsufrutto(ctx); });
  std::string url = ctx.installation ? ctx.installation->middlewareUrl : std::string();
  // An installation without the setting has no address to give: the one
  // the suite already holds is kept rather than blanked.
  if (!url.empty()) step.Execute(MiddlewareUrlBatch(url));
  return step.Done();
}

const std::vector<DescrizioneAtto>& DescrizioniAtti60b() {
  // Rows found by code are rewritten only when they exist (their codes were
  // given out before 1 October 2024); the others are added when missing.
  static const std::vector<DescrizioneAtto> rows = {
      {1, "179", "Rimozione di vincoli (art. 31 comma 49 bis L. n. 448/1998)", "", false},
      {3, "416", "Prescrizioni e condizioni nell’autorizzazione all’alienazione (artt.55 bis e 56 d.lgs. 42/2004)", "", false},
      {3, "417", "Prescrizioni e condizioni nell’autorizzazione di concessione/locazione (art. 57 bis d.lgs. 42/2004)", "", false},
      {3, "418", "Provvedimento di destinazione di immobili confiscati (art. 48, comma 13, d.lgs. 159/2011)", "", false},
      {3, "419", "Provvedimento di accorpamento al demanio stradale (art. 31, comma 21, L. 448/1998)", "", false},
      {3, "421", "Provvedimento di approvazione di piano di riordino", "", false},
      {5, "652", "Decreto di apertura di concordato minore (d. lgs. 14/2019)", "", false},
      {5, "653", "Decreto di apertura di concordato preventivo (d. lgs. 14/2019)", "", false},
      {5, "654", "Sentenza di apertura di liquidazione giudiziale (d. lgs. 14/2019)", "", false},
      {5, "655", "Sentenza di apertura di liquidazione controllata (d. lgs. 14/2019)", "", false},
      {5, "656", "Sentenza di omologazione del piano di ristrutturazione dei debiti (d. lgs. 14/2019)", "", false},
      {5, "657", "Sentenza di omologazione di concordato minore (d. lgs. 14/2019)", "", false},
      {5, "658", "Sentenza di omologazione di concordato preventivo (d. lgs. 14/2019)", "", false},
      {5, "659", "Acquisizione di beni al patrimonio della liquidazione giudiziale (d. lgs. 14/2019)", "", false},
      {9, "179", "Concessione a garanzia di prestito vitalizio (art.11 quaterdecies, comma 12, d.l. n. 203/2005)", "", false},
      {8, "293", "Provvedimento per contributo economico in favore della prole o delle parti", "", false},
      {10, "426", "Avviso di accertamento esecutivo per entrate di enti locali (art.1, comma 784 e ss., L. 160/2019)", "", false},
      {10, "427", "Ingiunzione fiscale (art. 7, comma 2, lett. gg quater, d.l. 70/2011)", "", false},
      {13, "623", "Decreto del giudice tributario", "", false},
      {13, "625", "Sentenza del giudice tributario", "", false},
      {13, "679", "Concessione a garanzia di prestito vitalizio (art.11 quaterdecies, comma 12, d.l. n. 203/2005)", "", false},
      {13, "626", "Avviso di accertamento esecutivo per entrate di enti locali (art.1, comma 784 e ss., L. 160/2019)", "", false},
      {13, "627", "Ingiunzione fiscale (art. 7, comma 2, lett. gg quater, d.l. 70/2011)", "", false},
      {13, "693", "Provvedimento per contributo economico in favore della prole o delle parti", "", false},
      {18, "735", "Decreto definitivo di accoglimento del Tribunale", "", false},
      {18, "736", "Decreto definitivo di rigetto del Tribunale", "", false},
      {18, "737", "Decreto definitivo di accoglimento della Corte di Appello", "", false},
      {18, "738", "Decreto definitivo di rigetto della Corte d'Appello", "", false},
      {18, "739", "Decreto esecutivo di accoglimento del Tribunale", "", false},
      {18, "741", "Decreto esecutivo di rigetto del Tribunale", "", false},
      {18, "709", "Decreto definitivo del Tribunale (valido fino al 30/09/2024)", "", true},
      {18, "710", "Decreto definitivo Corte d'Appello (valido fino al 30/09/2024)", "", true},
      {18, "711", "Decreto esecutivo del Tribunale (valido fino al 30/09/2024)", "", true},
      {19, "833", "Decreto definitivo di accoglimento del Tribunale", "", false},
      {19, "834", "Decreto definitivo di rigetto del Tribunale", "", false},
      {19, "835", "Decreto definitivo di accoglimento della Corte d’Appello",
       "Decreto definitivo di accoglimento della Corte d'Appello", false},
      {19, "836", "Decreto definitivo di rigetto della Corte d'Appello", "", false},
      {19, "837", "Decreto esecutivo di accoglimento del Tribunale", "", false},
      {19, "838", "Decreto esecutivo di rigetto del Tribunale", "", false},
      {19, "805", "Decreto definitivo del Tribunale (valido fino al 30/09/2024)", "", true},
      {19, "806", "Decreto definitivo Corte d’Appello (valido fino al 30/09/2024)", "", true},
      {19, "807", "Decreto esecutivo del tribunale (valido fino al 30/09/2024)", "", true},
  };
  return rows;
}

bool AggiornaDB_RV_60b(StepContext& ctx) {
  Step step(ctx, "AggiornaDB_RV_60b");
  std::unique_ptr<db::DbRowWriter> writer;
  step.Do([&] { writer = step.Session().NewRowWriter(); });
  if (!writer) return false;

  // Texts go to the row tests and to the writer as they are: both quote
  // them. A row an earlier release stored with its apostrophes doubled is
  // found all the same, and rewritten with the text as it should be.
  if (const auto id = Trova(step, "notaTabSpecie", "tbs_IDSpecie", 10, "tbs_ID", true))
    WriteRow(step, *writer, "notaTabSpecie", "tbs_ID", *id,
             {{"tbs_TipoOfNota", db::Value::Text("I")},
              {"tbs_IDSpecie", db::Value::Integer(10)},
              {"tbs_Descrizione", db::Value::Text("Ipoteca su concessione amministrativa-riscossione")}});

  for (const auto& row : DescrizioniAtti60b()) {
    const auto id =
        row.byCode ? Trova2(step, "notaTabDescrizioneAtti", "tbd_Codice", std::string(row.code), "tbd_IDSpecie",
                            row.species, "tbd_ID", true)
                   : Trova2(step, "notaTabDescrizioneAtti", "tbd_Descrizione",
                            std::string(row.lookup.empty() ? row.description : row.lookup), "tbd_IDSpecie",
                            row.species, "tbd_ID", true);
    if (!id || (row.byCode && *id == 0)) continue;
    WriteRow(step, *writer, "notaTabDescrizioneAtti", "tbd_ID", *id,
             {{"tbd_IDTipoConvenzione", db::Value::Integer(0)},
              {"tbd_IDSpecie", db::Value::Integer(row.species)},
              {"tbd_Descrizione", db::Value::Text(std::string(row.description))},
              {"tbd_Codice", db::Value::Text(std::string(row.code))}});
  }
  writer.reset();
  return step.Done();
}

}  // namespace steps
