// The suite's folder settings hold Windows paths ("C:\Programmi\Ornavia",
// "\\SERVER\Ornavia\Dati"): they go unchanged into rows, Access files and
// command lines that the suite's Windows clients read. This machine reaches
// the same files through local folders (a CIFS mount, a copy); the path map
// of [TelvaroDB] says which local folder stands for which Windows prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// A drive path ("C:\x", "c:/x", "C:") or a UNC path ("\\SERVER\share").
// Anything else (a Linux path, a relative name) is not.
bool IsWindowsPath(std::string_view path);

class PathMap {
 public:
  struct Entry {
    std::string windowsPrefix;  // as written
    std::string localFolder;    // absolute
  };

  // Splits "WINDOWS PREFIX => LOCAL FOLDER". False with `error` when the
  // arrow is missing or a side is empty.
  static bool SplitEntry(std::string_view text, std::string& windowsPrefix, std::string& localFolder,
                         std::string& error);

  // Adds one entry. The prefix must be a Windows path naming at least a
  // drive or a server, the folder an absolute local path; the same prefix
  // (compared as Map compares) may not be given twice.
  bool Add(std::string_view windowsPrefix, std::string_view localFolder, std::string& error);

  // The local path of a Windows path: the entry with the longest prefix
  // that holds it (whole folder names, case-insensitive, "\" and "/" alike,
  // "." and ".." resolved first as Windows does), its folder followed by
  // the rest of the path with "/". nullopt when no entry holds it.
  std::optional<std::string> Map(std::string_view windowsPath) const;

  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

 private:
  struct Parsed {
    std::vector<std::string> folded;  // root first, then each folder name, lower case
    std::vector<std::string> names;   // the same as written
  };
  static std::optional<Parsed> Parse(std::string_view windowsPath);
  std::vector<Entry> entries_;
  std::vector<Parsed> parsed_;
};

// The map every file access of this process goes through (NativePath). A
// run installs the one of its settings before it touches any file.
void SetPathMap(PathMap map);
const PathMap& CurrentPathMap();

}  // namespace sys
