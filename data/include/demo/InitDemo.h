// The demo installation: a complete, self-contained office on the embedded
// engine, for telvarodb --init-demo DIR [--start-version N].
//
// Layout of DIR (the suite's folders are written in the settings file as
// Windows paths under kDemoDrive, mapped to DIR; the others are absolute):
//   telvarodb.ini                     settings (registry keys and [TelvaroDB])
//   db/Ornavia.db                     practice database (SQL DATABASE)
//   db/V98GestDoc.db                  document database (SQL DATABASE_DOC)
//   db/OrnaviaIndice.db               index database (SQLIndex DATABASE)
//   Dati/                             PathDati: MUConf.mdb, SuiteModComuni.mdb,
//                                     QXFirmaMultipla.mdb, Temp/TelvaroDB.mdb,
//                                     Temp/Tariffario2002.mdb, Temp/SuiteModComuni.mdb
//   Programma/                        PathMain and LocPathMain: Appoggio.mdb,
//                                     Parcelle XML/FattureElettroniche.xml,
//                                     DBUpdate/Suite Ornavia 5.1/cfg_*.xml,
//                                     Suite Ornavia 4.1/ARIndicatoriAnomalia.sql
//   Ledra/                            the accounting product's PathMain:
//                                     ConfigContabSQL.mdb
//   telvarodb.log                     the log file (written by telvarodb)
#pragma once

#include <ostream>
#include <string>

namespace demo {

// Names inside the demo installation.
inline constexpr const char* kPracticeDatabase = "Ornavia";
inline constexpr const char* kDocumentDatabase = "V98GestDoc";
inline constexpr const char* kIndexDatabase = "OrnaviaIndice";
// The Windows folder the demo's suite settings name; its PathMap leads it
// to the demo folder (Dati, Programma, Ledra below it).
inline constexpr const char* kDemoDrive = "T:\\Ornavia";

// Where the data files (schema/, seed/, access/, files/) are found, first
// match wins: the environment variable TELVARO_DATA_DIR; "<folder of the
// running program>/../share/telvarodb/data" (an installed build); the source
// tree's data/ folder compiled in (a build tree). Empty when none holds
// schema/practice.sql.
std::string DataRoot();

// Creates the demo installation in `dir`, which must not exist or be an
// empty folder. The practice database's Versione holds `startVersion`; the
// document database starts at 0. Logs its steps to `log`. On failure answers
// false with `error` and removes what it created.
bool InitDemo(const std::string& dir, double startVersion, std::ostream& log, std::string& error);

// The same with the data files taken from `dataRoot`.
bool InitDemoFrom(const std::string& dataRoot, const std::string& dir, double startVersion, std::ostream& log,
                  std::string& error);

// The text of the demo's settings file for an installation at `dir`
// (absolute).
std::string DemoSettingsText(const std::string& dir);

}  // namespace demo
