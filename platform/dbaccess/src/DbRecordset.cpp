#include "dbaccess/DbRecordset.h"

#include <strings.h>

namespace db {

DbRecordset::DbRecordset(std::vector<std::string> columns, std::vector<std::vector<Value>> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

const Value& DbRecordset::Field(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i) {
    const std::string& c = columns_[i];
    if (c.size() == name.size() && strncasecmp(c.data(), name.data(), c.size()) == 0)
      return Field(i);
  }
  throw DbException(DbError{err::kItemNotFound,
                            "Item cannot be found in the collection: " + std::string(name), "", 0});
}

const Value& DbRecordset::Field(size_t index) const {
  if (Eof())
    throw DbException(DbError{3021, "Either BOF or EOF is True, or the current record has been deleted", "", 0});
  if (index >= columns_.size())
    throw DbException(DbError{err::kItemNotFound, "Item cannot be found in the collection", "", 0});
  return rows_[pos_][index];
}

void DbRecordset::MoveNext() {
  if (Eof())
    throw DbException(DbError{3021, "Either BOF or EOF is True, or the current record has been deleted", "", 0});
  ++pos_;
}

void DbRecordset::Close() { closed_ = true; }

}  // namespace db
