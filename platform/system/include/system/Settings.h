// Settings in place of the Windows registry: one INI-style file whose section
// names are the registry key paths the suite reads, plus a [TelvaroDB]
// section of installation settings. docs/settings.md describes the format.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/PathMap.h"

namespace sys {

// Key paths (section names).
inline constexpr std::string_view kKeyOrnavia = "SOFTWARE\\QN Varozuz\\Ornavia98";
inline constexpr std::string_view kKeySql = "SOFTWARE\\QN Varozuz\\Ornavia98\\SQL";
inline constexpr std::string_view kKeySqlIndex = "SOFTWARE\\QN Varozuz\\Ornavia98\\SQLIndex";
inline constexpr std::string_view kKeyLedra = "SOFTWARE\\QN Varozuz\\Ledra98";
inline constexpr std::string_view kSectionTelvaro = "TelvaroDB";

// A settings problem, always with the file and, when it concerns one line,
// the line number. Never holds a secret's value.
struct SettingsError {
  std::string file;
  int line = 0;  // 0: the file as a whole
  std::string message;
  std::string Text() const;  // "file:line: message" or "file: message"
};

class Settings {
 public:
  // Reads and checks the file: syntax, known sections, known [TelvaroDB]
  // names and their values, and the secrets (env:NAME, file:PATH). Nothing
  // with `error` set when any of it is wrong.
  static std::optional<Settings> Load(const std::string& path, SettingsError& error);
  // The same on a text already read; `fileName` names it in errors and
  // relative secret-file paths are taken from its folder.
  static std::optional<Settings> Parse(std::string_view text, const std::string& fileName, SettingsError& error);
  // The settings used when there is no settings file: the embedded practice
  // database and the data folders under `dataRoot`.
  static Settings BuiltInDefaults(const std::string& dataRoot);

  // The value as written (secrets resolved); nullopt when absent. Section and
  // name compare case-insensitively, as registry keys and values do.
  std::optional<std::string> Value(std::string_view section, std::string_view name) const;
  std::string Get(std::string_view section, std::string_view name, std::string_view fallback = "") const;
  // The names set in a section, folded to lower case.
  std::vector<std::string> Names(std::string_view section) const;
  // Line of a value in the file (0 when built in or absent).
  int LineOf(std::string_view section, std::string_view name) const;

  // Empty for the built-in defaults.
  const std::string& SourceFile() const { return file_; }
  bool IsBuiltIn() const { return file_.empty(); }
  // Every resolved secret value, to be masked in logs and messages.
  std::vector<std::string> Secrets() const;

  // Sets a value (built-in defaults, tests).
  void Set(std::string_view section, std::string_view name, std::string value, bool secret = false);

 private:
  struct Entry {
    std::string value;
    int line = 0;
    bool secret = false;
  };
  static std::string Fold(std::string_view s);
  std::string file_;
  // folded section -> folded name -> entry
  std::map<std::string, std::map<std::string, Entry>> sections_;
};

// Whether a value name holds a secret (Password, DocDbPassword, PWD).
bool IsSecretName(std::string_view name);

// Resolves a secret written as "env:NAME" (environment variable) or
// "file:PATH" (first line of a regular file owned by this user and not
// readable or writable by group or others; a relative path is taken from
// `baseDir`). Any other text is the secret itself. False with `error` set;
// the error never holds the secret.
bool ResolveSecret(std::string_view written, const std::string& baseDir, std::string& secret, std::string& error);

// The suite's registry reader over the settings.
class RegistryReader {
 public:
  enum class Hive { LocalMachine };
  explicit RegistryReader(const Settings& settings) : settings_(&settings) {}
  void Root(Hive hive) { hive_ = hive; }
  void KeyPath(std::string path) { keyPath_ = std::move(path); }
  // The value's text, or `fallback` when absent. `subkey` is appended to the
  // key path with a backslash when not empty.
  std::string ReadValue(std::string_view subkey, std::string_view name, std::string_view fallback) const;

 private:
  const Settings* settings_;
  Hive hive_ = Hive::LocalMachine;
  std::string keyPath_;
};

// The installation settings of [TelvaroDB], checked and with their defaults.
struct InstallationSettings {
  enum class DatabaseKind { Embedded, SqlServer };
  DatabaseKind kind = DatabaseKind::Embedded;
  std::string embeddedFolder;  // folder of the embedded databases
  std::string embeddedFile;    // practice database file; empty: <folder>/<DATABASE>.db
  std::string user;
  std::string password;        // secret
  std::string driver;          // ODBC driver name as odbcinst.ini registers it; empty: FreeTDS
  std::string port, tdsVersion, encrypt, trustServerCertificate;
  int loginTimeout = 15;
  long idRangeStart = 1;
  long idRangeEnd = 2147483647;
  bool stopOnError = false;
  std::string logFile;
  std::string dateFormat;      // dmy, mdy, ymd, ydm, myd, dym or empty
  bool farm = false;
  std::string middlewareUrl;
  std::string docDbLogin = "qnsdocUser";
  std::string docDbPassword;   // secret
  // The office's release-data folder; empty: the pack installed with the program.
  std::string releaseDataDir;
  // A demo installation: the only kind that takes placeholder release data.
  bool demo = false;
  // Windows folders of the suite and the local folders that stand for them
  // (PathMap, PathMap<tag>: "WINDOWS FOLDER => LOCAL FOLDER"; a relative
  // local folder is taken from the settings file's folder).
  PathMap pathMap;
  // The program and arguments that start a Windows program (e.g. "wine"),
  // words separated by blanks; empty: Windows programs cannot run here.
  std::vector<std::string> windowsLauncher;

  // Reads [TelvaroDB] of `settings`; `dataRoot` gives the defaults of the
  // folder and the log file. False with `error` naming file and line.
  static bool From(const Settings& settings, const std::string& dataRoot, InstallationSettings& out,
                   SettingsError& error);
};

// The default places: the settings file and the data root, from
// $XDG_CONFIG_HOME / $XDG_DATA_HOME (or ~/.config, ~/.local/share).
std::string DefaultSettingsPath();
std::string DefaultDataRoot();

}  // namespace sys
