/*
 * Holds the fixed list of cash operation categories and adds those missing from cdaOperazioni. For
 * each entry the loop looks up the code, skips it when it is present or the lookup failed, and
 * otherwise inserts a row through one shared writer. Each outcome is logged as "esiste",
 * "successo" or "errore", and a failure does not stop the entries after it. The key found or
 * created for the last entry then sets the lower bound for the table's ID counter, so the order of
 * the list matters.
 */
#include "refdata/RegistroOperazioni.h"

#include <algorithm>
#include <memory>
#include <string>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"

#include "Shared.h"

namespace refdata {

// Each entry gives code, type and description. Codes are text because of "21/S". Entry "0" must
// stay last, since CreaRecordTab_cdaOperazioni takes the counter value from the final pass of its
// loop. A new category also needs the array size raised: 25 numbered codes, "21/S" and "0" make
// 27. Adjacent literals join without a line break, so the " - " items run on in one line of text.
// Some descriptions hold accented letters, so keep the encoding when saving.
const CategoriaOperazione kCategorieOperazioni[27] = {
    {"1", "ENC", "INCASSO DI FATTURA RELATIVA AD UN ATTO A REP SOGGETTO A PUBBLICITA' IMMOBILIARE O COMMERCIALE."},
    {"2", "ENC", "INCASSO DI FATTURA RELATIVA AD UN ATTO A REP NON SOGGETTO A PUBBLICITA' IMMOBILIARE O COMMERCIALE."},
    {"3", "ENC",
     "INCASSO DI FATTURA RELATIVA AD UN ATTO NON A 'REP ATTI TRA VIVI' (REP PROTESTI O REP UV) O AD UNA PRESTAZIONE "
     "FUORI REP."},
    {"4", "ENC",
     "INCASSO SEPARATO DI TRIBUTI E ANTICIPAZIONI RELATIVI AD UN ATTO A REP SOGGETTO A PUBBLICITA' IMMOBILIARE O "
     "COMMERCIALE."},
    {"5", "ENC",
     "INCASSO SEPARATO DI ONORARI RELATIVI AD UN ATTO A REP SOGGETTO A PUBBLICITA' IMMOBILIARE O COMMERCIALE."},
    {"6", "ENC",
     "INCASSO SEPARATO DI TRIBUTI E ANTICIPAZIONI RELATIVI "
     " - AD UN ATTO A REP NON SOGGETTO A PUBBLICITA' IMMOBILIARE O COMMERCIALE, "
     " - O AD UN ATTO NON A REP ATTI TRA VIVI (REP UV O REP PROTESTI), "
     " - O AD UNA PRESTAZIONE NON A REPERTORIO. "},
    {"7", "ENC",
     "INCASSO SEPARATO DI ONORARI RELATIVI "
     " - AD UN ATTO A REP NON SOGGETTO A PUBBLICITA' IMMOBILIARE O COMMERCIALE, "
     " - O AD UN ATTO NON A REP ATTI TRA VIVI (REP UV O REP PROTESTI), "
     " - O AD UNA PRESTAZIONE NON A REPERTORIO. "},
    {"8", "ENC", "VERSAMENTO DI CONTANTI, PRELEVATI DAL C/C DI STUDIO DISPONIBILE."},
    {"9", "ENC",
     "VERSAMENTO DI CONTANTI, PRELEVATI DAL C/C DEDICATO (PER RECUPERO DI SOMME DIVERSE DA QUELLE 'OBBLIGATORIE', IN "
     "ESSO VERSATE)."},
    {"10", "ENC", "DEPOSITO DI SOMME AFFIDATE AL NOTAIO."},
    {"11", "USC", "PAGAMENTO SPESA O COSTO STUDIO."},
    {"12", "USC",
     "ANTICIPAZIONI DEL NOTAIO RELATIVE AD ATTI A REP SOGGETTI A PUBBLICITA' IMMOBILIARE O COMMERCIALE"},
    {"13", "USC",
     "ANTICIPAZIONI DEL NOTAIO RELATIVE "
     " - AD ATTI DIVERSI DA QUELLI A REP SOGGETTI A PUBBLICITA' IMMOBILIARE O COMMERCIALE, "
     " - O A PRESTAZIONI FUORI REPERTORIO"},
    {"14", "USC", "PRELIEVO PERSONALE DEL NOTAIO"},
    {"15", "USC", "PRELIEVO PER VERSAMENTO DI CASSA NEL C/C DISPONIBILE DI STUDIO."},
    {"16", "USC", "PRELIEVO PER VERSAMENTO DI CASSA NEL C/C DEDICATO."},
    {"17", "RAC",
     "RIALLINEAMENTO DEL SALDO DI CASSA NON DISPONIBILE (mediante prelievo dal c/c dedicato e versamento nella "
     "Cassa, di somme pari all'ammontare del disavanzo)"},
    {"18", "RAC",
     "RIALLINEAMENTO DEL SALDO DI CASSA NON DISPONIBILE con annotazione del bonifico dal c/c dedicato al c/c "
     "disponibile (di somme pari all'ammontare del disavanzo)"},
    {"19", "RAC",
     "RIALLINEAMENTO DEL SALDO DI CASSA DISPONIBILE (mediante prelievo dal c/c disponibile e versamento nella Cassa, "
     "di somme pari all'ammontare del disavanzo)"},
    {"20", "RAC",
     "RIALLINEAMENTO DEL SALDO DI CASSA DISPONIBILE mediante annotazione del bonifico dal c/c disponibile al c/c "
     "dedicato (di somme pari all'ammontare del disavanzo)"},
    {"21", "ENC",
     "DEPOSITO SOMME (indistinto) ex D.M. 1974 relativo ad un atto a rep soggetto a pubblicità immobiliare o "
     "commerciale"},
    {"21/S", "STR",
     "Storno dalla Cassa Disponibile (il giorno della stipula): dei tributi e delle anticipate relativi ad un atto a "
     "rep soggetto a pubblicità immobiliare o commerciale, compresi nel Deposito Indistinto ex DM 1974  che si trova "
     "ancora nelle giacenze di cassa"},
    {"22", "ENC",
     "DEPOSITO SOMME (indistinto) ex D.M. 1974, non relativo ad un atto a rep soggetto a pubblicità immobiliare o "
     "commerciale"},
    {"23", "ENC",
     "FONDO SPESE per anticipate e tributi relativi ad un atto a rep soggetto a pubblicità immobiliare o commerciale"},
    {"24", "ENC",
     "FONDO SPESE per anticipate e tributi NON relativi ad un atto a rep soggetto a pubblicità immobiliare o "
     "commerciale"},
    {"25", "ENC", "ACCONTI/ANTICIPI di onorari"},
    {"0", "RSC", "RIPORTO SALDO"},
};

namespace {

constexpr std::string_view kProduct = "TelvaroDB";

// Builds one line per category, for example "AggiornaDB_RV_51 - Creazione categoria ope 21/S:
// esiste".
void Log(std::string_view codice, std::string_view esito) {
  sys::LogService::Instance().LogInfo(
      kProduct, "AggiornaDB_RV_51 - Creazione categoria ope " + std::string(codice) + ": " + std::string(esito), "");
}

}  // namespace

// Can be run again: a category already present is left as it is. For the same reason, a
// description changed in the list reaches only databases where that category is still missing.
void CreaRecordTab_cdaOperazioni(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->CreaRecordTab_cdaOperazioni");
  // Stays empty when there is no session or the session gives no writer; the insert below tests it
  // again for each category, and the log then shows "errore" for it.
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    writer = ctx.session->NewRowWriter();
  });
  // Lives outside the loop because the counter call after it needs the value left by the last
  // category.
  int64_t id = 0;
  for (const CategoriaOperazione& c : kCategorieOperazioni) {
    id = 0;
    bool esiste = false, fallita = false;
    // A lookup can fail in two ways: by raising, which makes Do answer false, or by setting
    // fallita through the pointer. Both end in the same flag, so neither is mistaken for "not
    // found".
    if (!proc.Do([&] {
          if (!ctx.session) ObjectNotSet();
          esiste = dbkit::EsisteRecord(*ctx.session, "cdaOperazioni", "cop_CategoriaOpe", std::string(c.codice),
                                       "cop_ID", id, false, &fallita);
        }))
      fallita = true;
    // A category not known to be missing is not added: it may well be there.
    if (fallita) {
      proc.Do([&] { Log(c.codice, "errore"); });
      continue;
    }
    if (esiste) {
      proc.Do([&] { Log(c.codice, "esiste"); });
      continue;
    }
    bool scritta = false;
    proc.Do([&] {
      if (!writer) ObjectNotSet();
      // The writer is reused, so it is cleared before each row; otherwise fields of the previous
      // category could remain in it.
      writer->Reset();
      writer->Table("cdaOperazioni");
      writer->KeyColumn("cop_ID", 0);
      writer->AddField("cop_CategoriaOpe", false, db::Value::Text(std::string(c.codice)));
      writer->AddField("cop_DescrOpe", false, db::Value::Text(std::string(c.descrizione)));
      writer->AddField("cop_TipoOpe", false, db::Value::Text(std::string(c.tipo)));
      writer->Execute(0, id, scritta);
    });
    // An insert that failed may still have left a number in id. Clearing it keeps the counter from
    // following a key that no row holds.
    if (!scritta) id = 0;
    // Success only for a row that went in.
    proc.Do([&] { Log(c.codice, scritta ? "successo" : "errore"); });
  }
  // The counter follows category '0', but only upwards and never below a
  // key in use: NewID would hand that key out again.
  proc.Do([&] {
    if (!ctx.session) ObjectNotSet();
    // If category '0' sits under cop_ID 40, whether found or just inserted, 40 is the value passed
    // on; after a failed insert of '0' it is 0.
    dbkit::CounterAtLeast(*ctx.session, "cdaOperazioni", "cop_ID", id);
  });
  writer.reset();
}

}  // namespace refdata
