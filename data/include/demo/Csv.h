// The data files of data/seed and data/access: CSV with a comment header.
//
//   # free comment lines (source of the data, "Sample data." and so on)
//   #types: TEXT(10),LONG,...      Access files only: the Jet type of each column
//   #primary: ID                   Access files only: the primary index
//   #index: CODICE                 Access files only: one line per plain index
//   col1,col2,...                  the header: column names
//   value,value,...                one line per row
//
// Fields are separated by commas and may be quoted with '"' (a doubled '"'
// inside). An unquoted empty field is NULL; a quoted empty field ("") is an
// empty text. Unquoted fields are taken exactly as written, blanks included.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace demo {

using CsvField = std::optional<std::string>;  // nullopt = NULL

struct CsvTable {
  std::string name;                          // the file name without ".csv"
  std::vector<std::string> comments;         // free comment lines, without '#'
  std::vector<std::string> types;            // from "#types:", empty when absent
  std::string primary;                       // from "#primary:"
  std::vector<std::string> indexes;          // from "#index:" lines
  std::vector<std::string> columns;
  std::vector<std::vector<CsvField>> rows;   // each as wide as `columns`
  std::vector<int> rowLines;                 // the line each row starts on
  int headerLine = 0;                        // the line of the header

  // Index of a column (case-insensitive), -1 when absent.
  int ColumnIndex(const std::string& column) const;
};

// Parses CSV text; false with `error` ("line N: ...") when a line is
// malformed or a row's width differs from the header's.
bool ParseCsv(const std::string& text, CsvTable& table, std::string& error);
// Reads and parses a file; the table is named after the file.
bool ReadCsvFile(const std::string& path, CsvTable& table, std::string& error);
// Every *.csv of a folder, sorted by name; false when the folder is missing
// or one of its files is malformed (the error names the file).
bool ReadCsvFolder(const std::string& folder, std::vector<CsvTable>& tables, std::string& error);

}  // namespace demo
