#include "demo/InitDemo.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo/AccessFiles.h"
#include "demo/Csv.h"
#include "demo/Seed.h"
#include "release/ReleaseData.h"
#include "Text.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

bool HasData(const fs::path& root) {
  std::error_code ec;
  return !root.empty() && fs::is_regular_file(root / "schema" / "practice.sql", ec);
}

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

// Copies one shipped file; the target's folders are made as needed.
bool CopyShipped(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  if (!fs::copy_file(from, to, fs::copy_options::none, ec)) {
    error = "cannot copy " + from.string() + " to " + to.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

std::string DataRoot() {
  if (const char* env = std::getenv("TELVARO_DATA_DIR"); env && *env && HasData(env)) return env;
  fs::path installed = ProgramFolder() / ".." / "share" / "telvarodb" / "data";
  if (HasData(installed)) return fs::weakly_canonical(installed).string();
#ifdef TELVARO_DATA_SOURCE_DIR
  if (HasData(TELVARO_DATA_SOURCE_DIR)) return TELVARO_DATA_SOURCE_DIR;
#endif
  return "";
}

std::string DemoSettingsText(const std::string& dir) {
  fs::path d(dir);
  auto p = [&](const char* sub) { return (d / sub).string(); };
  auto w = [&](const char* sub) { return std::string(kDemoDrive) + "\\" + sub; };
  std::string db = p("db");
  std::string t;
  t += "; TelvaroDB demo installation, written by telvarodb --init-demo.\n";
  t += "; The sections named like registry keys hold what the suite keeps in the\n";
  t += "; registry under HKEY_LOCAL_MACHINE; [TelvaroDB] holds this installation's\n";
  t += "; own settings. Databases are embedded: a server name is the folder of the\n";
  t += "; database files, a database name a file <name>.db in it.\n\n";
  t += "; The suite's folders are written as an office's registry holds them,\n";
  t += "; Windows paths under the drive " + std::string(kDemoDrive) + ": rows and command lines for the\n";
  t += "; suite's programs receive them so. PathMap in [TelvaroDB] says where this\n";
  t += "; machine finds the files behind them.\n";
  t += "[SOFTWARE\\QN Varozuz\\Ornavia98]\n";
  t += "PathDati=" + w("Dati") + "\n";
  t += "PathMain=" + w("Programma") + "\n";
  t += "LocPathMain=" + w("Programma") + "\n";
  t += "PathMainSaaS=\n\n";
  t += "[SOFTWARE\\QN Varozuz\\Ornavia98\\SQL]\n";
  t += "SERVER=" + db + "\n";
  t += "DATABASE=" + std::string(kPracticeDatabase) + "\n";
  t += "SERVER_DOC=" + db + "\n";
  t += "DATABASE_DOC=" + std::string(kDocumentDatabase) + "\n\n";
  t += "[SOFTWARE\\QN Varozuz\\Ornavia98\\SQLIndex]\n";
  t += "SERVER=" + db + "\n";
  t += "DATABASE=" + std::string(kIndexDatabase) + "\n";
  t += "WSID=\n\n";
  t += "[SOFTWARE\\QN Varozuz\\Ledra98]\n";
  t += "PathMain=" + w("Ledra") + "\n\n";
  t += "[TelvaroDB]\n";
  t += "DatabaseKind=embedded\n";
  t += "EmbeddedFolder=" + db + "\n";
  t += "LogFile=" + p("telvarodb.log") + "\n";
  t += "; The demo folder stands for the suite's share " + std::string(kDemoDrive) + ".\n";
  t += "PathMap=" + std::string(kDemoDrive) + " => " + d.string() + "\n";
  t += "; The office's ID range: every seeded key and counter lies inside it.\n";
  t += "IdRangeStart=1\n";
  t += "IdRangeEnd=99999999\n";
  t += "; The document database's password would go here as env:NAME or\n";
  t += "; file:PATH; the embedded engine needs none.\n";
  t += "DocDbLogin=qnsdocUser\n";
  t += "; A demo: the release data are the demo pack, whose placeholder rows\n";
  t += "; (not official reference data) only a demo installation takes.\n";
  t += "ReleaseDataDir=" + p("release") + "\n";
  t += "Demo=1\n";
  return t;
}

bool InitDemo(const std::string& dir, double startVersion, std::ostream& log, std::string& error) {
  std::string root = DataRoot();
  if (root.empty()) {
    error = "data files not found: set TELVARO_DATA_DIR to the folder holding schema/, seed/ and access/";
    return false;
  }
  return InitDemoFrom(root, dir, startVersion, log, error);
}

bool InitDemoFrom(const std::string& dataRoot, const std::string& dirText, double startVersion, std::ostream& log,
                  std::string& error) {
  std::error_code ec;
  if (dirText.empty()) {
    error = "no folder given for the demo installation";
    return false;
  }
  fs::path dir = fs::absolute(dirText, ec);
  bool existed = fs::exists(dir, ec);
  if (existed) {
    if (!fs::is_directory(dir, ec)) {
      error = dir.string() + " exists and is not a folder";
      return false;
    }
    if (fs::exists(dir / "telvarodb.ini", ec)) {
      error = dir.string() + " already holds an installation (telvarodb.ini); it is left as it is";
      return false;
    }
    if (!fs::is_empty(dir, ec)) {
      error = dir.string() + " is not empty; the demo installation needs an empty or new folder";
      return false;
    }
  }
  if (!HasData(dataRoot)) {
    error = dataRoot + ": no data files there (schema/practice.sql missing)";
    return false;
  }
  fs::path data(dataRoot);

  // Whatever fails, the folder goes back to how it was found.
  auto undo = [&] {
    std::error_code e2;
    if (existed) {
      for (auto& entry : fs::directory_iterator(dir, e2)) fs::remove_all(entry.path(), e2);
    } else {
      fs::remove_all(dir, e2);
    }
    return false;
  };
  for (const char* sub : {"db", "Dati/Temp", "Programma", "Ledra"}) {
    fs::create_directories(dir / sub, ec);
    if (ec) {
      error = "cannot create " + (dir / sub).string() + ": " + ec.message();
      return undo();
    }
  }
  log << "installazione demo in " << dir.string() << " (dati da " << dataRoot << ")\n";

  // Access files.
  for (const auto& shipped : ShippedAccessFiles()) {
    fs::path base = shipped.base == AccessFileSpec::Base::PathDati   ? dir / "Dati"
                    : shipped.base == AccessFileSpec::Base::PathMain ? dir / "Programma"
                                                                  : dir / "Ledra";
    std::vector<CsvTable> all, chosen;
    if (!ReadCsvFolder((data / "access" / shipped.sourceFolder).string(), all, error)) return undo();
    for (auto& t : all) {
      bool take = shipped.tables.empty();
      for (auto& n : shipped.tables) take = take || EqualsFolded(n, t.name);
      if (take) chosen.push_back(t);
    }
    fs::path target = base / shipped.relativePath;
    fs::create_directories(target.parent_path(), ec);
    if (!WriteAccessFile(target.string(), chosen, error)) return undo();
    log << "creato " << target.string() << ": " << chosen.size() << " tabelle\n";
  }

  // Other shipped files.
  fs::path files = data / "files";
  if (!CopyShipped(files / "FattureElettroniche.xml", dir / "Programma" / "Parcelle XML" / "FattureElettroniche.xml",
                   error) ||
      !CopyShipped(files / "ARIndicatoriAnomalia.sql", dir / "Programma" / "Suite Ornavia 4.1" / "ARIndicatoriAnomalia.sql",
                   error))
    return undo();
  for (auto& e : fs::directory_iterator(files / "statistiche", ec)) {
    if (e.path().extension() != ".xml") continue;
    if (!CopyShipped(e.path(), dir / "Programma" / "DBUpdate" / "Suite Ornavia 5.1" / e.path().filename(), error))
      return undo();
  }

  // Embedded databases.
  fs::path db = dir / "db";
  if (!CreateEmbeddedDatabase((db / (std::string(kPracticeDatabase) + ".db")).string(), PracticeRecipe(dataRoot),
                              startVersion, log, error) ||
      !CreateEmbeddedDatabase((db / (std::string(kDocumentDatabase) + ".db")).string(), DocumentRecipe(dataRoot),
                              std::nullopt, log, error) ||
      !CreateEmbeddedDatabase((db / (std::string(kIndexDatabase) + ".db")).string(), IndexRecipe(dataRoot),
                              std::nullopt, log, error))
    return undo();

  // The demo release pack: the lists the program's pack leaves open, filled
  // with marked placeholders.
  if (!release::WriteDemoPack((data / "release").string(), (dir / "release").string(), error)) return undo();
  log << "creato " << (dir / "release").string() << ": dati di rilascio dimostrativi\n";

  // Settings last: their presence marks a complete installation.
  {
    std::ofstream out(dir / "telvarodb.ini", std::ios::binary);
    out << DemoSettingsText(dir.string());
    if (!out) {
      error = "cannot write " + (dir / "telvarodb.ini").string();
      return undo();
    }
  }
  log << "creato " << (dir / "telvarodb.ini").string() << "\n";
  return true;
}

}  // namespace demo
