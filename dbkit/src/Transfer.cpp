#include "dbkit/Transfer.h"

#include <cmath>
#include <strings.h>

#include "access/MdbRecordset.h"
#include "dbkit/Helpers.h"
#include "system/ErrorPattern.h"

namespace dbkit {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Opens the source or raises its error, so the caller's handler reports it.
void OpenSource(accessfile::MdbRecordset& rs, accessfile::AccessDatabase& mdb, std::string_view source) {
  if (!rs.Open(mdb, source)) {
    const db::DbError& e = rs.LastError();
    sys::Raise(e.number ? e.number : db::err::kOpenFailed, e.description);
  }
}

int64_t RequireKey(const accessfile::MdbRecordset& rs, std::string_view table, std::string_view key) {
  const db::Value& v = rs.Field(key);
  auto k = IntegralKey(v);
  if (!k)
    sys::Raise(kBadKeyValue, "key " + std::string(key) + " of a row of " + std::string(table) +
                                 " is not an integer: \"" + v.ToText("NULL").substr(0, 40) + "\"");
  return *k;
}

// Every column of the current source row except the key goes to the writer.
void AddFields(db::DbRowWriter& writer, const accessfile::MdbRecordset& rs, std::string_view key) {
  for (size_t i = 0; i < rs.FieldCount(); ++i) {
    std::string name = rs.FieldName(i);
    if (SameName(name, key)) continue;
    writer.AddField(name, false, rs.Field(i));
  }
}

// The rows of one alignment are written inside one transaction: a commit per
// statement costs far more than the statement itself. A row that fails
// undoes only its own statement, and the rows written before it are still
// committed, so a failed alignment keeps what it wrote (as when every statement
// committed on its own); only a crash of the program loses the alignment
// in progress, which the next run makes again. The commit is conditional: a
// server that rolled the transaction back on a severe error leaves none
// to commit.
class CopyTransaction {
 public:
  CopyTransaction(sys::Procedure& proc, db::DbSession& session) : session_(session) {
    proc.Do([&] { open_ = session_.Execute("BEGIN TRANSACTION"); });
  }
  // Commits under the caller's error pattern.
  void Commit(sys::Procedure& proc) {
    if (!open_) return;
    open_ = false;
    proc.Do([&] { session_.Execute(kCommit); });
  }
  // Left by an error passed up: commit what was written, reporting nothing
  // more (the error on its way up is the one that matters).
  ~CopyTransaction() {
    if (!open_) return;
    bool saved = session_.SuppressErrors();
    session_.SetSuppressErrors(true);
    session_.Execute(kCommit);
    session_.SetSuppressErrors(saved);
  }
  CopyTransaction(const CopyTransaction&) = delete;
  CopyTransaction& operator=(const CopyTransaction&) = delete;

 private:
  static constexpr const char* kCommit = "IF @@TRANCOUNT > 0 COMMIT TRANSACTION";
  db::DbSession& session_;
  bool open_ = false;
};

}  // namespace

