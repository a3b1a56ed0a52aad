/*
 * Prepares a practice database for anti-money-laundering records: it stores the lists of operation
 * and identification types, splits packed identity-document texts into columns, and adjusts one
 * activity class and the access masks. The main procedure adds list entries one at a time, each
 * only if its text is not stored yet, and then starts the import of the documents. Parsing is kept
 * apart from writing, so a document that does not parse leaves its row untouched. Most steps run
 * in guarded blocks of their own and go on after a failure.
 */
#include "refdata/Antiriciclaggio.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"
#include "system/LogService.h"
#include "system/Text.h"

#include "Shared.h"

namespace refdata {

namespace {

constexpr std::string_view kProduct = "TelvaroDB";

// Each entry is stored whole as one setting and is also searched for whole, so changing its
// wording adds a second row instead of correcting the first. AggiornaDB_RV_30_AntiRic relies on
// the order: positions 0 and 1 are codes 01 and 02, and position 2 is already 04.
constexpr std::string_view kTipiOperazioni[] = {
    "01*Trasferimento a qualsiasi titolo di beni immobili",
    "02*Trasferimento a qualsiasi titolo di attività economiche",
    // 03 is written apart: an earlier version stored it with other wording.
    "04*Gestione di denaro",
    "05*Gestione di strumenti finanziari",
    "06*Gestione di altri beni",
    "07*Apertura/chiusura di conti bancari",
    "08*Apertura/chiusura di libretti di deposito",
    "09*Apertura/chiusura di conti di titolo",
    "10*Gestione di conti bancari",
    "11*Gestione di libretti di deposito",
    "12*Gestione di conti di titoli",
    "13*Apertura/chiusura e gestione di cassette di sicurezza",
    "14*Qualsiasi altra operazione di natura finanziaria",
    "15*Organizzazione degli apporti necessari alla costituzione di società",
    "16*Organizzazione degli apporti necessari alla gestione o all'amministrazione di società",
    "17*Costituzione/liquidazione di società, enti, trust o strutture analoghe",
    "18*Gestione o amministrazione di società, enti, trust o strutture analoghe",
};
// Differs from the new wording only in altro and altra. Both texts appear again inside the UPDATE
// statement, so a change must be made in both places.
constexpr std::string_view kTipo03Vecchio = "03*Qualsiasi altro operazione immobiliare";
constexpr std::string_view kTipo03 = "03*Qualsiasi altra operazione immobiliare";

// The leading digits 0 to 6 are the same ones SpacchettaDocumento accepts after the '#'.
constexpr std::string_view kTipiIdentificazione[] = {
    "0*Identificazione non effettuata",
    "1*Eseguita direttamente dal libero professionista o da un suo collaboratore",
    "2*Eseguita tramite atti pubblici, scritture private, documenti recanti la firma digitale",
    "3*Eseguita tramite dichiarazione dell'autorità consolare italiana",
    "4*Eseguita tramite attestazione di altro professionista",
    "5*Eseguita tramite idonea attestazione di intermediari abilitati, enti creditizi o finanziari CEE, banche di "
    "paesi GAFI",
    "6*Eseguita tramite le ulteriori modalità indicate dall'UIC",
};

// These procedures run their statements with SuppressErrors on; the flag goes
// back to what it was when they end, however they end, so that the failures
// of later steps are still reported.
class SuppressErrorsScope {
 public:
  // A null session is allowed and turns the scope into one that does nothing.
  explicit SuppressErrorsScope(db::DbSession* session) : session_(session) {
    if (session_) {
      // Read before the flag is set, otherwise the destructor would put back true instead of the
      // earlier state.
      before_ = session_->SuppressErrors();
      session_->SetSuppressErrors(true);
    }
  }
  ~SuppressErrorsScope() {
    if (session_) session_->SetSuppressErrors(before_);
  }
  // A copy would put the flag back a second time, possibly while the original scope is still
  // running.
  SuppressErrorsScope(const SuppressErrorsScope&) = delete;
  SuppressErrorsScope& operator=(const SuppressErrorsScope&) = delete;

