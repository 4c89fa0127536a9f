// The MD5 digest of RFC 1321: the running context, a buffer's digest and a file's, in the stored text form.
// ZelPublish and the benchmarks use it as the download does, without any window.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/crypto/signature.h"

// The running state of one digest.
struct MD5Context {
  std::uint32_t countLow;   // bytes fed so far, low half
  std::uint32_t countHigh;  // high half, carried into when the low half wraps
  std::uint32_t state[4];   // the chaining values A, B, C, D
  std::uint8_t buffer[64];  // fed bytes that do not yet fill a block
};

using MD5Digest = std::array<std::uint8_t, 16>;

void MD5Init(MD5Context& context);
void MD5Update(MD5Context& context, const void* bytes, std::uint32_t length);
MD5Digest MD5Final(MD5Context& context);
// The compression function: folds one 64-byte block into the state.
void MD5Transform(std::uint32_t (&state)[4], const std::uint8_t* block);

// The digest of a buffer as 32 lowercase hexadecimal digits.
std::string MD5OfBuffer(const void* bytes, int length);

// The digests of a file's bytes, read once: the MD5 as stored, its size, and the SHA-256 (lowercase hex) when
// asked for, for a signed release. Raises os::FileError when the file cannot be opened or read.
struct FileDigests {
  std::string md5;
  std::uint64_t size = 0;
  std::string sha256;  // empty when not asked for
};
FileDigests DigestsOfFile(const std::string& path, bool withSha256);

// The digests of bytes handed over piece by piece, taken on a thread of their own while the caller fills the
// next piece: a file's digests cost no read of it and little time beyond its writing. The thread has the lowest
// priority: it takes the processor only when the caller, and the work the caller waits on, leave it free.
class RunningDigests {
 public:
  using PieceWork = std::function<void(const char* bytes, std::size_t size)>;
  // `depth`: the pieces handed over that may wait for the thread at once; a piece must stay as it is until `depth`
  // more Adds have returned, or Finish has, or the object is gone. `eachPiece`, when given, is done on the
  // thread with each piece in turn before its digests are taken; what it raises, the next Add or Finish raises,
  // and the pieces after it are left.
  explicit RunningDigests(bool withSha256, std::size_t depth = 1, PieceWork eachPiece = {});
  ~RunningDigests();  // waits for the piece under way and leaves the others
  RunningDigests(const RunningDigests&) = delete;
  RunningDigests& operator=(const RunningDigests&) = delete;
  // Waits while `depth` pieces wait.
  void Add(const char* bytes, std::size_t size);
  // Every piece handed over is taken: Add would not wait.
  bool Idle() const;
  FileDigests Finish();

 private:
  struct Piece {
    const char* bytes;
    std::size_t size;
  };
  void TakePieces();
  void Take(const Piece& piece);
  void RaiseFailure();

  MD5Context md5_;
  std::unique_ptr<crypto::Sha256> sha256_;
  const std::size_t depth_;
  const PieceWork eachPiece_;
  std::uint64_t size_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Piece> waiting_;  // the first is under way
  std::exception_ptr failure_;
  bool closing_ = false;
  std::thread thread_;  // last: it starts on the members above
};
