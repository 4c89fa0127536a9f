// The Firebird client library as a table of its entry points, loaded once at run time, and the status
// vector that turns a failed call into a ServerError.
#pragma once

#include <ibase.h>

#include <string>

#include "platform/db/connection.h"

namespace db {

// Every isc_* function the database layer calls, listed once.
#define ZEL_FBCLIENT_FUNCTIONS(X) \
  X(isc_attach_database)          \
  X(isc_detach_database)          \
  X(isc_database_info)            \
  X(isc_start_transaction)        \
  X(isc_commit_retaining)         \
  X(isc_rollback_transaction)     \
  X(isc_dsql_allocate_statement)  \
  X(isc_dsql_prepare)             \
  X(isc_dsql_describe)            \
  X(isc_dsql_describe_bind)       \
  X(isc_dsql_execute)             \
  X(isc_dsql_execute2)            \
  X(isc_dsql_fetch)               \
  X(isc_dsql_free_statement)      \
  X(isc_dsql_sql_info)            \
  X(isc_open_blob2)               \
  X(isc_create_blob2)             \
  X(isc_get_segment)              \
  X(isc_put_segment)              \
  X(isc_close_blob)               \
  X(isc_cancel_blob)              \
  X(isc_compile_request)          \
  X(isc_start_request)            \
  X(isc_send)                     \
  X(isc_release_request)          \
  X(isc_sqlcode)                  \
  X(isc_vax_integer)              \
  X(fb_interpret)

struct FbClient {
#define ZEL_FBCLIENT_POINTER(name) decltype(&::name) name;
  ZEL_FBCLIENT_FUNCTIONS(ZEL_FBCLIENT_POINTER)
#undef ZEL_FBCLIENT_POINTER

  // The process's client library, loaded on the first successful call and never unloaded. Its name is
  // kClientLibraryName, or the value of the environment variable ZEL_FBCLIENT_LIBRARY when that is set.
  // Raises ServerError naming the library (and the missing function) when it cannot be used; a failure
  // is not remembered, so a later call tries again.
  static const FbClient& Load();
};

// The platform's part of loading, one source each. The client library's name as the system finds it: on Windows
// the program's own folder comes first, where an embedded workstation has its client.
extern const char kClientLibraryName[];
// Opens the library, or returns null with the system's reason (UTF-8) in `reason`.
void* OpenClientLibrary(const std::string& name, std::string& reason);
// The function of that name in the opened library, or null.
void* ClientFunction(void* library, const char* name);

// A status vector for one call.
class Status {
 public:
  explicit Status(const FbClient& client) : client_(client) {}
  ISC_STATUS* Vector() { return vector_; }
  bool Failed() const { return vector_[0] == 1 && vector_[1] != 0; }
  ISC_STATUS Code() const { return vector_[1]; }
  // Raises ServerError with the texts of the vector, its SQLCODE and engine code, and `origin` (the call
  // that failed) when the call failed.
  void Check(const char* origin);

 private:
  const FbClient& client_;
  ISC_STATUS_ARRAY vector_{};
};

}  // namespace db
