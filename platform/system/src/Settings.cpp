/*
 * Reads an INI-style settings file and turns it into checked installation values. Load tests the
 * file and hands its text to Parse, which fills a map of sections and entries under lower-case
 * keys and stops at the first line it rejects. InstallationSettings::From then reads the
 * [TelvaroDB] section, converts and checks each kind of value, and uses the remembered line
 * numbers for its messages. RegistryReader answers registry-style reads from the same store.
 * Failures come back through SettingsError with a false or empty result.
 */
#include "system/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sys {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only; other bytes, such as those of UTF-8 letters, must match exactly.
bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Parse takes its section key from these spellings, not from the header as written, so lookups by
// the same constants find it.
constexpr std::array<std::string_view, 5> kSections = {kKeyOrnavia, kKeySql, kKeySqlIndex, kKeyLedra,
                                                       kSectionTelvaro};

// The names [TelvaroDB] accepts; anything else is a typo worth stopping for.
constexpr std::array<std::string_view, 24> kTelvaroNames = {
    "DatabaseKind", "EmbeddedFolder", "EmbeddedFile", "User",        "Password",
    "Port",         "TdsVersion",     "Encrypt",      "TrustServerCertificate",
    "LoginTimeout", "IdRangeStart",   "IdRangeEnd",   "ErrorPolicy", "LogFile",
    "DateFormat",   "Farm",           "MiddlewareUrl", "DocDbLogin", "DocDbPassword",
    "SuiteDataFolder", "Driver",      "ReleaseDataDir", "Demo",
    "WindowsLauncher"};

// PathMap, or PathMap followed by a tag (PathMap1, PathMap.Dati): one
// entry of the path map each, as many as an office needs.
bool IsPathMapName(std::string_view name) {
  // "PathMap" has 7 characters; with no tag the rest is empty and the loop accepts it.
  if (name.size() < 7 || !EqualsFolded(name.substr(0, 7), "PathMap")) return false;
  for (char c : name.substr(7))
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// "a.ini" gives ".", "/a.ini" gives "/" and "/etc/t/a.ini" gives "/etc/t".
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// An empty path stays empty instead of turning into the base folder, so callers can still tell
// that nothing was named.
std::string FromBase(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] == '/' || base.empty()) return path;
  return base + "/" + path;
}

}  // namespace

std::string SettingsError::Text() const {
  if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
  return file + ": " + message;
}

// Parse applies this in every section, not just [TelvaroDB]; a match makes it resolve the value
// and mark the entry as secret.
bool IsSecretName(std::string_view name) {
  return EqualsFolded(name, "Password") || EqualsFolded(name, "DocDbPassword") || EqualsFolded(name, "PWD");
}

// Accepts "env:NAME", "file:PATH" or the secret itself; the two prefixes are case-sensitive. The
// secret is written only on success and the error only on failure. A variable that is set but
// empty succeeds with an empty secret.
bool ResolveSecret(std::string_view written, const std::string& baseDir, std::string& secret, std::string& error) {
  if (written.substr(0, 4) == "env:") {
    std::string name(written.substr(4));
    if (name.empty()) {
      error = "env: names no environment variable";
      return false;
    }
    const char* v = std::getenv(name.c_str());
    if (!v) {
      error = "environment variable " + name + " is not set";
      return false;
    }
    secret = v;
    return true;
  }
  if (written.substr(0, 5) == "file:") {
    // A relative path starts at the folder of the settings file, not at the working directory:
    // "file:pw" in "/etc/t/a.ini" reads "/etc/t/pw".
    std::string path = FromBase(baseDir, std::string(written.substr(5)));
    if (path.empty()) {
      error = "file: names no file";
      return false;
    }
    struct stat st{};
    // stat follows symbolic links, so the type, owner and mode tested below are those of the
    // target.
    if (::stat(path.c_str(), &st) != 0) {
      error = "secret file " + path + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = "secret file " + path + " is not a regular file";
      return false;
    }
    // The effective user counts, so a run as root needs a file owned by root.
    if (st.st_uid != ::geteuid()) {
      error = "secret file " + path + " is not owned by this user; refusing it";
      return false;
    }
    // The mask 077 covers the bits of group and others: 0600 and 0400 pass, 0640 is refused.
    if ((st.st_mode & 077) != 0) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
      error = "secret file " + path + " is open to group or others (mode " + mode + "); refusing it (chmod 600)";
      return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = "secret file " + path + " cannot be read";
      return false;
    }
    // Only the first line is the secret. Its line ending is dropped, but blanks around the secret
    // are kept as part of it.
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    secret = line;
    return true;
  }
  secret = std::string(written);
  return true;
}