std::optional<int64_t> IntegralKey(const db::Value& value) {
  try {
    switch (value.Type()) {
      case db::ValueType::Integer: return value.AsLong();
      case db::ValueType::Float:
      case db::ValueType::Decimal: {
        double d = value.AsDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<int64_t>(d);
      }
      default: return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

bool TrasferisciTabellaDaMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                             std::string_view keyColumn, bool clearFirst, bool resetCounter) {
  sys::Procedure proc("MainModule->TrasferisciTabellaDaMDB");
  if (!proc.Do([&] {
        RequireIdentifier(table, "table");
        RequireIdentifier(keyColumn, "key column");
      }))
    return false;
  // 1.
  if (clearFirst && !AzzeraTabella(target, table, resetCounter)) return false;
  // 2.
  accessfile::MdbRecordset rs;
  bool answer = proc.Do([&] { OpenSource(rs, mdb, table); });
  // 3.
  while (answer && !rs.Eof()) {
    bool written = false;
    proc.Do([&] {
      auto writer = target.NewRowWriter();
      writer->Reset();
      writer->Table(std::string(table));
      writer->KeyColumn(std::string(keyColumn), 0);
      AddFields(*writer, rs, keyColumn);
      int64_t newId = 0;
      writer->Execute(0, newId, written);
    });
    if (!written) {
      answer = false;
      break;
    }
    rs.MoveNext();
  }
  // 4.
  rs.Close();
  return answer;
}

bool AggiornaTabellaDaMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                          std::string_view keyColumn, bool insertMode, bool keepKeys) {
  sys::Procedure proc("MainModule->AggiornaTabellaDaMDB");
  if (!proc.Do([&] {
        RequireIdentifier(table, "table");
        RequireIdentifier(keyColumn, "key column");
      }))
    return false;
  const std::string t(table), key(keyColumn);
  // 1.
  accessfile::MdbRecordset rs;
  bool answer = proc.Do([&] { OpenSource(rs, mdb, keepKeys ? "Select * " + std::string(" From ") + t + " Order by " + key : t); });
  // 2.-4.
  while (answer && !rs.Eof()) {
    bool written = false;
    int64_t fileKey = 0, newId = 0;
    proc.Do([&] {
      fileKey = RequireKey(rs, t, key);
      auto writer = target.NewRowWriter();
      writer->Reset();
      writer->Table(t);
      // An insert draws a new ID (key 0): the row writer here would store a
      // non-zero key as given, where the suite's component drew a new one.
      writer->KeyColumn(key, insertMode ? 0 : fileKey);
      AddFields(*writer, rs, key);
      writer->Execute(insertMode ? 0 : 1, newId, written);
    });
    if (!written) {
      answer = false;
      break;
    }
    if (insertMode && keepKeys) {
      std::string k = std::to_string(fileKey);
      proc.Do([&] {
        target.Execute("UPDATE " + t + " SET " + key + " = " + k + " WHERE " + key + " = " + std::to_string(newId));
      });
      // The counter follows the copied keys upwards only, and never stays
      // below a key of the table: NewID would hand that key out again.
      proc.Do([&] { CounterAtLeast(target, t, key, fileKey); });
    }
    rs.MoveNext();
  }
  rs.Close();
  return answer;
}

bool AllineaTabellaComeTabellaInMDB(accessfile::AccessDatabase& mdb, db::DbSession& target, std::string_view table,
                                    std::string_view keyColumn) {
  sys::Procedure proc("MainModule->AllineaTabellaComeTabellaInMDB");
  if (!proc.Do([&] {
        RequireIdentifier(table, "table");
        RequireIdentifier(keyColumn, "key column");
      }))
    return false;
  const std::string t(table), key(keyColumn);

  // 1. A leftover of an earlier failed run; its absence is no error.
  {
    bool saved = target.SuppressErrors();
    target.SetSuppressErrors(true);
    proc.Do([&] { target.Connection().Execute("DROP TABLE #PerTelvaroDB"); });
    target.SetSuppressErrors(saved);
  }
  // 2. The file's highest key (0 when it has none or cannot say).
  int64_t m = 0;
  {
    accessfile::MdbRecordset mx;
    if (mx.Open(mdb, "SELECT Max(" + key + ") AS nMassimo FROM " + t) && !mx.Eof()) {
      auto k = IntegralKey(mx.Field("nMassimo"));
      if (k) m = *k;
    }
    mx.Close();
  }
  // 3. The current counter (0 when the table has no row or a NULL counter).
  int64_t c = 0;
  proc.Do([&] {
    auto rs = target.OpenRecordset("SELECT Contatore FROM Contatori WHERE Tabella='" + t + "'", 3, 1, 2);
    if (rs && !rs->Eof()) {
      const db::Value& v = rs->Field("Contatore");
      if (!v.IsNull()) c = v.AsLong();
    }
  });
  // 4. New IDs drawn from here on lie above every key of the file.
  proc.Do([&] {
    target.Execute("UPDATE Contatori SET Contatore=" + std::to_string(std::max(m, c)) + " WHERE Tabella='" + t + "'");
  });
  // 5.
  accessfile::MdbRecordset rs;
  bool opened = proc.Do([&] { OpenSource(rs, mdb, "SELECT * FROM " + t + " ORDER BY " + key); });
  // 6.
  bool created = false;
  proc.Do([&] { created = target.Execute("CREATE TABLE #PerTelvaroDB (my_ID int)"); });
  bool answer = false;
  CopyTransaction transaction(proc, target);
  if (created) {
    // 7.
    answer = opened;
    while (answer && !rs.Eof()) {
      bool ok = false;
      proc.Do([&] {
        const int64_t kv = RequireKey(rs, t, key);
        const std::string k = std::to_string(kv);
        target.Execute("INSERT INTO #PerTelvaroDB (my_ID) VALUES (" + k + ")");
        bool missing = false;
        {
          auto count =
              target.OpenRecordset("SELECT Count(*) nConta FROM [" + t + "] WHERE [" + key + "]=" + k, 3, 1, 2);
          if (count && !count->Eof()) missing = count->Field("nConta").AsLong() == 0;
        }
        auto writer = target.NewRowWriter();
        writer->Reset();
        writer->Table(t);
        writer->KeyColumn(key, kv);
        AddFields(*writer, rs, key);
        int64_t newId = 0;
        if (missing) {
          bool inserted = false;
          writer->Execute(0, newId, inserted);
          if (inserted)
            ok = target.Execute("UPDATE " + t + " SET " + key + " = " + k + " WHERE " + key + " = " +
                                std::to_string(newId));
        } else {
          writer->Execute(1, newId, ok);
        }
      });
      answer = ok;
      if (!answer) break;
      rs.MoveNext();
    }
  }
  // 8.
  rs.Close();
  // 9. Rows the file no longer has go, but only after a complete copy.
  if (answer)
    proc.Do([&] { target.Execute("DELETE " + t + " WHERE NOT " + key + " IN (SELECT my_ID FROM #PerTelvaroDB)"); });
  transaction.Commit(proc);
  // 10.
  proc.Do([&] { target.Execute("DROP TABLE #PerTelvaroDB"); });
  return answer;
}

}  // namespace dbkit
