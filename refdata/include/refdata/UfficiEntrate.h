// Revenue offices in the suite's Access files: the change list applied to
// MUConf.mdb and SuiteModComuni.mdb at the end of every run, and the copy of
// the office table into the shared SuiteModComuni.mdb.
#pragma once

#include <string>
#include <string_view>

#include "steps/StepContext.h"

namespace refdata {

// The two statement forms on the Access files. Codes, cities and provinces
// are written as Jet text literals (apostrophes doubled), so no value read
// from a change list can change what a statement does.
std::string SoppressioneUfficio(std::string_view table, std::string_view code);
// "INSERT INTO UfficioEntrate ( Codice, Soppresso, Descrizione ) SELECT TOP 1 ..."
std::string InserimentoUfficioEntrate(std::string_view code, std::string_view city);
// "INSERT INTO coUfficiEntrate (CODICE, PROV, DESCRIZIO) SELECT TOP 1 ..."
std::string InserimentoCoUfficiEntrate(std::string_view code, std::string_view province, std::string_view city);

// UCase of a UTF-8 text: ASCII and the accented Latin-1 letters ("città" ->
// "CITTÀ").
std::string UpperCity(std::string_view text);

// MainModule->AllineaCodicUfficiEntrate: curUfficiRegistro of
// PathDati\Temp\TelvaroDB.mdb applied to PathDati\MUConf.mdb and
// PathDati\SuiteModComuni.mdb. Always answers true (the suite's procedure has
// no result).
bool AllineaCodicUfficiEntrate(steps::StepContext& ctx);

// Where SuiteFolderInfo.DataFolder comes from: [TelvaroDB] SuiteDataFolder,
// PathDati when absent.
std::string SuiteDataFolder(const steps::StepContext& ctx);

// MainModule->CopiaTabella2SuiteModComuni: coUfficiEntrate of
// DataFolder\Temp\SuiteModComuni.mdb copied into DataFolder\SuiteModComuni.mdb
// when that file lacks it, then its three indexes (only after a successful
// copy). Answers whether the shared file has the table at the end.
bool CopiaTabella2SuiteModComuni(steps::StepContext& ctx);

}  // namespace refdata
