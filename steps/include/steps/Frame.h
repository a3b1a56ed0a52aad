// The frame every step procedure shares: its handler ("MainModule->" and the
// step's name), the entry and exit lines, and the few idioms the bodies are
// written in (a batch of CR LF joined lines, a row written through the row
// writer, a loop over a query's rows).
//
//   Step step(ctx, "AggiornaDB_RV_60");            // logs "... - ingresso"
//   step.Execute(Batch({"IF EXISTS( ...", " BEGIN ", ..., " END"}));
//   return step.Done();                             // logs "... - uscita"
//
// A step answers false only where its body checks a result and gives up;
// everything else goes through the common error pattern and the body goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbaccess/DbSession.h"
#include "dbaccess/Value.h"
#include "dbkit/Helpers.h"
#include "steps/StepContext.h"
#include "system/ErrorPattern.h"

namespace steps {

inline constexpr std::string_view kProduct = "TelvaroDB";
inline constexpr std::string_view kIngresso = " - ingresso";
inline constexpr std::string_view kEntrata = " - entrata";
inline constexpr std::string_view kUscita = " - uscita";
inline constexpr std::string_view kNoLine = "";

// One information line with the product name as source.
void Log(std::string_view message);

// The lines joined by CR LF, without a trailing CR LF.
std::string Batch(std::initializer_list<std::string_view> lines);

// The guarded batch: `statements` run only when no row of `table` meets
// `condition`. With `newId` the batch first draws a key for `table` into @id.
std::string GuardedBatch(std::string_view table, std::string_view condition,
                         std::initializer_list<std::string_view> statements, bool newId = false);

class Step {
 public:
  // Logs the name followed by `entry` (nothing when `entry` is empty).
  Step(StepContext& ctx, std::string_view name, std::string_view entry = kIngresso);

  const std::string& Name() const { return name_; }
  StepContext& Context() { return ctx_; }
  sys::Procedure& Proc() { return proc_; }

  // One statement under the step's handler: true when it ran without error.
  template <class Statement>
  bool Do(Statement&& statement) {
    return proc_.Do(std::forward<Statement>(statement));
  }

  // The shared session; raises "Object variable or With block variable not
  // set" (91) when the run has none.
  db::DbSession& Session();

  // Execute's answer; false also when the statement raised an error that the
  // logger let pass.
  bool Execute(std::string_view sql);

  // A progress line: the name, " - " and `text`.
  void Progress(std::string_view text);

  // The step's end: logs the name followed by `exit` (unless empty) and
  // answers true.
  bool Done(std::string_view exit = kUscita);

 private:
  StepContext& ctx_;
  std::string name_;
  sys::Procedure proc_;
};

// A text as a T-SQL literal, between apostrophes and escaped.
std::string Quoted(std::string_view text);

// Column values for WriteRow.
inline db::Value Int(int64_t v) { return db::Value::Integer(v); }
inline db::Value Txt(std::string_view v) { return db::Value::Text(std::string(v)); }

// The shared session's row writer; null when it could not be had (the
// failure is reported under the step's handler).
std::unique_ptr<db::DbRowWriter> NewWriter(Step& step);

// The ID of the row of `table` whose `column` holds `value` (a plain text:
// the row test quotes it, and also finds the doubled form an earlier release
// stored); 0 when there is none. No value when the lookup could not be made:
// the failure is reported and counted, the caller writes nothing on its
// strength, and the step does not count as done (DefaultRegistry).
std::optional<int64_t> Trova(Step& step, std::string_view table, std::string_view column, const dbkit::Valore& value,
                             std::string_view idColumn, bool numeric = false);

// One column of a row written through the row writer.
struct Column {
  std::string name;
  db::Value value;
};

// The row writer's upsert: the row keyed by `id` (the ID a lookup found, 0
// when none) is rewritten (mode 1) when `id` is not 0, else inserted under a
// new ID (mode 0). Answers the row's ID (the new one for an insert), 0 when
// the write failed.
int64_t WriteRow(Step& step, db::DbRowWriter& writer, std::string_view table, std::string_view keyColumn, int64_t id,
                 const std::vector<Column>& columns);

// The read loop: `each` is called once per row of `sql`, in order. Answers
// false when the query could not be opened.
bool ForEachRow(Step& step, std::string_view sql, const std::function<void(const db::DbRecordset&)>& each);

// The same on two and on three column-value pairs (EsisteRecord2/3).
std::optional<int64_t> Trova2(Step& step, std::string_view table, std::string_view column1, const dbkit::Valore& value1,
                              std::string_view column2, const dbkit::Valore& value2, std::string_view idColumn,
                              bool numeric = false);
std::optional<int64_t> Trova3(Step& step, std::string_view table, std::string_view column1, const dbkit::Valore& value1,
                              std::string_view column2, const dbkit::Valore& value2, std::string_view column3,
                              const dbkit::Valore& value3, std::string_view idColumn, bool numeric = false);

// An existence test by query: whether `sql` gives back a row. No value when
// it could not be opened: a lookup that could not be made, counted like a
// row test's, so the caller writes nothing on its strength.
std::optional<bool> HaRighe(Step& step, std::string_view sql);
// The same reading the first row's `column` as an ID (0 when there is no
// row or the column is NULL).
std::optional<int64_t> PrimoID(Step& step, std::string_view sql, std::string_view column);

// The shared session answers false without a report while the step runs;
// the caller's setting comes back when the step ends, so that later rungs
// still have their failures reported.
class QuietSession {
 public:
  explicit QuietSession(Step& step) {
    step.Do([&] {
      session_ = &step.Session();
      kept_ = session_->SuppressErrors();
      session_->SetSuppressErrors(true);
    });
  }
  ~QuietSession() {
    if (session_) session_->SetSuppressErrors(kept_);
  }
  QuietSession(const QuietSession&) = delete;
  QuietSession& operator=(const QuietSession&) = delete;

 private:
  db::DbSession* session_ = nullptr;
  bool kept_ = false;
};

}  // namespace steps
