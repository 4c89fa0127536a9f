// Loading the client library and reading its status vectors.
#include "fbclient.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/text/sjis.h"

namespace db {

namespace {

// An empty value counts as unset, so the default name is used.
std::string LibraryName() {
  const char* name = std::getenv("ZEL_FBCLIENT_LIBRARY");
  return name && *name ? name : kClientLibraryName;
}

std::unique_ptr<FbClient> Resolve(const std::string& library) {
  // Never closed: the client's own threads and exit handlers live in it until the process ends.
  std::string reason;
  void* handle = OpenClientLibrary(library, reason);
  if (!handle) {
    throw ServerError(text::FromUtf8("Cannot load the Firebird client library " + library + ": " + reason), 0, 0);
  }
  auto client = std::make_unique<FbClient>();
#define ZEL_FBCLIENT_RESOLVE(name)                                                                      \
  client->name = reinterpret_cast<decltype(client->name)>(ClientFunction(handle, #name));               \
  if (!client->name) {                                                                                  \
    throw ServerError(text::FromUtf8("The Firebird client library " + library + " has no function " #name), \
                      0, 0);                                                                            \
  }
  // Looks up each entry point named in ZEL_FBCLIENT_FUNCTIONS in turn. The first missing one
  // raises, and the partly filled table is freed with client.
  ZEL_FBCLIENT_FUNCTIONS(ZEL_FBCLIENT_RESOLVE)
#undef ZEL_FBCLIENT_RESOLVE
  return client;
}

}  // namespace

const FbClient& FbClient::Load() {
  static std::mutex mutex;
  static std::unique_ptr<FbClient> loaded;
  // The mutex makes concurrent first calls load only once. loaded is set only when Resolve
  // returns, so after a failure it stays empty.
  std::lock_guard lock(mutex);
  if (!loaded) loaded = Resolve(LibraryName());
  return *loaded;
}

void Status::Check(const char* origin) {
  if (!Failed()) return;
  std::string message;
  const ISC_STATUS* cursor = vector_;
  char line[1024];
  // Each call writes one message, moves cursor past its part of the vector and returns the
  // message's length. 0 ends the loop.
  while (client_.fb_interpret(line, sizeof line, &cursor) > 0) {
    // Messages are joined with \r, as is the trailer below.
    if (!message.empty()) message += "\r";
    message += line;
  }
  int sqlCode = static_cast<int>(client_.isc_sqlcode(vector_));
  // vector_[1] holds the first error code when the call failed.
  long errorCode = static_cast<long>(vector_[1]);
  message += "\r(" + std::string(origin) + ", SQLCODE " + std::to_string(sqlCode) + ", error " +
             std::to_string(errorCode) + ")";
  // The texts carry names and values in the connection's character set, UTF8.
  throw ServerError(text::FromUtf8(message), sqlCode, errorCode);
}

}  // namespace db
