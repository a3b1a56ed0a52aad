#include "DryRun.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <set>
#include <sstream>

#include "RunLock.h"
#include "Status.h"
#include "dbaccess/DbSession.h"
#include "demo/Dump.h"
#include "system/LogService.h"
#include "system/Text.h"

namespace integration {

namespace fs = std::filesystem;

namespace {

// ---- comparing dumps ------------------------------------------------------

// The dump's rows by table: "table X" heads, "  row ..." lines follow.
std::map<std::string, std::vector<std::string>> RowsByTable(const std::string& dump) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string>* rows = nullptr;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("table ", 0) == 0) rows = &out[line.substr(6)];
    else if (rows && line.rfind("  row ", 0) == 0) rows->push_back(line.substr(6));
  }
  return out;
}

// The first value of a dumped row: a text literal up to its closing
// apostrophe (doubled ones inside), anything else up to the first '|'.
std::string FirstValue(const std::string& row) {
  if (!row.empty() && row[0] == '\'') {
    for (size_t i = 1; i < row.size(); ++i) {
      if (row[i] != '\'') continue;
      if (i + 1 < row.size() && row[i + 1] == '\'') {
        ++i;
        continue;
      }
      return row.substr(0, i + 1);
    }
    return row;
  }
  return row.substr(0, row.find('|'));
}

// ---- copying ---------------------------------------------------------------

bool IsSqliteFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == 16 && std::memcmp(head, "SQLite format 3", 16) == 0;
}

// SQLite's side files hold nothing a backup leaves out; a lock file belongs
// to the original.
bool IsSideFile(const fs::path& p) {
  const std::string name = p.filename().string();
  for (const char* end : {"-wal", "-shm", "-journal", ".lock"})
    if (name.size() > std::strlen(end) && name.compare(name.size() - std::strlen(end), std::string::npos, end) == 0)
      return true;
  return false;
}

// "file:" URI of a path, every byte outside the plain set percent-encoded.
std::string FileUri(const fs::path& p, const char* query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file:";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + query;
}

bool Backup(const std::string& source, int flags, const fs::path& from, const fs::path& to, std::string& error) {
  sqlite3 *src = nullptr, *dst = nullptr;
  bool ok = false;
  if (sqlite3_open_v2(source.c_str(), &src, flags, nullptr) != SQLITE_OK) {
    error = from.string() + ": " + (src ? sqlite3_errmsg(src) : "cannot be opened");
  } else if (sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = to.string() + ": " + (dst ? sqlite3_errmsg(dst) : "cannot be created");
  } else {
    sqlite3_busy_timeout(src, 5000);
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
      error = to.string() + ": " + sqlite3_errmsg(dst);
    } else {
      // The whole file in one step, under one read transaction: a writer
      // elsewhere cannot tear the copy.
      int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      ok = rc == SQLITE_DONE;
      if (!ok) error = from.string() + ": backup failed: " + sqlite3_errstr(rc);
    }
  }
  sqlite3_close(src);
  sqlite3_close(dst);
  return ok;
}

struct FileState {
  bool wal = false;
  uintmax_t size = 0;
  fs::file_time_type time{};
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& p) {
  std::error_code ec;
  FileState s;
  s.wal = fs::exists(p.string() + "-wal", ec);
  s.size = fs::file_size(p, ec);
  s.time = fs::last_write_time(p, ec);
  return s;
}

