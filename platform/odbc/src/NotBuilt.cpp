#include "dbaccess/Backend.h"

namespace db {

// The ODBC backend is not built yet: opening it fails with a clear error.
std::unique_ptr<Backend> OpenOdbcBackend(const OpenRequest&, DbError& error) {
  error = DbError{err::kOpenFailed, "the ODBC backend is not built yet", "", 0};
  return nullptr;
}

}  // namespace db