// Produces the keys of sections_ and of the entries within. Code that touches the map directly
// must fold first, or it will miss existing entries.
std::string Settings::Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<Settings> Settings::Load(const std::string& path, SettingsError& error) {
  error = SettingsError{path, 0, ""};
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    error.message = std::string("cannot read the settings file: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Tested before opening, because opening a FIFO, for instance, would wait for a writer.
  if (!S_ISREG(st.st_mode)) {
    error.message = "the settings file is not a regular file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error.message = std::string("cannot read the settings file: ") + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error.message = "cannot read the settings file";
    return std::nullopt;
  }
  return Parse(text.str(), path, error);
}

// Works on text alone; fileName serves the messages and gives the base folder for "file:" secrets.
// The first bad line ends the parse, and no partial Settings is returned.
std::optional<Settings> Settings::Parse(std::string_view text, const std::string& fileName, SettingsError& error) {
  error = SettingsError{fileName, 0, ""};
  Settings s;
  s.file_ = fileName;
  std::string baseDir = DirName(fileName);
  // A UTF-8 byte order mark would otherwise stick to the first line and hide its '[' or ';'.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  std::map<std::string, int> sectionLines;
  std::string section;  // folded; empty before the first header
  bool inTelvaro = false;
  int lineNo = 0;
  // Captures lineNo by reference, so the error carries the line being read at the moment of the
  // call.
  auto fail = [&](std::string message) {
    error.line = lineNo;
    error.message = std::move(message);
    return std::nullopt;
  };

  // Lines end with LF, CR LF or a lone CR: a file written with CR alone must
  // not read as one long line (a comment line, when it starts with one).
  size_t pos = 0;
  // Position text.size() is still visited, as an empty last line that is skipped; the step to size
  // + 1 is what ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find_first_of("\r\n", pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (nl == std::string_view::npos) pos = text.size() + 1;
    else pos = nl + (text[nl] == '\r' && nl + 1 < text.size() && text[nl + 1] == '\n' ? 2 : 1);
    ++lineNo;
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;

    if (line[0] == '[') {
      // A lone "[" fails here as well, so the line has at least two characters when size() - 2 is
      // computed below.
      if (line.back() != ']') return fail("section header without closing ']'");
      std::string_view name = Trim(line.substr(1, line.size() - 2));
      const std::string_view* known = nullptr;
      for (const auto& k : kSections)
        if (EqualsFolded(k, name)) known = &k;
      if (!known)
        return fail("unknown section [" + std::string(name) +
                    "]; expected one of [SOFTWARE\\QN Varozuz\\Ornavia98], [...\\Ornavia98\\SQL], "
                    "[...\\Ornavia98\\SQLIndex], [SOFTWARE\\QN Varozuz\\Ledra98], [TelvaroDB]");
      section = Fold(*known);
      // A repeated header is refused, not merged, even when its case differs, because the key is
      // already folded.
      if (auto it = sectionLines.find(section); it != sectionLines.end())
        return fail("section [" + std::string(*known) + "] appears twice (first at line " +
                    std::to_string(it->second) + ")");
      sectionLines[section] = lineNo;
      inTelvaro = EqualsFolded(*known, kSectionTelvaro);
      // Indexing creates the section, so a header without entries is still present in the map.
      s.sections_[section];
      continue;
    }

    // Splitting at the first '=' leaves later ones in the value: "PathMap=C:\Dati => /srv/dati"
    // yields the name "PathMap" and the value "C:\Dati => /srv/dati".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected name=value, a [section] or a comment");
    std::string_view name = Trim(line.substr(0, eq));
    std::string_view value = Trim(line.substr(eq + 1));
    if (name.empty()) return fail("a value without a name");
    if (section.empty()) return fail("value " + std::string(name) + " before any [section]");
    // One outer pair of quotes comes off after trimming, which is how a value can keep leading or
    // trailing blanks. Quotes further inside remain.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (inTelvaro) {
      bool known = false;
      // Only [TelvaroDB] has a closed list of names; the other sections take whatever is written.
      for (auto k : kTelvaroNames) known = known || EqualsFolded(k, name);
      known = known || IsPathMapName(name);
      if (!known) return fail("unknown setting " + std::string(name) + " in [TelvaroDB]");
    }
    auto& entries = s.sections_[section];
    std::string key = Fold(name);
    // Names must be unique within a section, so several path map entries need different tags, such
    // as PathMap1 and PathMap2.
    if (auto it = entries.find(key); it != entries.end())
      return fail(std::string(name) + " is set twice in this section (first at line " +
                  std::to_string(it->second.line) + ")");
    Entry e{std::string(value), lineNo, false};
    if (IsSecretName(name)) {
      std::string secret, why;
      // Resolving while parsing ties a missing variable or a refused secret file to the line that
      // names it. The entry then holds the secret itself, not the reference.
      if (!ResolveSecret(value, baseDir, secret, why)) return fail(std::string(name) + ": " + why);
      e.value = std::move(secret);
      e.secret = true;
    }
    entries.emplace(std::move(key), std::move(e));
  }
  return s;
}

