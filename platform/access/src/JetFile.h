// Reading genuine Jet files through libmdb (read-only). Values are decoded from
// the row bytes here rather than through libmdb's text conversion, which formats
// dates by a format string (wrong before 1900 and after about 4637), truncates
// memos at its bind size, and cannot tell NULL from an empty text.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbaccess/DbError.h"
#include "dbaccess/Value.h"

namespace accessfile::detail {

class JetFile {
 public:
  static std::unique_ptr<JetFile> Open(const std::string& path, db::DbError& error);
  ~JetFile();
  JetFile(const JetFile&) = delete;
  JetFile& operator=(const JetFile&) = delete;

  const std::string& Path() const { return path_; }
  // 0 = Jet 3, 1 = Jet 4, 2 and above = ACE.
  int Version() const;
  int CodePage() const;
  // User tables in catalogue order.
  const std::vector<std::string>& TableNames() const { return tables_; }
  // The table's name as the file spells it, found without regard to case; empty if none.
  std::string FindTable(std::string_view name) const;

  bool ReadColumns(std::string_view table, std::vector<ColumnInfo>& columns, db::DbError& error);
  // Calls onRow for every row, in the file's order; onRow answers false to stop
  // (ReadTable then answers false with the error onRow left).
  bool ReadTable(std::string_view table, std::vector<ColumnInfo>& columns,
                 const std::function<bool(std::vector<db::Value>&)>& onRow, db::DbError& error);

  struct Impl;

 private:
  JetFile() = default;
  std::string path_;
  std::vector<std::string> tables_;
  std::unique_ptr<Impl> impl_;
};

// Text of a Jet 4 column (UTF-16LE, or Jet 4's compressed form) as UTF-8.
std::string DecodeJet4Text(const unsigned char* p, size_t n);
// The 17 bytes of a Jet NUMERIC (sign byte, 128-bit magnitude) as exact decimal text.
std::string DecodeJetNumeric(const unsigned char* p, int scale);
// A Currency amount (64-bit count of ten-thousandths) as exact decimal text, 4 decimals.
std::string DecodeJetMoney(int64_t tenThousandths);

}  // namespace accessfile::detail