 private:
  // Not owned; the session must outlive the scope, because the destructor uses it.
  db::DbSession* session_;
  bool before_ = false;
};

// The length of the UTF-8 character starting at `text[i]`.
size_t CharLength(std::string_view text, size_t i) {
  // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then pass as
  // one-byte ASCII.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // The leading bits give the length: 0xC3, which begins 'à', shifted right by 5 is 6, so 2 bytes.
  // A byte that cannot start a character counts as 1, which keeps the callers moving forward.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // Cuts the length for a character broken off at the end of the text. The index i must lie inside
  // the text.
  return std::min(n, text.size() - i);
}

// Characters [from, from + count) of a UTF-8 text, 0-based; count npos: to
// the end.
std::string_view Mid(std::string_view text, size_t from, size_t count = std::string_view::npos) {
  // i and j are byte positions, k and n count characters. If from lies past the end, i stops at
  // the size and the result is empty. For "à1" and from 1, i becomes 2 and "1" is returned.
  size_t i = 0, k = 0;
  while (i < text.size() && k < from) i += CharLength(text, i), ++k;
  size_t j = i;
  for (size_t n = 0; j < text.size() && n < count; ++n) j += CharLength(text, j);
  return text.substr(i, j - i);
}

// Removes spaces only, not tabs or line ends. The result is a view into the caller's text.
std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

}  // namespace

// Looks for the value alone, without the key, so the same text stored under another key also
// prevents the insert. No result is returned.
void AggiornaCfg_AUA_RV30(steps::StepContext& ctx, db::DbRowWriter& writer, std::string_view key,
                          std::string_view value) {
  sys::Procedure proc("MainModule->AggiornaCfg_AUA_RV30");
  // The row test also finds the value as earlier versions stored it, with
  // its apostrophes doubled; a lookup that could not be made adds nothing.
  bool esiste = true, fallita = false;
  proc.Do([&] {
    int64_t id = 0;
    esiste = dbkit::EsisteRecord(SharedSession(ctx), "ntrConfigurazioni", "cfg_Valore", std::string(value), "", id,
                                 false, &fallita);
  });
  if (esiste || fallita) return;
  proc.Do([&] { writer.Reset(); });
  proc.Do([&] {
    writer.Table("ntrConfigurazioni");
    writer.AddField("cfg_IDRiferimento", false, db::Value::Integer(0));
    writer.AddField("cfg_IDModulo", false, db::Value::Integer(0));
    writer.AddField("cfg_IDSottoModulo", false, db::Value::Integer(0));
    writer.AddField("cfg_CodConfig", false, db::Value::Text(std::string(key)));
    writer.AddField("cfg_Valore", false, db::Value::Text(std::string(value)));
  });
  proc.Do([&] {
    int64_t id = 0;
    bool ok = false;
    writer.Execute(0, id, ok);
  });
}

// Settles both lists first, then the documents. The operation with code 03 is corrected in place
// if its old wording is found, which keeps one row for that code.
void AggiornaDB_RV_30_AntiRic(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_30_AntiRic");
  SuppressErrorsScope quiet(ctx.session);
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = SharedSession(ctx).NewRowWriter(); });
  auto add = [&](std::string_view key, std::string_view value) {
    proc.Do([&] {
      // Checked inside the block, before the pointer is dereferenced, so a missing writer ends
      // each single add and not the procedure.
      if (!writer) ObjectNotSet();
      AggiornaCfg_AUA_RV30(ctx, *writer, key, value);
    });
  };
  add(kCfgTipiOperazioni, kTipiOperazioni[0]);
  add(kCfgTipiOperazioni, kTipiOperazioni[1]);
  bool vecchio = false, fallita = false;
  if (!proc.Do([&] {
        int64_t id = 0;
        vecchio = dbkit::EsisteRecord(SharedSession(ctx), "ntrConfigurazioni", "cfg_Valore",
                                      std::string(kTipo03Vecchio), "", id, false, &fallita);
      }))
    fallita = true;
  if (vecchio) {
    proc.Do([&] {
      SharedSession(ctx).Execute(
          "UPDATE ntrConfigurazioni SET cfg_IDRiferimento=0, cfg_IDModulo=0, cfg_IDSottoModulo=0, "
          "cfg_CodConfig='ANTIRICICLAGGIO-TIPI-OPERAZIONI', cfg_Valore='03*Qualsiasi altra operazione immobiliare' "
          "WHERE cfg_Valore='03*Qualsiasi altro operazione immobiliare'");
    });
  } else if (!fallita) {
    // Not when the earlier wording could not be looked for: a second code-03
    // row beside it is not risked.
    add(kCfgTipiOperazioni, kTipo03);
  }
  // Goes on from code 04; the first two entries were added above, ahead of code 03.
  for (size_t i = 2; i < std::size(kTipiOperazioni); ++i) add(kCfgTipiOperazioni, kTipiOperazioni[i]);
  for (std::string_view v : kTipiIdentificazione) add(kCfgTipiIdentificazione, v);
  // The import gets a writer of its own, so this one is released first.
  writer.reset();
  proc.Do([&] { AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(ctx); });
}