Settings Settings::BuiltInDefaults(const std::string& dataRoot) {
  Settings s;
  s.Set(kKeyOrnavia, "PathDati", dataRoot + "/Dati");
  s.Set(kKeyOrnavia, "PathMain", dataRoot + "/Programma");
  s.Set(kKeySql, "DATABASE", "telvarodb");
  s.Set(kSectionTelvaro, "DatabaseKind", "embedded");
  s.Set(kSectionTelvaro, "EmbeddedFolder", dataRoot);
  return s;
}

// Replaces an existing entry, where Parse would report a duplicate. The value is stored as given:
// "env:" and "file:" are not resolved here, and the caller decides whether it is secret.
void Settings::Set(std::string_view section, std::string_view name, std::string value, bool secret) {
  sections_[Fold(section)][Fold(name)] = Entry{std::move(value), 0, secret};
}

// Tells a missing setting (nullopt) from one that is present but empty. Get builds on this, so its
// fallback applies only to a missing one.
std::optional<std::string> Settings::Value(std::string_view section, std::string_view name) const {
  auto sit = sections_.find(Fold(section));
  if (sit == sections_.end()) return std::nullopt;
  auto it = sit->second.find(Fold(name));
  if (it == sit->second.end()) return std::nullopt;
  return it->second.value;
}

std::string Settings::Get(std::string_view section, std::string_view name, std::string_view fallback) const {
  auto v = Value(section, name);
  return v ? *v : std::string(fallback);
}

// Returns 0 both for a missing entry and for one stored by Set; SettingsError::Text then prints no
// line number.
int Settings::LineOf(std::string_view section, std::string_view name) const {
  auto sit = sections_.find(Fold(section));
  if (sit == sections_.end()) return 0;
  auto it = sit->second.find(Fold(name));
  return it == sit->second.end() ? 0 : it->second.line;
}

// Returns the folded names, not the spelling in the file; Value and LineOf accept them because
// they fold again.
std::vector<std::string> Settings::Names(std::string_view section) const {
  std::vector<std::string> out;
  auto sit = sections_.find(Fold(section));
  if (sit != sections_.end())
    for (const auto& [name, e] : sit->second) out.push_back(name);
  return out;
}

// Gathers the values marked secret across all sections, leaving out empty ones.
std::vector<std::string> Settings::Secrets() const {
  std::vector<std::string> out;
  for (const auto& [sec, entries] : sections_)
    for (const auto& [name, e] : entries)
      if (e.secret && !e.value.empty()) out.push_back(e.value);
  return out;
}

// Joins the parts into a section name, so key path "A\B" with subkey "SQL" reads section
// "A\B\SQL"; an empty subkey reads the key path itself.
std::string RegistryReader::ReadValue(std::string_view subkey, std::string_view name, std::string_view fallback) const {
  std::string key = keyPath_;
  if (!subkey.empty()) key += "\\" + std::string(subkey);
  return settings_->Get(key, name, fallback);
}

