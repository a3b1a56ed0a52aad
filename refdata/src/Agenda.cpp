#include "refdata/Agenda.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

#include "Shared.h"

namespace refdata {

namespace {

// Inserts one filter row per activity type that `sql` reads; the ID of the
// last row inserted is the answer.
int64_t FiltriTipiAttivita(std::string_view handler, db::DbSession& session, db::DbRowWriter& writer,
                           int64_t idAutomatismo, std::string_view sql) {
  sys::Procedure proc{std::string(handler)};
  int64_t lastId = 0;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] { rs = session.OpenRecordset(sql, 3, 1, 2); });
  if (!rs) return 0;
  while (!rs->Eof()) {
    proc.Do([&] {
      const std::string valore = rs->Field("tav_ID").AsString();
      int64_t newId = 0;
      if (InsertFiltroAutomatismo(writer, idAutomatismo, kFiltroTipoAttivita, valore, newId)) lastId = newId;
    });
    rs->MoveNext();
  }
  rs->Close();
  return lastId;
}

}  // namespace

int64_t SetIDTipoAttivitaAppuntamento(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo) {
  return FiltriTipiAttivita("MainModule->SetIDTipoAttivitaAppuntamento", session, writer, idAutomatismo,
                            "SELECT tav_ID From agTipiAttiv "
                            " WHERE  (tav_Classificazione = 0) AND (tav_Descrizione LIKE '%Appuntamento%')");
}

int64_t SetIDTipoAttivitaStipula(db::DbSession& session, db::DbRowWriter& writer, int64_t& idAutomatismo) {
  return FiltriTipiAttivita(
      "MainModule->SetIDTipoAttivitaStipula", session, writer, idAutomatismo,
      "SELECT     tav_ID From agTipiAttiv "
      " WHERE     (tav_Classificazione = 0) AND (tav_Categoria = 'S') AND (tav_Descrizione LIKE '%Stipula%')");
}

void CancellaRicorrenze(db::DbSession& session) {
  sys::Procedure proc("MainModule->CancellaRicorrenze");
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset("SELECT ric_ID, ric_IDAttivita "
                               " FROM agRicorrenza "
                               " WHERE (ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 1) "
                               " OR (ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 2) "
                               " OR (ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 3)"
                               " OR (ric_NumRipetizioni = 0) AND (ric_TipoRicorrenza = 4)",
                               3, 1, 2);
  });
  if (!rs) return;
  while (!rs->Eof()) {
    // The IDs are read as numbers, so a missing one fails its own statement
    // instead of sending a DELETE without a value.
    proc.Do([&] {
      session.Execute("DELETE FROM agEccezioneRicorrenza WHERE eri_IDRicorrenza = " +
                      std::to_string(rs->Field("ric_ID").AsLong()));
    });
    proc.Do([&] {
      session.Execute("DELETE FROM agRicorrenza WHERE ric_ID = " + std::to_string(rs->Field("ric_ID").AsLong()));
    });
    proc.Do([&] {
      session.Execute("DELETE FROM agAttivita WHERE att_ID = " +
                      std::to_string(rs->Field("ric_IDAttivita").AsLong()));
    });
    rs->MoveNext();
  }
  rs->Close();
}

std::string DataBreve(const db::DateTime& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

void CreaAttivitaRecuperoFatte(db::DbSession& session) {
  sys::Procedure proc("MainModule->CreaAttivitaRecuperoFatte");
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset("SELECT paParcelle.par_ID, paParcelle.par_DataUltimoSollecito, "
                               "paParcelle.par_LivelloSollecito "
                               "FROM paParcelle LEFT OUTER JOIN paParcAttivRecup ON "
                               "paParcelle.par_ID = paParcAttivRecup.rep_IDParcella "
                               "WHERE (paParcelle.par_DataUltimoSollecito > 0) AND rep_id IS NULL",
                               3, 1, 2);
  });
  if (!rs) return;
  auto writer = session.NewRowWriter();
  // Inside the loop errors are ignored: a bill that cannot be written is
  // skipped without a report, and the session reports nothing either.
  const bool suppressed = session.SuppressErrors();
  session.SetSuppressErrors(true);
  while (!rs->Eof()) {
    try {
      const db::Value data = rs->Field("par_DataUltimoSollecito");
      const std::string descrizione = "Stampata lettera di sollecito il " + DataBreve(data.AsDate());
      writer->Reset();
      writer->Table("paAttivRecup");
      writer->KeyColumn("rec_ID", 0);
      writer->AddField("rec_Data", false, data);
      writer->AddField("rec_LivelloSollecito", false, rs->Field("par_LivelloSollecito"));
      writer->AddField("rec_Fatto", false, db::Value::Bit(true));
      writer->AddField("rec_Descrizione", false, db::Value::Text(descrizione));
      int64_t idAttivita = 0;
      bool ok = false;
      writer->Execute(0, idAttivita, ok);
      // Without its recovery activity the link would point at nothing.
      if (ok) {
        writer->Reset();
        writer->Table("paParcAttivRecup");
        writer->KeyColumn("rep_ID", 0);
        writer->AddField("rep_IDParcella", false, rs->Field("par_ID"));
        writer->AddField("rep_IDAttivRecup", false, db::Value::Integer(idAttivita));
        int64_t idLink = 0;
        writer->Execute(0, idLink, ok);
      }
    } catch (const std::exception&) {
      // Skipped silently, as the procedure's loop ignores errors.
    }
    rs->MoveNext();
  }
  session.SetSuppressErrors(suppressed);
  rs->Close();
}

