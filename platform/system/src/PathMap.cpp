/*
 * Translates Windows folder names into local ones through a table of prefix pairs. Add parses a
 * Windows prefix into a root and component names, and Map parses the queried path the same way and
 * picks the longest stored prefix that agrees component by component. Entries and their parsed
 * forms live in two vectors joined by index, so both must grow together. SetPathMap overwrites one
 * process-wide map, and CurrentPathMap returns a reference to that same object.
 */
#include "system/PathMap.h"

#include <utility>

namespace sys {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

PathMap& Installed() {
  static PathMap map;
  return map;
}

}  // namespace

// A drive needs nothing or a separator after the colon: "C:" and "C:/x" qualify, "C:x" does not.
bool IsWindowsPath(std::string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':') return path.size() == 2 || IsSeparator(path[2]);
  // "//x" is a Linux path; a UNC path starts with a backslash.
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[0] == '\\' || path[1] == '\\');
}

// Builds names with the root first, so "C:\Dati\.\a\..\B" gives "C:", "Dati", "B". Returns nullopt
// for a path with neither a drive nor a server.
std::optional<PathMap::Parsed> PathMap::Parse(std::string_view path) {
  Parsed p;
  size_t pos = 0;
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':' && (path.size() == 2 || IsSeparator(path[2]))) {
    p.names.emplace_back(path.substr(0, 2));
    pos = 2;
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t end = 2;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == 2) return std::nullopt;  // no server name
    // The root is rebuilt with two backslashes whatever was written, so "//srv/x" and "\\srv\x"
    // compare equal.
    p.names.push_back("\\\\" + std::string(path.substr(2, end - 2)));
    pos = end;
  } else {
    return std::nullopt;
  }
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos])) ++pos;
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view name = path.substr(pos, end - pos);
    pos = end;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Windows stops at the root; so does the map, so a ".." never leads
      // out of a mapped folder into one the prefix does not name.
      if (p.names.size() > 1) p.names.pop_back();
      continue;
    }
    p.names.emplace_back(name);
  }
  // Folding runs after ".." is resolved, which keeps folded and names the same length; Map uses
  // one index for both.
  for (const auto& n : p.names) p.folded.push_back(FoldAscii(n));
  return p;
}

bool PathMap::SplitEntry(std::string_view text, std::string& windowsPrefix, std::string& localFolder,
                         std::string& error) {
  // The first "=>" splits the entry, so a later one belongs to the local folder.
  const size_t arrow = text.find("=>");
  if (arrow == std::string_view::npos) {
    error = "'" + std::string(text) + "' is not of the form WINDOWS FOLDER => LOCAL FOLDER";
    return false;
  }
  windowsPrefix = std::string(Trim(text.substr(0, arrow)));
  localFolder = std::string(Trim(text.substr(arrow + 2)));
  if (windowsPrefix.empty() || localFolder.empty()) {
    error = "'" + std::string(text) + "' leaves a side of '=>' empty";
    return false;
  }
  return true;
}

// Stores nothing and fills error when it refuses an entry.
bool PathMap::Add(std::string_view windowsPrefix, std::string_view localFolder, std::string& error) {
  auto parsed = Parse(windowsPrefix);
  if (!parsed) {
    error = "'" + std::string(windowsPrefix) + "' is no Windows folder (a drive such as C:\\... or a UNC path \\\\SERVER\\...)";
    return false;
  }
  if (localFolder.empty() || localFolder.front() != '/') {
    error = "'" + std::string(localFolder) + "' is no absolute local folder";
    return false;
  }
  // Comparing the folded components catches other spellings of one folder, such as "C:\Dati" and
  // "c:/DATI/".
  for (size_t i = 0; i < parsed_.size(); ++i)
    if (parsed_[i].folded == parsed->folded) {
      error = "'" + std::string(windowsPrefix) + "' is mapped twice (also as '" + entries_[i].windowsPrefix + "')";
      return false;
    }
  // "/srv/dati//" becomes "/srv/dati", while the root "/" keeps its only slash.
  std::string local(localFolder);
  while (local.size() > 1 && local.back() == '/') local.pop_back();
  entries_.push_back(Entry{std::string(windowsPrefix), std::move(local)});
  parsed_.push_back(std::move(*parsed));
  return true;
}

std::optional<std::string> PathMap::Map(std::string_view windowsPath) const {
  auto path = Parse(windowsPath);
  if (!path) return std::nullopt;
  const Parsed* best = nullptr;
  const Entry* bestEntry = nullptr;
  for (size_t i = 0; i < parsed_.size(); ++i) {
    const auto& prefix = parsed_[i].folded;
    // Whole components are compared, so the prefix "C:\Dat" does not catch "C:\Dati".
    if (prefix.size() > path->folded.size()) continue;
    bool holds = true;
    for (size_t k = 0; holds && k < prefix.size(); ++k) holds = prefix[k] == path->folded[k];
    // With both "C:\Dati" and "C:\Dati\Foto" mapped, the longer one wins whatever the order of
    // entry. Ties cannot occur, because Add refuses duplicates.
    if (holds && (!best || prefix.size() > best->folded.size())) {
      best = &parsed_[i];
      bestEntry = &entries_[i];
    }
  }
  if (!best) return std::nullopt;
  std::string out = bestEntry->localFolder;
  // The remainder comes from names, not folded, to keep its case: with "C:\Dati" on "/srv",
  // "c:\dati\Foto\A.jpg" becomes "/srv/Foto/A.jpg".
  for (size_t k = best->folded.size(); k < path->names.size(); ++k) {
    if (out.back() != '/') out += '/';
    out += path->names[k];
  }
  return out;
}

void SetPathMap(PathMap map) { Installed() = std::move(map); }

const PathMap& CurrentPathMap() { return Installed(); }

}  // namespace sys
