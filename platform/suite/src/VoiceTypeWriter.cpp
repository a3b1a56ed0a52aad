#include "suite/VoiceTypeWriter.h"

#include "system/ErrorPattern.h"

namespace suite {

namespace {
// "Invalid procedure call or argument", as the suite's runtime names a bad argument.
constexpr long kBadArgument = 5;
// "Application-defined or object-defined error": the write was refused.
constexpr long kWriteFailed = 1004;
}  // namespace

int64_t VoiceTypeWriter::Save() {
  if (!session_) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  std::string categoria;
  if (categoria_ == kCategoriaAnticipazione)
    categoria = "A";
  else if (categoria_ == kCategoriaOnorario)
    categoria = "O";
  else
    sys::Raise(kBadArgument, "Unknown voice-type category code " + std::to_string(categoria_));

  auto writer = session_->NewRowWriter();
  if (!writer) sys::Raise(sys::errnum::kObjectNotSet, "Object variable or With block variable not set");
  writer->Reset();
  writer->Table("paTipiVoce");
  writer->KeyColumn("tvo_ID", 0);
  writer->AddField("tvo_TipoCalcolo", false, db::Value::Integer(tipoCalcolo_));
  writer->AddField("tvo_Categoria", false, db::Value::Text(categoria));
  writer->AddField("tvo_Descrizione", false, db::Value::Text(descrizione_));
  writer->AddField("tvo_ConNumero", false, db::Value::Bit(conNumero_));
  writer->AddField("tvo_QtyPercDefault", false, db::Value::Integer(qtyPercDefault_));
  writer->AddField("tvo_ImportoDefaultEuro", false, db::Value::Float(importoDefaultEuro_));
  writer->AddField("tvo_InSpeseGenerali", false, db::Value::Bit(faseOnorario_));
  writer->AddField("tvo_Arrotondabile", false, db::Value::Bit(arrotondabile_));
  writer->AddField("tvo_Imponibile", false, db::Value::Bit(imponibile_));
  writer->AddField("tvo_ConPercentuale", false, db::Value::Bit(conPercentuale_));
  writer->AddField("tvo_Raggruppabile", false, db::Value::Bit(raggruppabile_));
  int64_t id = 0;
  bool ok = false;
  writer->Execute(0, id, ok);
  if (!ok || id <= 0) {
    const db::DbError& e = session_->LastError();
    sys::Raise(kWriteFailed, "The voice type could not be saved" + (e.description.empty() ? "" : ": " + e.description));
  }
  return id;
}

}  // namespace suite