bool AggiornaDateAttivitaEstremi(db::DbSession& session) {
  constexpr std::string_view kHandler = "MainModule->AggiornaDateAttivitaEstremi";
  sys::Procedure proc{std::string(kHandler)};
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = session.OpenRecordset("SELECT COUNT(0) AS TotEstr "
                               " FROM agAttivita INNER JOIN "
                               "          adEstremi ON agAttivita.att_ID = adEstremi.est_IDAttivita "
                               " WHERE (adEstremi.est_Data IS NULL) AND (agAttivita.att_DataEffettiva IS NOT NULL)",
                               3, 1, 2);
  });
  if (!rs) return true;
  proc.Do([&] {
    const int64_t tot = rs->Field("TotEstr").AsLong();
    auto& log = sys::LogService::Instance();
    if (tot == 0) {
      log.LogInfo(kHandler, "==> NESSUN record di adEstremi trovato da aggiornare.", "");
      return;
    }
    session.Execute("UPDATE adEstremi "
                    " Set adEstremi.est_Data = att_DataEffettiva "
                    " FROM agAttivita INNER JOIN "
                    " adEstremi ON agAttivita.att_ID = adEstremi.est_IDAttivita "
                    " WHERE adEstremi.est_ID IN "
                    " (SELECT adEstremi.est_ID "
                    " FROM agAttivita INNER JOIN "
                    " adEstremi ON agAttivita.att_ID = adEstremi.est_IDAttivita "
                    " WHERE (adEstremi.est_Data IS NULL) AND (agAttivita.att_DataEffettiva IS NOT NULL))");
    log.LogInfo(kHandler, "==> record di adEstremi aggiornati= " + std::to_string(tot), "");
  });
  rs->Close();
  return true;
}

