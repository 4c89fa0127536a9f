// BLOB streams on the client API.
#include "blob.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace db {

namespace {

// The largest length one segment call moves, since the API passes it as an unsigned short; it also
// sets the size of WriteBlob's buffer.
constexpr unsigned short kSegmentSize = 65535;

// Each Read returns bytes from at most one segment, or part of one, and returns 0 only at the
// BLOB's end or when asked for 0 bytes.
class SegmentReader : public BlobReader {
 public:
  SegmentReader(Handles& handles, const ISC_QUAD& id)
      : client_(*handles.client), blob_(BlobHandle::Open(handles, id)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    while (!end_ && size > 0) {
      unsigned short actual = 0;
      Status status(client_);
      // Clamped to what one call can take: a 100000-byte buffer asks for 65535 bytes.
      auto wanted = static_cast<unsigned short>(std::min<std::size_t>(size, kSegmentSize));
      client_.isc_get_segment(status.Vector(), blob_.get(), &actual, wanted, buffer);
      // isc_segstr_eof marks the end, and isc_segment only says the segment did not fit, with its
      // rest coming on the next call, so neither one raises.
      if (status.Code() == isc_segstr_eof) {
        end_ = true;
      } else if (status.Code() != isc_segment) {
        status.Check("isc_get_segment");
      }
      // A call that brings no bytes before the end makes the loop ask again, so 0 never means an
      // empty segment.
      if (actual > 0) return actual;
    }
    return 0;
  }

 private:
  const FbClient& client_;
  BlobHandle blob_;
  bool end_ = false;
};

class StringReader : public BlobReader {
 public:
  explicit StringReader(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    // at_ never passes the size, so the difference never wraps. At the end n is 0, which ends
    // WriteBlob's loop.
    std::size_t n = std::min(size, bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

ISC_QUAD WriteBlob(Handles& handles, BlobReader& source) {
  const FbClient& client = *handles.client;
  ISC_QUAD id{};
  // Create sets id. If a Read or a put raises, blob is never closed, so its destructor cancels it
  // and the partial BLOB is discarded.
  BlobHandle blob = BlobHandle::Create(handles, id);
  std::vector<char> segment(kSegmentSize);
  // Since the buffer holds kSegmentSize bytes, each length fits the unsigned short cast below.
  while (std::size_t length = source.Read(segment.data(), segment.size())) {
    Status status(client);
    client.isc_put_segment(status.Vector(), blob.get(), static_cast<unsigned short>(length), segment.data());
    status.Check("isc_put_segment");
  }
  blob.Close();
  return id;
}

std::unique_ptr<BlobReader> OpenBlobReader(Handles& handles, const ISC_QUAD& id) {
  return std::make_unique<SegmentReader>(handles, id);
}

std::unique_ptr<BlobReader> MemoryBlobReader(std::string bytes) {
  return std::make_unique<StringReader>(std::move(bytes));
}

}  // namespace db