// Splits "text#" followed by one type character and a date. "CI AB12 #215032006" gives the text
// "CI AB12", type 2 and 15 March 2006. A result without type or date is still valid; nullopt means
// there is no '#' or that what follows it is malformed. A second '#' is rejected too, since it
// falls into the type or the date.
std::optional<DocumentoSpacchettato> SpacchettaDocumento(std::string_view documento) {
  const size_t p = documento.find('#');
  if (p == std::string_view::npos) return std::nullopt;
  DocumentoSpacchettato out;
  out.testo = std::string(TrimBlanks(documento.substr(0, p)));
  const std::string_view dopo = documento.substr(p + 1);
  // Taken as a character, not a byte, so an accented letter is not split; its size of more than 1
  // then rejects it. A blank keeps the place of a missing type, and the date is still read from
  // the next character.
  const std::string_view tipo = Mid(dopo, 0, 1);
  const std::string_view data = Mid(dopo, 1);
  // The way of identification: one digit of the list (0 to 6), or nothing.
  if (!TrimBlanks(tipo).empty()) {
    if (tipo.size() != 1 || tipo[0] < '0' || tipo[0] > '6') return std::nullopt;
    out.tipo = tipo[0] - '0';
  }
  // The date: eight digits DDMMYYYY that make a real date, or nothing.
  if (!data.empty()) {
    if (data.size() != 8 || !std::all_of(data.begin(), data.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    db::DateTime d;
    // The eight digits were checked above, so the conversions cannot fail. They are decimal even
    // with a leading zero: "08" gives 8.
    d.day = std::stoi(std::string(data.substr(0, 2)));
    d.month = std::stoi(std::string(data.substr(2, 2)));
    d.year = std::stoi(std::string(data.substr(4, 4)));
    // SQL Server's datetime begins in 1753.
    if (!d.IsValid() || d.year < 1753) return std::nullopt;
    out.data = d;
  }
  return out;
}

// Goes through the persons whose document holds a '#'. A row that is split loses the '#' and is
// not selected again, while a rejected row comes up and is logged at every run.
void AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento");
  if (!ctx.session) return;
  db::DbSession& session = *ctx.session;
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] { rs = session.OpenRecordset("Select per_ID, per_Documento from Persone where per_Documento LIKE '%#%' "); });
  if (!rs) return;
  std::unique_ptr<db::DbRowWriter> writer;
  proc.Do([&] { writer = session.NewRowWriter(); });
  if (!writer) return;
  while (!rs->Eof()) {
    // The block covers one person, and MoveNext stands outside it, so a row that fails is passed
    // over instead of being read forever.
    proc.Do([&] {
      const int64_t id = rs->Field("per_ID").AsLong();
      const auto pezzi = SpacchettaDocumento(rs->Field("per_Documento").AsString());
      if (!pezzi) {
        // The row is left as it is, and named by its ID only: the document
        // text is personal data.
        sys::LogService::Instance().LogInfo(kProduct,
                                            "AggiornaDB_RV_30_AntiRic_ImportPersoneDocumento - per_ID " +
                                                std::to_string(id) +
                                                ": identification data after '#' not valid, row left unchanged",
                                            "");
        return;
      }
      // Written through the row writer: every value bound, the date as a
      // date, so that no server date format can misread it.
      writer->Reset();
      writer->Table("Persone");
      writer->KeyColumn("per_ID", id);
      writer->AddField("per_Documento", false, db::Value::Text(pezzi->testo));
      // Type and date are added only when present; otherwise their columns are not part of the
      // update and keep what they hold.
      if (pezzi->tipo) writer->AddField("per_TipoIdentif", false, db::Value::Integer(*pezzi->tipo));
      if (pezzi->data) writer->AddField("per_DataIdentif", false, db::Value::Date(*pezzi->data));
      int64_t unused = 0;
      bool ok = false;
      // Mode 1 updates the person named by the key column.
      writer->Execute(1, unused, ok);
    });
    rs->MoveNext();
  }
  rs->Close();
}

// Changes the class from 1 to 2 and leaves any other value alone, so a second run does nothing.
void AggiornaCategoriaAntiriciclaggio(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->AggiornaCategoriaAntiriciclaggio");
  SuppressErrorsScope quiet(ctx.session);
  std::unique_ptr<db::DbRecordset> rs;
  proc.Do([&] {
    rs = SharedSession(ctx).OpenRecordset(
        "SELECT     tav_Classificazione From agTipiAttiv WHERE     (tav_Descrizione = 'Antiriciclaggio') AND "
        "(tav_IDTipoAdempimento = 28)");
  });
  bool daClassificare = false;
  if (rs && !rs->Eof()) {
    proc.Do([&] {
      const db::Value& v = rs->Field("tav_Classificazione");
      // Starts false and becomes true only for a value of exactly 1. Null is excluded before it is
      // read as a number.
      daClassificare = !v.IsNull() && v.AsLong() == 1;
    });
  }
  // Closed before the update of the table it was read from.
  if (rs) rs->Close();
  if (daClassificare) {
    proc.Do([&] {
      SharedSession(ctx).Execute(
          "Update agTipiAttiv SET tav_Classificazione = 2 WHERE (tav_Descrizione = 'Antiriciclaggio') AND "
          "(tav_IDTipoAdempimento = 28)");
    });
  }
}

// Gives every access mask the 4096 bit. Adding works like setting the bit because the WHERE clause
// takes only rows that lack it: 3 becomes 4099, and 4099 is skipped the next time. Without that
// condition a second run would carry into the next bit. Rows with a null mask are not matched.
bool ImpostaAccesso_Antiriciclaggio(steps::StepContext& ctx) {
  sys::Procedure proc("MainModule->ImpostaAccesso_Antiriciclaggio");
  bool ok = false;
  proc.Do([&] {
    ok = SharedSession(ctx).Execute(
        "UPDATE opAccessi SET acc_Accesso = acc_Accesso + 4096 WHERE NOT ((CONVERT(int,acc_Accesso) & 4096) = 4096)");
  });
  return ok;
}

}  // namespace refdata
