// The suite's MdbRecordset: a row set over a table or a SELECT of an Access
// database, with the operations the Access-file transfers use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "access/AccessDatabase.h"
#include "dbaccess/DbRecordset.h"

namespace accessfile {

class MdbRecordset {
 public:
  // `source` is a table name (plain or in brackets) or a Jet SELECT. False, with
  // LastError set, when it cannot be opened; the row set is then at EOF.
  bool Open(AccessDatabase& database, std::string_view source);
  // "EOF" is a macro of <cstdio>, so the spelling differs.
  bool Eof() const;
  // Case-insensitive; throws db::DbException for an unknown name or past EOF.
  const db::Value& Field(std::string_view name) const;
  const db::Value& Field(size_t index) const;
  size_t FieldCount() const;
  std::string FieldName(size_t index) const;
  std::vector<std::string> FieldNames() const;
  void MoveNext();
  void Close();
  long RecordCount() const;
  bool IsOpen() const { return rows_ != nullptr; }
  // The underlying row set (its columns give the field collection); nullptr when closed.
  const db::DbRecordset* Recordset() const { return rows_.get(); }
  const db::DbError& LastError() const { return error_; }

 private:
  std::unique_ptr<db::DbRecordset> rows_;
  db::DbError error_;
};

}  // namespace accessfile
