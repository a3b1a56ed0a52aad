#include "dbaccess/Backend.h"

namespace db {

// The embedded T-SQL engine backend is not built yet: opening it fails with a clear error.
std::unique_ptr<Backend> OpenEmbeddedBackend(const OpenRequest&, DbError& error) {
  error = DbError{err::kOpenFailed, "the embedded T-SQL engine backend is not built yet", "", 0};
  return nullptr;
}

}  // namespace db
