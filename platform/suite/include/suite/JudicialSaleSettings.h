// The suite's settings for judicial sales, as the fee-scheme builder uses
// them: three act types (read only), three fee schedules (read and
// written) and two invoice aggregation schemes (written).
//
// The values live in ntrConfigurazioni, office-wide rows of module 1
// (cfg_IDRiferimento 0, cfg_IDModulo 1, cfg_IDSottoModulo 0), as decimal
// text. The act types are the ones the practice types of the judicial sales
// were registered under (TIPOATTO_PROCEDURA, TIPOATTO_TRASFERIMENTO,
// TIPOATTO_VERBALEASTA). Every setter writes at once; there is no save.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbaccess/DbSession.h"

namespace suite {

class JudicialSaleSettings {
 public:
  // The keys of ntrConfigurazioni.
  static constexpr std::string_view kTipoAttoProcedura = "TIPOATTO_PROCEDURA";
  static constexpr std::string_view kTipoAttoAggiudicatario = "TIPOATTO_TRASFERIMENTO";
  static constexpr std::string_view kTipoAttoAsta = "TIPOATTO_VERBALEASTA";
  static constexpr std::string_view kProntuarioPrimaAsta1Delega = "PRONTUARIO_PRIMA_ASTA_1DELEGA";
  static constexpr std::string_view kProntuarioPrimaAsta2Delega = "PRONTUARIO_PRIMA_ASTA_2DELEGA";
  static constexpr std::string_view kProntuarioDDTProcedura = "PRONTUARIO_DDT_PROCEDURA";
  static constexpr std::string_view kSchemaParcellaProcedura = "SCHEMA_PARCELLA_PROCEDURA";
  static constexpr std::string_view kSchemaParcellaAggiudicatario = "SCHEMA_PARCELLA_AGGIUDICATARIO";

  void SetSession(db::DbSession& session) { session_ = &session; }

  // Reads answer 0 when the setting is missing or is not a whole number;
  // they raise sys::RunError when the query cannot run.
  int64_t TipoAttoProcedura() { return Read(kTipoAttoProcedura); }
  int64_t TipoAttoAggiudicatario() { return Read(kTipoAttoAggiudicatario); }
  int64_t TipoAttoAsta() { return Read(kTipoAttoAsta); }

  int64_t ProntuarioPrimaAsta1Delega() { return Read(kProntuarioPrimaAsta1Delega); }
  void SetProntuarioPrimaAsta1Delega(int64_t id) { Write(kProntuarioPrimaAsta1Delega, id); }
  int64_t ProntuarioPrimaAsta2Delega() { return Read(kProntuarioPrimaAsta2Delega); }
  void SetProntuarioPrimaAsta2Delega(int64_t id) { Write(kProntuarioPrimaAsta2Delega, id); }
  int64_t ProntuarioDDTProcedura() { return Read(kProntuarioDDTProcedura); }
  void SetProntuarioDDTProcedura(int64_t id) { Write(kProntuarioDDTProcedura, id); }

  void SetSchemaParcellaProcedura(int64_t id) { Write(kSchemaParcellaProcedura, id); }
  void SetSchemaParcellaAggiudicatario(int64_t id) { Write(kSchemaParcellaAggiudicatario, id); }

  // The office-wide value of `key` (a program constant), 0 when none.
  int64_t Read(std::string_view key);
  // Rewrites the office-wide row of `key`, or adds it; raises on failure.
  void Write(std::string_view key, int64_t value);

 private:
  db::DbSession& Session();
  db::DbSession* session_ = nullptr;
};

}  // namespace suite
