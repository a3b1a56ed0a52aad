// A static, read-only row set with a known count (ADO's cursor 3, lock 1,
// options 2). Every backend fills this one class.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dbaccess/Value.h"

namespace db {

class DbRecordset {
 public:
  DbRecordset() = default;
  DbRecordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows);

  // Case-insensitive column lookup; throws DbException(kItemNotFound) for an
  // unknown name and DbException when no current row (past EOF).
  const Value& Field(std::string_view name) const;
  const Value& Field(size_t index) const;
  // "EOF" is a macro of <cstdio>, so the spelling differs.
  bool Eof() const { return closed_ || pos_ >= rows_.size(); }
  void MoveNext();
  void MoveFirst() { pos_ = 0; }
  void Close();
  long RecordCount() const { return static_cast<long>(rows_.size()); }

  size_t FieldCount() const { return columns_.size(); }
  const std::string& FieldName(size_t index) const { return columns_.at(index); }
  const std::vector<std::string>& Columns() const { return columns_; }
  const std::vector<std::vector<Value>>& Rows() const { return rows_; }

  // Builders used by backends.
  void SetColumns(std::vector<std::string> columns) { columns_ = std::move(columns); }
  void AddRow(std::vector<Value> row) { rows_.push_back(std::move(row)); }

 private:
  std::vector<std::string> columns_;
  std::vector<std::vector<Value>> rows_;
  size_t pos_ = 0;
  bool closed_ = false;
};

}  // namespace db