// ---- InstallationSettings ----------------------------------------------------

namespace {

// The whole text must be one number in range: "", "12x", " 12" and "+5" all fail, as does a value
// too large for T.
template <class T>
bool ParseInteger(std::string_view text, T& out) {
  auto res = std::from_chars(text.data(), text.data() + text.size(), out);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

// Resets out first and fills it step by step, so after a false result it holds only part of the
// settings and must not be used.
bool InstallationSettings::From(const Settings& settings, const std::string& dataRoot, InstallationSettings& out,
                                SettingsError& error) {
  out = InstallationSettings{};
  error = SettingsError{settings.IsBuiltIn() ? "(built-in settings)" : settings.SourceFile(), 0, ""};
  // Built-in settings have no file to be relative to; the empty base makes FromBase return paths
  // unchanged.
  std::string baseDir = settings.IsBuiltIn() ? "" : DirName(settings.SourceFile());
  auto get = [&](std::string_view name) { return settings.Value(kSectionTelvaro, name); };
  auto bad = [&](std::string_view name, std::string message) {
    error.line = settings.LineOf(kSectionTelvaro, name);
    error.message = std::string(name) + ": " + message;
    return false;
  };

  if (auto v = get("DatabaseKind")) {
    if (EqualsFolded(*v, "embedded")) out.kind = DatabaseKind::Embedded;
    else if (EqualsFolded(*v, "sqlserver")) out.kind = DatabaseKind::SqlServer;
    else return bad("DatabaseKind", "'" + *v + "' is neither embedded nor sqlserver");
  }
  // value_or steps in only when the setting is missing; one written with nothing after '=' stays
  // empty.
  out.embeddedFolder = FromBase(baseDir, get("EmbeddedFolder").value_or(dataRoot));
  if (auto v = get("EmbeddedFile")) out.embeddedFile = FromBase(baseDir, *v);
  out.user = get("User").value_or("");
  out.password = get("Password").value_or("");
  out.port = get("Port").value_or("");
  // The port is checked as a number from 1 to 65535 but kept as text, and empty means none was
  // given.
  if (!out.port.empty()) {
    int p = 0;
    if (!ParseInteger(out.port, p) || p < 1 || p > 65535) return bad("Port", "'" + out.port + "' is no port number");
  }
  out.tdsVersion = get("TdsVersion").value_or("");
  out.driver = get("Driver").value_or("");
  out.encrypt = get("Encrypt").value_or("");
  out.trustServerCertificate = get("TrustServerCertificate").value_or("");
  if (auto v = get("LoginTimeout")) {
    if (!ParseInteger(*v, out.loginTimeout) || out.loginTimeout < 0)
      return bad("LoginTimeout", "'" + *v + "' is no number of seconds");
  }
  if (auto v = get("IdRangeStart")) {
    // IDs are capped at the largest signed 32-bit integer.
    if (!ParseInteger(*v, out.idRangeStart) || out.idRangeStart < 0 || out.idRangeStart > 2147483647)
      return bad("IdRangeStart", "'" + *v + "' is no ID between 0 and 2147483647");
  }
  if (auto v = get("IdRangeEnd")) {
    if (!ParseInteger(*v, out.idRangeEnd) || out.idRangeEnd < 0 || out.idRangeEnd > 2147483647)
      return bad("IdRangeEnd", "'" + *v + "' is no ID between 0 and 2147483647");
  }
  // Checked once both ends are read, so a lone start is also measured against the default end. The
  // message names the end if it was written, else the start, so that it can point at a real line.
  if (out.idRangeStart > out.idRangeEnd)
    return bad(get("IdRangeEnd") ? "IdRangeEnd" : "IdRangeStart", "the ID range ends before it starts");
  if (auto v = get("ErrorPolicy")) {
    if (EqualsFolded(*v, "stop")) out.stopOnError = true;
    else if (!EqualsFolded(*v, "continue")) return bad("ErrorPolicy", "'" + *v + "' is neither continue nor stop");
  }
  out.logFile = FromBase(baseDir, get("LogFile").value_or(dataRoot + "/telvarodb.log"));
  if (auto v = get("DateFormat")) {
    static constexpr std::array<std::string_view, 6> kFormats = {"dmy", "mdy", "ymd", "ydm", "myd", "dym"};
    bool ok = false;
    for (auto f : kFormats) ok = ok || EqualsFolded(f, *v);
    if (!ok) return bad("DateFormat", "'" + *v + "' is not one of dmy, mdy, ymd, ydm, myd, dym");
    // Stored in lower case, so "DMY" and "dmy" reach later code as the same text.
    out.dateFormat = *v;
    for (char& c : out.dateFormat)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (auto v = get("Farm")) {
    if (*v == "1" || EqualsFolded(*v, "true")) out.farm = true;
    else if (!(*v == "0" || EqualsFolded(*v, "false"))) return bad("Farm", "'" + *v + "' is neither 0 nor 1");
  }
  // An empty value counts as not set here and leaves the field at its default.
  if (auto v = get("ReleaseDataDir"); v && !v->empty()) out.releaseDataDir = FromBase(baseDir, *v);
  if (auto v = get("Demo")) {
    if (*v == "1" || EqualsFolded(*v, "true")) out.demo = true;
    else if (!(*v == "0" || EqualsFolded(*v, "false"))) return bad("Demo", "'" + *v + "' is neither 0 nor 1");
  }
  // The names come from this same section, so get(name) has a value for each of them.
  for (const auto& name : settings.Names(kSectionTelvaro)) {
    if (!IsPathMapName(name)) continue;
    std::string windows, local, why;
    // The three steps run in order and the first failure leaves its reason in why. The middle one
    // assigns a message that is never empty, so it holds exactly when local is a Windows path. It
    // must precede FromBase, which would turn "D:\x" into "/etc/t/D:\x", a path that passes the
    // leading-slash test in Add.
    if (!PathMap::SplitEntry(*get(name), windows, local, why) ||
        (IsWindowsPath(local) && !(why = "'" + local + "' is a Windows path, not a local folder").empty()) ||
        !out.pathMap.Add(windows, FromBase(baseDir, local), why)) {
      error.line = settings.LineOf(kSectionTelvaro, name);
      error.message = "PathMap: " + why;
      return false;
    }
  }
  if (auto v = get("WindowsLauncher")) {
    // Words separated by blanks, each one argument: no shell, no quotes.
    std::string word;
    // The added blank closes the last word, so "run -a b" yields three arguments without extra
    // code after the loop.
    for (char c : *v + " ") {
      if (c != ' ' && c != '\t') {
        word += c;
      } else if (!word.empty()) {
        out.windowsLauncher.push_back(std::move(word));
        // A moved-from string has no specified content, so it is cleared before the next word.
        word.clear();
      }
    }
  }
  out.middlewareUrl = get("MiddlewareUrl").value_or("");
  out.docDbLogin = get("DocDbLogin").value_or("qnsdocUser");
  out.docDbPassword = get("DocDbPassword").value_or("");
  // A settings file that says nothing of the practice database is not a
  // request for the default one: an empty, cut or misread file would
  // otherwise upgrade whatever database lies in the default place.
  if (!settings.IsBuiltIn() && !settings.Value(kKeySql, "DATABASE") && !settings.Value(kKeySql, "SERVER") &&
      !get("DatabaseKind") && !get("EmbeddedFolder") && !get("EmbeddedFile")) {
    // No single line is to blame, so the message goes out without a line number.
    error.line = 0;
    error.message =
        "the settings name no practice database (DATABASE or SERVER in [SOFTWARE\\QN Varozuz\\Ornavia98\\SQL], "
        "or DatabaseKind, EmbeddedFolder or EmbeddedFile in [TelvaroDB]); the default database is used only when "
        "there is no settings file";
    return false;
  }
  return true;
}

// An empty XDG_CONFIG_HOME counts as unset. Without HOME as well, the path becomes relative to the
// working directory: "./.config/telvarodb/telvarodb.ini".
std::string DefaultSettingsPath() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/telvarodb/telvarodb.ini";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/telvarodb/telvarodb.ini";
}

// Follows the same steps with XDG_DATA_HOME, ending at "./.local/share/telvarodb" when neither
// variable is usable.
std::string DefaultDataRoot() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/telvarodb";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/telvarodb";
}

}  // namespace sys
