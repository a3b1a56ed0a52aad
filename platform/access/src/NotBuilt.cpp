#include "dbaccess/Backend.h"

namespace db {

// The Access-file backend is not built yet: opening it fails with a clear error.
std::unique_ptr<Backend> OpenAccessBackend(const OpenRequest&, DbError& error) {
  error = DbError{err::kOpenFailed, "the Access-file backend is not built yet", "", 0};
  return nullptr;
}

}  // namespace db