// A consistent copy through SQLite's online backup, leaving the original as
// it was, side files included. A file that no connection has open in WAL
// mode (no -wal beside it) is read as immutable, so SQLite makes no -wal and
// -shm beside it; should a writer arrive meanwhile, the copy is made again
// the ordinary way, read-only, under SQLite's own locking.
bool BackupCopy(const fs::path& from, const fs::path& to, std::string& error) {
  const FileState before = StateOf(from);
  if (!before.wal) {
    std::error_code ec;
    if (Backup(FileUri(from, "?immutable=1"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, from, to, error) &&
        StateOf(from) == before)
      return true;
    fs::remove(to, ec);
    error.clear();
  }
  return Backup(from.string(), SQLITE_OPEN_READONLY, from, to, error);
}

struct Copy {
  fs::path original, copy;
  bool database;  // a SQLite file (embedded database or native Access file): dumped before and after
};

class Copier {
 public:
  explicit Copier(fs::path scratch) : scratch_(std::move(scratch)) {}

  // A folder whose *.db files are copied (not its subfolders), or whose
  // whole tree is.
  void AddRoot(const std::string& folder, bool recursive) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(sys::NativePath(folder)), ec).lexically_normal();
    if (ec || !fs::is_directory(p, ec)) return;
    if (!p.has_filename()) p = p.parent_path();
    for (auto& r : roots_)
      if (r.original == p) {
        r.recursive = r.recursive || recursive;
        return;
      }
    roots_.push_back(Root{p, scratch_ / ("f" + std::to_string(roots_.size() + 1)), recursive});
  }

  // Where `value` (a folder or file of the settings) lands in the scratch
  // folder: under the innermost root that holds it. Empty when none does.
  std::string Map(const std::string& value) const {
    if (value.empty()) return {};
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(sys::NativePath(value)), ec).lexically_normal();
    const Root* best = nullptr;
    fs::path rest;
    for (const auto& r : roots_) {
      fs::path rel = p.lexically_relative(r.original);
      if (rel.empty() || *rel.begin() == "..") continue;
      if (!r.recursive && rel != "." && rel.has_parent_path()) continue;
      if (!best || r.original.string().size() > best->original.string().size()) {
        best = &r;
        rest = rel;
      }
    }
    if (!best) return {};
    return rest == "." ? best->copy.string() : (best->copy / rest).lexically_normal().string();
  }

  bool Run(std::vector<Copy>& copies, std::string& error) {
    for (const auto& r : roots_) {
      std::error_code ec;
      fs::create_directories(r.copy, ec);
      if (ec) {
        error = r.copy.string() + ": " + ec.message();
        return false;
      }
      if (r.recursive) {
        for (auto it = fs::recursive_directory_iterator(r.original, fs::directory_options::none, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
          // Links are not followed: nothing outside the tree is copied, and
          // nothing in the copy leads back to an original.
          if (it->is_symlink()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
          }
          const fs::path to = r.copy / it->path().lexically_relative(r.original);
          if (it->is_directory()) {
            // Another root copies this folder in its own right.
            if (Nested(it->path())) it.disable_recursion_pending();
            else fs::create_directories(to, ec);
            continue;
          }
          if (it->is_regular_file() && !CopyFile(it->path(), to, copies, error)) return false;
        }
      } else {
        for (auto it = fs::directory_iterator(r.original, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
          if (it->is_symlink() || !it->is_regular_file() || it->path().extension() != ".db") continue;
          if (!CopyFile(it->path(), r.copy / it->path().filename(), copies, error)) return false;
        }
      }
      if (ec) {
        error = r.original.string() + ": " + ec.message();
        return false;
      }
    }
    return true;
  }

 private:
  struct Root {
    fs::path original, copy;
    bool recursive;
  };

  bool Nested(const fs::path& folder) const {
    for (const auto& r : roots_)
      if (r.original == folder) return true;
    return false;
  }

  bool CopyFile(const fs::path& from, const fs::path& to, std::vector<Copy>& copies, std::string& error) {
    if (IsSideFile(from)) return true;
    for (const auto& c : copies)
      if (c.original == from) return true;  // reached from two roots
    const bool database = IsSqliteFile(from);
    if (database) {
      if (!BackupCopy(from, to, error)) return false;
    } else {
      std::error_code ec;
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        error = from.string() + ": " + ec.message();
        return false;
      }
    }
    copies.push_back(Copy{from, to, database});
    return true;
  }

  fs::path scratch_;
  std::vector<Root> roots_;
};