void AggiornaCronologiaPratiche(db::DbSession& session) {
  sys::Procedure proc("MainModule->AggiornaCronologiaPratiche");
  // The practices with a state and no history yet, in key order, numbered
  // from 1: the history row of the n-th takes the key NewID would draw n-th,
  // the counter plus n, and the counter then moves once, by their number
  // (from the highest key in use instead, where the counter lags behind it).
  // Set-wise: one row writer per practice costs seconds on a large office.
  // A practice without a responsible person gets NULL as its operator.
  const std::string elenco = "#PerCronologiaPratiche";
  auto quiet = [&](const std::string& sql) {
    const bool saved = session.SuppressErrors();
    session.SetSuppressErrors(true);
    proc.Do([&] { session.Execute(sql); });
    session.SetSuppressErrors(saved);
  };
  quiet("DROP TABLE " + elenco);  // a leftover of an earlier failed run
  bool creata = false;
  proc.Do([&] {
    creata = session.Execute("CREATE TABLE " + elenco + " (n int IDENTITY(1,1) PRIMARY KEY, pra_ID int NOT NULL)");
  });
  if (!creata) return;
  {
    dbkit::Transaction transaction(proc, session);
    bool ok = transaction.Open();
    if (ok)
      proc.Do([&] {
        ok = session.Execute("INSERT INTO " + elenco +
                             " (pra_ID) SELECT pra_ID FROM prPratiche WHERE pra_IDStato IS NOT NULL AND pra_IDStato > 0 "
                             "AND NOT EXISTS (SELECT * FROM prCronologiaPratiche WHERE prp_IDPratica = pra_ID) "
                             "ORDER BY pra_ID");
      });
    if (ok) {
      ok = false;
      proc.Do([&] {
        ok = session.Execute(
            "DECLARE @base int\r\n"
            "DECLARE @n int\r\n"
            "SELECT @base = ISNULL(MAX(Contatore), 0) FROM Contatori WHERE Tabella = 'prCronologiaPratiche'\r\n"
            // A counter left below a key in use would collide: the keys
            // start above both.
            "IF @base < (SELECT ISNULL(MAX(prp_ID), 0) FROM prCronologiaPratiche)\r\n"
            "  SELECT @base = MAX(prp_ID) FROM prCronologiaPratiche\r\n"
            "SELECT @n = COUNT(*) FROM " + elenco + "\r\n"
            "IF @n > 0\r\n"
            "BEGIN\r\n"
            "  INSERT INTO prCronologiaPratiche (prp_ID, prp_IDPratica, prp_IDStato, prp_IDOperatore, "
            "prp_DataOraInizio, prp_DataOraFine) SELECT @base + c.n, p.pra_ID, p.pra_IDStato, p.pra_IDResponsabile, "
            "p.pra_DataApertura, p.pra_DataChiusura FROM " + elenco + " c INNER JOIN prPratiche p ON p.pra_ID = c.pra_ID\r\n"
            "  IF EXISTS (SELECT * FROM Contatori WHERE Tabella = 'prCronologiaPratiche')\r\n"
            "    UPDATE Contatori SET Contatore = @base + @n WHERE Tabella = 'prCronologiaPratiche'\r\n"
            "  ELSE\r\n"
            "    INSERT INTO Contatori (Tabella, Contatore) VALUES ('prCronologiaPratiche', @base + @n)\r\n"
            "END");
      });
    }
    // All or nothing: a history row that cannot be written leaves no history
    // and no counter moved, and the next run makes them all.
    if (ok)
      transaction.Commit(proc);
    else
      transaction.Rollback(proc);
  }
  quiet("DROP TABLE " + elenco);
}

void AggiornaTipiAttivitaProcedure_RV_20_SP1(db::DbSession& session) {
  sys::Procedure proc("MainModule->AggiornaTipiAttivitaProcedure_RV_20_SP1");
  // 1. The type, or nothing to do.
  int64_t idTipo = 0;
  bool found = false;
  {
    std::unique_ptr<db::DbRecordset> rs;
    proc.Do([&] {
      rs = session.OpenRecordset("Select tav_ID From agTipiAttiv "
                                 "Where tav_Descrizione='Antiriciclaggio'",
                                 3, 1, 2);
    });
    if (!rs) return;
    if (!rs->Eof()) found = proc.Do([&] { idTipo = rs->Field("tav_ID").AsLong(); });
    rs->Close();
  }
  if (!found) return;
  // 2. Every procedure that does not list it yet.
  std::unique_ptr<db::DbRecordset> procedure;
  proc.Do([&] { procedure = session.OpenRecordset("SELECT pro_ID FROM agProcedure ORDER BY pro_ID", 3, 1, 2); });
  if (!procedure) return;
  auto writer = session.NewRowWriter();
  const std::string tipo = std::to_string(idTipo);
  while (!procedure->Eof()) {
    proc.Do([&] {
      const int64_t idProcedura = procedure->Field("pro_ID").AsLong();
      auto rs = session.OpenRecordset(
          "Select * From agProcTAttiv Where pta_IDProcedura=" + std::to_string(idProcedura) +
              " And pta_IDTipoAttiv=" + tipo,
          3, 1, 2);
      // A test that could not be read adds nothing: the procedure may well
      // list the type already.
      if (!rs) {
        dbkit::CountFailedLookup();
        return;
      }
      const bool listed = rs->RecordCount() > 0;
      rs->Close();
      if (listed) return;
      writer->Reset();
      writer->Table("agProcTAttiv");
      writer->KeyColumn("pta_ID", 0);
      writer->AddField("pta_IDProcedura", false, db::Value::Integer(idProcedura));
      writer->AddField("pta_IDTipoAttiv", false, db::Value::Integer(idTipo));
      writer->AddField("pta_Opzionale", false, db::Value::Integer(0));
      writer->AddField("pta_IDOperatore", false, db::Value::Integer(0));
      int64_t newId = 0;
      bool ok = false;
      writer->Execute(0, newId, ok);
    });
    procedure->MoveNext();
  }
  procedure->Close();
}

}  // namespace refdata
