#include "dbaccess/Backend.h"

namespace db {

// Each backend library defines its opener.
std::unique_ptr<Backend> OpenEmbeddedBackend(const OpenRequest& request, DbError& error);
std::unique_ptr<Backend> OpenOdbcBackend(const OpenRequest& request, DbError& error);
std::unique_ptr<Backend> OpenAccessBackend(const OpenRequest& request, DbError& error);

std::unique_ptr<Backend> OpenBackend(const OpenRequest& request, DbError& error) {
  switch (request.kind) {
    case BackendKind::Embedded: return OpenEmbeddedBackend(request, error);
    case BackendKind::Odbc: return OpenOdbcBackend(request, error);
    case BackendKind::Access: return OpenAccessBackend(request, error);
  }
  error = DbError{err::kOpenFailed, "unknown backend kind", "", 0};
  return nullptr;
}

}  // namespace db