std::string VersionOf(const db::OpenRequest& request) {
  db::DbSession s(request);
  if (!s.Open()) return "not read";
  bool readable = false;
  const double v = ReadStoredVersion(s, readable);
  return readable ? sys::SqlNumber(v) : std::string("not read");
}

}  // namespace

std::map<std::string, TableChanges> CompareDumps(const std::string& before, const std::string& after) {
  std::map<std::string, TableChanges> out;
  auto a = RowsByTable(before), b = RowsByTable(after);
  std::set<std::string> tables;
  for (auto& [t, _] : a) tables.insert(t);
  for (auto& [t, _] : b) tables.insert(t);
  for (const auto& t : tables) {
    std::vector<std::string> ra = a[t], rb = b[t], gone, came;
    // Rows are sorted in a dump: the multiset differences in one pass each.
    std::set_difference(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(gone));
    std::set_difference(rb.begin(), rb.end(), ra.begin(), ra.end(), std::back_inserter(came));
    if (gone.empty() && came.empty()) continue;
    std::map<std::string, long> goneByKey;
    for (const auto& r : gone) ++goneByKey[FirstValue(r)];
    TableChanges c;
    for (const auto& r : came) {
      auto it = goneByKey.find(FirstValue(r));
      if (it != goneByKey.end() && it->second > 0) {
        --it->second;
        ++c.changed;
      } else {
        ++c.added;
      }
    }
    c.deleted = static_cast<long>(gone.size()) - c.changed;
    out[t] = c;
  }
  return out;
}

std::string FormatChanges(const std::map<std::string, TableChanges>& changes) {
  std::string out;
  for (const auto& [table, c] : changes)
    out += "    " + table + ": " + std::to_string(c.added) + " added, " + std::to_string(c.changed) + " changed, " +
           std::to_string(c.deleted) + " deleted\n";
  return out;
}

std::string MakeScratchFolder(std::string& error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/telvarodb-dry-run-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) {
    error = "cannot make a scratch folder " + tmpl + ": " + std::strerror(errno);
    return {};
  }
  return buf.data();
}

