// BLOB streams: reading a BLOB segment by segment, bytes in memory as a stream, and writing a new BLOB.
#pragma once

#include <ibase.h>

#include <memory>
#include <string>

#include "handles.h"
#include "platform/db/query.h"

namespace db {

// Reads the BLOB `id` of the connection's transaction in segments of at most 65535 bytes.
std::unique_ptr<BlobReader> OpenBlobReader(Handles& handles, const ISC_QUAD& id);
// A stream over bytes already in memory.
std::unique_ptr<BlobReader> MemoryBlobReader(std::string bytes);

// A new BLOB of the connection's transaction with the bytes of `source`, written segment by segment; discarded
// when the source or the server fails.
ISC_QUAD WriteBlob(Handles& handles, BlobReader& source);

}  // namespace db
