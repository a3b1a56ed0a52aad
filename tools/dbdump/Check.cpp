/*
 * Finds the database files of an installation and checks each for damage with SQLite's own
 * integrity check. InstallationFiles turns a folder, a settings file or a single file into a list
 * of paths, and CheckFile takes one such path and returns a verdict with a short explanation. Text
 * that comes from paths, settings errors or SQLite goes through Printable before it reaches most
 * messages. The two entry points share no state, so a file can be checked without being listed
 * first.
 */
#include "dbdump/Check.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "system/Settings.h"
#include "tsql/Runtime.h"

namespace dbcheck {

namespace fs = std::filesystem;

namespace {

// The length test must come first, or the subtraction from s.end() would point before the start of
// a shorter string. Dati.MDB matches .mdb.
bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - static_cast<long>(suffix.size()), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

bool IsDatabaseName(const std::string& name) { return EndsWithNoCase(name, ".db") || EndsWithNoCase(name, ".mdb"); }

// One line of a message, control characters escaped and cut to a sane length.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The length is tested before each byte, so an escape that starts at 199 characters still goes
    // in whole: the result can reach 203, plus the dots.
    if (out.size() >= 200) {
      out += "...";
      break;
    }
    // A newline, 0x0a, becomes \x0a: the high four bits pick 0 and the low four pick a. Bytes from
    // 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void AddFolder(const fs::path& folder, std::set<std::string>& out) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && IsDatabaseName(it->path().filename().string()))
      out.insert(it->path().lexically_normal().string());
  }
}

// The folders a settings file names; the suite's paths may be written with
// backslashes.
std::vector<std::string> SettingsFolders(const sys::Settings& s) {
  std::vector<std::string> out;
  auto add = [&](std::string value) {
    std::replace(value.begin(), value.end(), '\\', '/');
    if (!value.empty()) out.push_back(value);
  };
  add(s.Get(sys::kSectionTelvaro, "EmbeddedFolder"));
  if (auto file = s.Get(sys::kSectionTelvaro, "EmbeddedFile"); !file.empty()) add(file);
  std::string kind = s.Get(sys::kSectionTelvaro, "DatabaseKind", "embedded");
  std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::tolower(c); });
  // With sqlserver the SERVER values are not taken as paths; for any other kind, including the
  // default embedded, they are.
  if (kind != "sqlserver") {
    add(s.Get(sys::kKeySql, "SERVER"));
    add(s.Get(sys::kKeySql, "SERVER_DOC"));
    add(s.Get(sys::kKeySqlIndex, "SERVER"));
  }
  for (const char* name : {"PathDati", "PathMain", "LocPathMain"}) add(s.Get(sys::kKeyOrnavia, name));
  add(s.Get(sys::kKeyLedra, "PathMain"));
  return out;
}

}  // namespace

bool InstallationFiles(const std::string& path, std::vector<std::string>& files, std::string& error) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    error = Printable(path) + ": no such file or folder";
    return false;
  }
  // A set, so that a file reached through two configured folders is listed once, and in sorted
  // order.
  std::set<std::string> found;
  if (fs::is_directory(st)) {
    AddFolder(path, found);
  } else if (EndsWithNoCase(path, ".ini")) {
    sys::SettingsError e;
    auto settings = sys::Settings::Load(path, e);
    if (!settings) {
      error = Printable(e.Text());
      return false;
    }
    for (const std::string& folder : SettingsFolders(*settings)) {
      const fs::file_status fst = fs::status(folder, ec);
      // A setting may name a folder or a file. A named file is taken whatever its extension, while
      // files inside a folder must end in .db or .mdb. Paths that do not exist are passed over
      // without an error.
      if (fs::is_directory(fst)) AddFolder(folder, found);
      else if (fs::is_regular_file(fst)) found.insert(fs::path(folder).lexically_normal().string());
    }
  } else {
    // A file given directly is kept as written, with no test of its name; CheckFile judges its
    // content.
    found.insert(path);
  }
  files.insert(files.end(), found.begin(), found.end());
  return true;
}

FileCheck CheckFile(const std::string& file) {
  FileCheck result;
  result.file = file;
  char head[32] = {};
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      result.detail = std::string("cannot be read: ") + std::strerror(errno);
      return result;
    }
    in.read(head, sizeof head);
    const std::streamsize n = in.gcount();
    // The 16 bytes compared include the literal's closing zero, which is part of the SQLite
    // header. The test is made here because SQLite accepts an empty file as an empty database.
    if (n < 16 || std::memcmp(head, "SQLite format 3", 16) != 0) {
      // The Jet signature starts at offset 4 and is 15 characters long, hence at least 19 bytes
      // read.
      if (n >= 19 && (std::memcmp(head + 4, "Standard Jet DB", 15) == 0 ||
                      std::memcmp(head + 4, "Standard ACE DB", 15) == 0)) {
        result.outcome = Outcome::JetFile;
        result.detail = "a genuine Jet file, not a native one: not checked";
        return result;
      }
      result.detail = n == 0 ? "empty file" : "not a database file (no SQLite header)";
      return result;
    }
  }
  // Read-only first. A file left with a hot journal by a writer that stopped
  // (a crash, a kill) cannot be read so: it is opened for writing, as the
  // next program to open it would, which rolls the journal back, and checked
  // then.
  std::vector<std::string> lines;
  for (const int mode : {SQLITE_OPEN_READONLY, SQLITE_OPEN_READWRITE}) {
    // Drops the lines of the read-only pass, whose stop message would otherwise spoil the verdict
    // of the second.
    lines.clear();
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &h, mode, nullptr);
    if (rc == SQLITE_OK) rc = tsql::runtime::Register(h);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle, which holds the message and must be closed;
      // without one only the code's general text is available.
      result.detail = "cannot be opened: " + Printable(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
      sqlite3_close(h);
      return result;
    }
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v2(h, "PRAGMA integrity_check(20)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
      while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        lines.push_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    // Opening does not read the file, so a hot journal shows up only when the statement is
    // prepared or stepped. The extended code is needed to tell it from other read-only errors, and
    // it is read while the handle is still open.
    const bool hotJournal = rc != SQLITE_DONE && sqlite3_extended_errcode(h) == SQLITE_READONLY_ROLLBACK;
    if (rc != SQLITE_DONE) lines.push_back(std::string("the check stopped: ") + sqlite3_errmsg(h));
    sqlite3_finalize(st);
    sqlite3_close(h);
    if (!hotJournal) break;
    result.rolledBack = true;
  }
  // A sound database gives exactly one row, ok; problems give a row each, up to the 20 asked for.
  if (lines.size() == 1 && lines[0] == "ok") {
    result.outcome = Outcome::Ok;
    return result;
  }
  // Seven problems give the first five joined by semicolons, then the dots.
  for (size_t i = 0; i < lines.size() && i < 5; ++i)
    result.detail += (i ? "; " : "") + Printable(lines[i]);
  if (lines.size() > 5) result.detail += "; ...";
  return result;
}

}  // namespace dbcheck