int DryRun(const Options& options, const sys::Settings& settings, const sys::InstallationSettings& installation,
           const RunEnvironment& env, const std::string& dataRoot, const std::string& scratch) {
  std::ostream& out = env.out ? *env.out : std::cout;
  std::ostream& err = env.console ? env.console->Err() : std::cerr;
  const std::string& exe = env.executableName;
  struct RemoveScratch {
    std::string folder;
    ~RemoveScratch() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } removeScratch{scratch};

  // What the run may write: the embedded databases of every folder the
  // settings name for one, and the suite's folders with their Access files.
  const db::OpenRequest practice = PracticeRequest(settings, installation);
  const std::string practiceFile = RunLock::DatabaseFileOf(practice);
  Copier copier(fs::path(scratch) / "copy");
  copier.AddRoot(fs::path(practiceFile).parent_path().string(), false);
  copier.AddRoot(installation.embeddedFolder, false);
  copier.AddRoot(settings.Get(sys::kKeySql, "SERVER"), false);
  copier.AddRoot(settings.Get(sys::kKeySql, "SERVER_DOC"), false);
  copier.AddRoot(settings.Get(sys::kKeySqlIndex, "SERVER"), false);
  struct Folder {
    std::string_view section, name;
  };
  const Folder dataFolders[] = {{sys::kKeyOrnavia, "PathDati"},     {sys::kKeyOrnavia, "PathMain"},
                                {sys::kKeyOrnavia, "LocPathMain"},  {sys::kKeyOrnavia, "PathMainSaaS"},
                                {sys::kKeyLedra, "PathMain"},       {sys::kSectionTelvaro, "SuiteDataFolder"}};
  for (const auto& f : dataFolders) copier.AddRoot(settings.Get(f.section, f.name), true);

  std::vector<Copy> copies;
  std::string error;
  if (!fs::exists(practiceFile)) error = "the practice database " + practiceFile + " does not exist";
  if (error.empty()) copier.Run(copies, error);
  if (!error.empty()) {
    err << exe << ": --dry-run: the copies could not be made: " << error << "\n";
    return kExitToolFailed;
  }

  // The same settings, every folder and database moved to its copy. A value
  // that names nothing copied names nothing that exists, so nothing is
  // reached through it either.
  sys::Settings scratchSettings = settings;
  auto move = [&](std::string_view section, std::string_view name) {
    const std::string value = settings.Get(section, name);
    if (value.empty()) return;
    std::string mapped = copier.Map(value);
    if (mapped.empty()) mapped = (fs::path(scratch) / "absent").string();
    scratchSettings.Set(section, name, mapped);
  };
  for (const auto& f : dataFolders) move(f.section, f.name);
  move(sys::kKeySql, "SERVER");
  move(sys::kKeySql, "SERVER_DOC");
  move(sys::kKeySqlIndex, "SERVER");
  sys::InstallationSettings scratchInst = installation;
  scratchInst.embeddedFolder = copier.Map(installation.embeddedFolder);
  if (!installation.embeddedFile.empty()) scratchInst.embeddedFile = copier.Map(installation.embeddedFile);
  if (scratchInst.embeddedFolder.empty()) scratchInst.embeddedFolder = (fs::path(scratch) / "absent").string();
  scratchSettings.Set(sys::kSectionTelvaro, "EmbeddedFolder", scratchInst.embeddedFolder);
  if (!scratchInst.embeddedFile.empty()) scratchSettings.Set(sys::kSectionTelvaro, "EmbeddedFile", scratchInst.embeddedFile);
  const db::OpenRequest scratchPractice = PracticeRequest(scratchSettings, scratchInst);
  if (RunLock::DatabaseFileOf(scratchPractice) == practiceFile) {
    err << exe << ": --dry-run: the practice database could not be moved to its copy\n";
    return kExitToolFailed;
  }
  db::OpenRequest doc = scratchPractice, origDoc = practice;
  doc.file.clear();
  origDoc.file.clear();
  doc.serverName = scratchSettings.Get(sys::kKeySql, "SERVER_DOC");
  origDoc.serverName = settings.Get(sys::kKeySql, "SERVER_DOC");
  doc.databaseName = origDoc.databaseName = settings.Get(sys::kKeySql, "DATABASE_DOC", "V98GestDoc");

  std::map<std::string, std::string> before;
  for (const auto& c : copies)
    if (c.database) before[c.copy.string()] = demo::CanonicalDump(c.copy.string());
  const std::string practiceBefore = VersionOf(scratchPractice), docBefore = VersionOf(doc);

  sys::LogService::Instance().LogInfo("TelvaroDB", "dry run on copies in " + scratch + " (the originals are not touched)", "");
  const int status = RunClimb(options, scratchSettings, scratchInst, env);

  out << "dry run on copies in " << scratch << " (removed now; the originals were not touched)\n";
  out << "outcome: "
      << (status == kExitComplete        ? std::string("complete (status 0)")
          : status == kExitNotCompleted  ? std::string("Integrazione NON completata (status 10)")
                                         : "ended with status " + std::to_string(status))
      << "\n";
  out << "practice database " << practiceFile << ": version " << practiceBefore << " -> " << VersionOf(scratchPractice)
      << "\n";
  out << "document database " << RunLock::DatabaseFileOf(origDoc) << ": version " << docBefore << " -> "
      << VersionOf(doc) << "\n";
  out << "changes:\n";
  int unchanged = 0;
  for (const auto& c : copies) {
    if (!c.database) continue;
    const auto changes = CompareDumps(before[c.copy.string()], demo::CanonicalDump(c.copy.string()));
    if (changes.empty()) {
      ++unchanged;
      continue;
    }
    out << "  " << c.original.string() << "\n" << FormatChanges(changes);
  }
  out << "  (" << unchanged << (unchanged == 1 ? " database or Access file" : " databases and Access files")
      << " unchanged)\n";
  return status;
}

}  // namespace integration
