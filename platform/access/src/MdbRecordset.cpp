#include "access/MdbRecordset.h"

#include "access/JetSql.h"

namespace accessfile {

namespace {

// A lone table name, plain or in brackets, as opposed to a statement.
bool AsTableName(std::string_view source, std::string& name) {
  std::vector<JetToken> tokens;
  std::string error;
  if (!TokenizeJetSql(source, tokens, error)) return false;
  const JetToken* only = nullptr;
  for (auto& t : tokens) {
    if (t.kind == JetTokenKind::Space) continue;
    if (only) return false;
    only = &t;
  }
  if (!only || (only->kind != JetTokenKind::Word && only->kind != JetTokenKind::Bracketed)) return false;
  name = only->text;
  return true;
}

}  // namespace

bool MdbRecordset::Open(AccessDatabase& database, std::string_view source) {
  Close();
  error_ = {};
  std::string table;
  std::string sql(source);
  if (AsTableName(source, table)) {
    if (!database.TableExists(table)) {
      error_ = {jeterr::kNoSuchTable, "'" + database.Path() + "' has no table '" + table + "'", "", 0};
      return false;
    }
    sql = "SELECT * FROM [" + table + "]";
  }
  rows_ = database.Query(sql, error_);
  return rows_ != nullptr;
}

bool MdbRecordset::Eof() const { return !rows_ || rows_->Eof(); }

const db::Value& MdbRecordset::Field(std::string_view name) const {
  if (!rows_) throw db::DbException({db::err::kNotOpen, "the row set is closed", "", 0});
  return rows_->Field(name);
}

const db::Value& MdbRecordset::Field(size_t index) const {
  if (!rows_) throw db::DbException({db::err::kNotOpen, "the row set is closed", "", 0});
  return rows_->Field(index);
}

size_t MdbRecordset::FieldCount() const { return rows_ ? rows_->FieldCount() : 0; }

std::string MdbRecordset::FieldName(size_t index) const {
  if (!rows_ || index >= rows_->FieldCount())
    throw db::DbException({db::err::kItemNotFound, "Item not found in this collection.", "", 0});
  return rows_->FieldName(index);
}

std::vector<std::string> MdbRecordset::FieldNames() const {
  return rows_ ? rows_->Columns() : std::vector<std::string>{};
}

void MdbRecordset::MoveNext() {
  if (rows_) rows_->MoveNext();
}

void MdbRecordset::Close() { rows_.reset(); }

long MdbRecordset::RecordCount() const { return rows_ ? rows_->RecordCount() : 0; }

}  // namespace accessfile
