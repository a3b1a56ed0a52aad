// The error every data-access operation reports: a number, a description and,
// for ODBC backends, the SQLSTATE and the native error number.
#pragma once

#include <stdexcept>
#include <string>

namespace db {

struct DbError {
  long number = 0;          // suite-style error number (SQL Server message number on the engine)
  std::string description;  // human text; never holds a password or a connection string
  std::string sqlstate;     // five characters when the backend knows it
  long native = 0;          // the driver's native error number

  bool IsSet() const { return number != 0 || !description.empty(); }
  // "number (description)", the form the error reporter logs.
  std::string Text() const;
};

// Thrown by value conversions and by recordset field access on a missing name.
class DbException : public std::runtime_error {
 public:
  explicit DbException(DbError e) : std::runtime_error(e.Text()), error_(std::move(e)) {}
  const DbError& Error() const { return error_; }

 private:
  DbError error_;
};

// Error numbers of our own (the backends add the server's numbers).
namespace err {
inline constexpr long kTypeMismatch = 13;
inline constexpr long kInvalidUseOfNull = 94;
inline constexpr long kItemNotFound = 3265;     // field name not in the row set
// ADO's "Either BOF or EOF is True, or the current record has been deleted":
// the row writer's update found no row with its key.
inline constexpr long kNoCurrentRecord = 3021;
inline constexpr long kNotOpen = 3704;          // operation on a closed session
inline constexpr long kOpenFailed = 3709;
inline constexpr long kTimeout = -2147217871;   // ADO's "Query timeout expired"
}  // namespace err

}  // namespace db
