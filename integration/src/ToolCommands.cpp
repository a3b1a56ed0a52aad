// Extra commands of telvarodb, handled before the normal run. Each entry's
// function is one call into the part that does the work.
#include <charconv>
#include <ostream>

#include "Options.h"
#include "access/AccessDatabase.h"
#include "demo/InitDemo.h"
#include "integration/Main.h"
#include "odbc/CheckConnection.h"

namespace integration {

namespace {

int InitDemo(const ToolArgs& a) {
  double start = 0;
  if (auto it = a.options.find("--start-version"); it != a.options.end()) {
    const std::string& text = it->second;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), start);
    if (ec != std::errc() || p != text.data() + text.size()) {
      *a.err << "--init-demo: --start-version must be a number, not '" << text << "'\n";
      return kExitUsage;
    }
  }
  std::string error;
  if (!demo::InitDemo(a.operands.at(0), start, *a.out, error)) {
    *a.err << "--init-demo: " << error << "\n";
    return kExitToolFailed;
  }
  return kExitComplete;
}

int ConvertMdb(const ToolArgs& a) {
  std::string error;
  if (!accessfile::ConvertMdb(a.operands.at(0), a.operands.at(1), error)) {
    *a.err << "--convert-mdb: " << error << "\n";
    return kExitToolFailed;
  }
  *a.out << "converted " << a.operands.at(0) << " into " << a.operands.at(1) << "\n";
  return kExitComplete;
}

// The practice, document and index databases as the settings name them.
std::vector<std::pair<std::string, db::OpenRequest>> ConfiguredDatabases(const ToolArgs& a) {
  std::vector<std::pair<std::string, db::OpenRequest>> out;
  const db::OpenRequest& practice = *a.practice;
  out.emplace_back("practice database", practice);

  db::OpenRequest doc = practice;
  doc.file.clear();
  doc.databaseName = a.settings->Get(sys::kKeySql, "DATABASE_DOC", "V98GestDoc");
  if (doc.kind == db::BackendKind::Odbc) {
    doc.serverName = a.settings->Get(sys::kKeySql, "SERVER_DOC", "");
    doc.userName = a.installation->docDbLogin;
    doc.password = a.installation->docDbPassword;
  }
  out.emplace_back("document database", doc);

  db::OpenRequest index = practice;
  index.file.clear();
  index.databaseName = a.settings->Get(sys::kKeySqlIndex, "DATABASE", "");
  if (index.kind == db::BackendKind::Odbc) {
    index.serverName = a.settings->Get(sys::kKeySqlIndex, "SERVER", "");
    index.userName = a.settings->Get(sys::kKeySqlIndex, "WSID", "");
    index.password = a.settings->Get(sys::kKeySqlIndex, "PWD", "");
  }
  if (!index.databaseName.empty()) out.emplace_back("index database", index);
  return out;
}

int CheckConnection(const ToolArgs& a) {
  bool all = true;
  for (auto& [what, request] : ConfiguredDatabases(a)) {
    *a.out << what << ":\n";
    if (!db::CheckConnection(request, *a.out, what != "index database")) all = false;
  }
  return all ? kExitComplete : kExitToolFailed;
}

}  // namespace

const std::vector<ToolCommand>& ToolCommands() {
  static const std::vector<ToolCommand> commands = {
      {"--init-demo", "DIR [--start-version N]", 1, {"--start-version"},
       "create a demo installation (settings, data folders, practice database) in DIR", &InitDemo},
      {"--convert-mdb", "JETFILE OUTFILE", 2, {},
       "convert an Access (Jet) file into the native Access-file format", &ConvertMdb},
      {"--check-connection", "", 0, {},
       "open the configured practice, document and index databases and report, changing nothing",
       &CheckConnection},
  };
  return commands;
}

}  // namespace integration
