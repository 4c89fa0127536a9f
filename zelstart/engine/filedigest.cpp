// MD5 of RFC 1321 over byte buffers and files; the block transform is written out step by step.
#include "zelstart/engine/filedigest.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/os/os.h"

namespace {

// Each read of DigestsOfFile takes up to 1 MiB, and two such buffers are held at once.
constexpr std::size_t kFileBlockSize = 1 << 20;

// Every shift passed here lies between 4 and 23, so neither shift reaches 32.
inline std::uint32_t RotateLeft(std::uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four rounds' steps: a = b + ((a + f(b, c, d) + x + t) <<< s).
inline void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
  // d ^ (b & (c ^ d)) takes each bit from c where b has a 1 and from d where it has a 0.
  a = b + RotateLeft(a + (d ^ (b & (c ^ d))) + x + t, s);
}
// (b & d) and (c & ~d) have no bit in common, so they can be added apart, which shortens the dependency chain.
inline void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
  a = b + RotateLeft(a + (c & ~d) + x + t + (b & d), s);
}
inline void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
  // The parity of the three words.
  a = b + RotateLeft(a + (b ^ c ^ d) + x + t, s);
}
inline void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x, int s,
               std::uint32_t t) {
  // The fourth round's function, c ^ (b | ~d).
  a = b + RotateLeft(a + (c ^ (b | ~d)) + x + t, s);
}

// Least significant byte first, whatever the processor's byte order.
inline std::uint32_t LittleEndianWord(const std::uint8_t* p) {
  // Bytes 01 02 03 04 give the word 0x04030201.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The inverse of LittleEndianWord, used for the bit count and for the digest.
inline void StoreLittleEndian(std::uint32_t value, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// High nibble first: the byte 0xA5 becomes "a5", so 16 bytes give exactly the 32 digits reserved.
std::string DigestText(const MD5Digest& digest) {
  static const char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : digest) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

}  // namespace

// The initial chaining values that RFC 1321 gives; the counts start at zero bytes.
void MD5Init(MD5Context& context) {
  context.countLow = 0;
  context.countHigh = 0;
  context.state[0] = 0x67452301;
  context.state[1] = 0xefcdab89;
  context.state[2] = 0x98badcfe;
  context.state[3] = 0x10325476;
}

// Fills a partly used buffer first, then transforms whole blocks straight from the input, and
// keeps the tail. For example, 60 bytes buffered plus 10 new: 4 complete the block, it is
// transformed, and 6 remain buffered.
void MD5Update(MD5Context& context, const void* bytes, std::uint32_t length) {
  if (length == 0) return;
  const auto* input = static_cast<const std::uint8_t*>(bytes);
  // Bytes already waiting in the buffer, taken from the count before it grows.
  std::uint32_t used = context.countLow % 64;
  context.countLow += length;
  // The low count wrapped past 2^32 bytes, so the carry goes to the high half.
  if (context.countLow < length) ++context.countHigh;

  if (used != 0) {
    std::uint32_t missing = 64 - used;
    if (length < missing) {
      std::memcpy(context.buffer + used, input, length);
      return;
    }
    std::memcpy(context.buffer + used, input, missing);
    MD5Transform(context.state, context.buffer);
    input += missing;
    length -= missing;
  }
  for (; length >= 64; input += 64, length -= 64) MD5Transform(context.state, input);
  if (length != 0) std::memcpy(context.buffer, input, length);
}

// Pads with 0x80 and zeros up to 56 mod 64, then appends the bit count. For example, 60 bytes fed
// give 60 bytes of padding, and with the 8-byte length that makes 128. The context is spent
// afterwards.
MD5Digest MD5Final(MD5Context& context) {
  static const std::uint8_t kPadding[64] = {0x80};
  std::uint8_t bitLength[8];
  // The length is taken before padding, because the padding's MD5Update calls raise the counts.
  // The bit count is the byte count shifted left by 3 across both halves.
  StoreLittleEndian(context.countLow << 3, bitLength);
  StoreLittleEndian(context.countHigh << 3 | context.countLow >> 29, bitLength + 4);
  std::uint32_t used = context.countLow % 64;
  // Never more than 64 bytes, the size of kPadding: the most is 64, when exactly 56 bytes are
  // used.
  MD5Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Update(context, bitLength, 8);
  MD5Digest digest;
  // Word A goes first, each word least significant byte first.
  for (int i = 0; i < 4; ++i) StoreLittleEndian(context.state[i], digest.data() + 4 * i);
  return digest;
}

// Reads the block as sixteen little-endian words. Each step rotates the roles of a, b, c and d, so
// each variable is updated every fourth step.
void MD5Transform(std::uint32_t (&state)[4], const std::uint8_t* block) {
  const std::uint32_t x0 = LittleEndianWord(block), x1 = LittleEndianWord(block + 4),
                      x2 = LittleEndianWord(block + 8), x3 = LittleEndianWord(block + 12),
                      x4 = LittleEndianWord(block + 16), x5 = LittleEndianWord(block + 20),
                      x6 = LittleEndianWord(block + 24), x7 = LittleEndianWord(block + 28),
                      x8 = LittleEndianWord(block + 32), x9 = LittleEndianWord(block + 36),
                      x10 = LittleEndianWord(block + 40), x11 = LittleEndianWord(block + 44),
                      x12 = LittleEndianWord(block + 48), x13 = LittleEndianWord(block + 52),
                      x14 = LittleEndianWord(block + 56), x15 = LittleEndianWord(block + 60);
  // Working copies; the state keeps the values from before the block until the feed-forward.
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  FF(a, b, c, d, x0, 7, 0xd76aa478);
  FF(d, a, b, c, x1, 12, 0xe8c7b756);
  FF(c, d, a, b, x2, 17, 0x242070db);
  FF(b, c, d, a, x3, 22, 0xc1bdceee);
  FF(a, b, c, d, x4, 7, 0xf57c0faf);
  FF(d, a, b, c, x5, 12, 0x4787c62a);
  FF(c, d, a, b, x6, 17, 0xa8304613);
  FF(b, c, d, a, x7, 22, 0xfd469501);
  FF(a, b, c, d, x8, 7, 0x698098d8);
  FF(d, a, b, c, x9, 12, 0x8b44f7af);
  FF(c, d, a, b, x10, 17, 0xffff5bb1);
  FF(b, c, d, a, x11, 22, 0x895cd7be);
  FF(a, b, c, d, x12, 7, 0x6b901122);
  FF(d, a, b, c, x13, 12, 0xfd987193);
  FF(c, d, a, b, x14, 17, 0xa679438e);
  FF(b, c, d, a, x15, 22, 0x49b40821);

  // The second round takes the words from index 1 in steps of 5, mod 16.
  GG(a, b, c, d, x1, 5, 0xf61e2562);
  GG(d, a, b, c, x6, 9, 0xc040b340);
  GG(c, d, a, b, x11, 14, 0x265e5a51);
  GG(b, c, d, a, x0, 20, 0xe9b6c7aa);
  GG(a, b, c, d, x5, 5, 0xd62f105d);
  GG(d, a, b, c, x10, 9, 0x02441453);
  GG(c, d, a, b, x15, 14, 0xd8a1e681);
  GG(b, c, d, a, x4, 20, 0xe7d3fbc8);
  GG(a, b, c, d, x9, 5, 0x21e1cde6);
  GG(d, a, b, c, x14, 9, 0xc33707d6);
  GG(c, d, a, b, x3, 14, 0xf4d50d87);
  GG(b, c, d, a, x8, 20, 0x455a14ed);
  GG(a, b, c, d, x13, 5, 0xa9e3e905);
  GG(d, a, b, c, x2, 9, 0xfcefa3f8);
  GG(c, d, a, b, x7, 14, 0x676f02d9);
  GG(b, c, d, a, x12, 20, 0x8d2a4c8a);

  // The third round takes the words from index 5 in steps of 3.
  HH(a, b, c, d, x5, 4, 0xfffa3942);
  HH(d, a, b, c, x8, 11, 0x8771f681);
  HH(c, d, a, b, x11, 16, 0x6d9d6122);
  HH(b, c, d, a, x14, 23, 0xfde5380c);
  HH(a, b, c, d, x1, 4, 0xa4beea44);
  HH(d, a, b, c, x4, 11, 0x4bdecfa9);
  HH(c, d, a, b, x7, 16, 0xf6bb4b60);
  HH(b, c, d, a, x10, 23, 0xbebfbc70);
  HH(a, b, c, d, x13, 4, 0x289b7ec6);
  HH(d, a, b, c, x0, 11, 0xeaa127fa);
  HH(c, d, a, b, x3, 16, 0xd4ef3085);
  HH(b, c, d, a, x6, 23, 0x04881d05);
  HH(a, b, c, d, x9, 4, 0xd9d4d039);
  HH(d, a, b, c, x12, 11, 0xe6db99e5);
  HH(c, d, a, b, x15, 16, 0x1fa27cf8);
  HH(b, c, d, a, x2, 23, 0xc4ac5665);

  // The fourth round takes the words from index 0 in steps of 7.
  II(a, b, c, d, x0, 6, 0xf4292244);
  II(d, a, b, c, x7, 10, 0x432aff97);
  II(c, d, a, b, x14, 15, 0xab9423a7);
  II(b, c, d, a, x5, 21, 0xfc93a039);
  II(a, b, c, d, x12, 6, 0x655b59c3);
  II(d, a, b, c, x3, 10, 0x8f0ccc92);
  II(c, d, a, b, x10, 15, 0xffeff47d);
  II(b, c, d, a, x1, 21, 0x85845dd1);
  II(a, b, c, d, x8, 6, 0x6fa87e4f);
  II(d, a, b, c, x15, 10, 0xfe2ce6e0);
  II(c, d, a, b, x6, 15, 0xa3014314);
  II(b, c, d, a, x13, 21, 0x4e0811a1);
  II(a, b, c, d, x4, 6, 0xf7537e82);
  II(d, a, b, c, x11, 10, 0xbd3af235);
  II(c, d, a, b, x2, 15, 0x2ad7d2bb);
  II(b, c, d, a, x9, 21, 0xeb86d391);

  // Adding the result into the previous state chains each block to the ones before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// A length of zero or less digests no bytes at all.
std::string MD5OfBuffer(const void* bytes, int length) {
  MD5Context context;
  MD5Init(context);
  MD5Update(context, bytes, length > 0 ? static_cast<std::uint32_t>(length) : 0);
  return DigestText(MD5Final(context));
}

// An empty file ends the loop at once, and its digests are those of no bytes, with size 0.
FileDigests DigestsOfFile(const std::string& path, bool withSha256) {
  os::InputFile file(path);
  // Each block is digested while the next one is read into the other buffer. The blocks outlive the digests,
  // which may still read one when an error leaves.
  std::vector<char> blocks[2] = {std::vector<char>(kFileBlockSize), std::vector<char>(kFileBlockSize)};
  RunningDigests digests(withSha256);
  // Alternates the two buffers. With the default depth of 1, Add returns only after the piece
  // before it is fully digested, so the buffer about to be reused is free.
  for (int next = 0;; next ^= 1) {
    std::vector<char>& block = blocks[next];
    const std::size_t read = file.Read(block.data(), block.size());
    if (read == 0) break;
    digests.Add(block.data(), read);
  }
  return digests.Finish();
}

RunningDigests::RunningDigests(bool withSha256, std::size_t depth, PieceWork eachPiece)
    : depth_(depth), eachPiece_(std::move(eachPiece)) {
  MD5Init(md5_);
  if (withSha256) sha256_ = std::make_unique<crypto::Sha256>();
  // The thread may begin at once, so every member it uses is already set up.
  thread_ = std::thread([this] { TakePieces(); });
}

RunningDigests::~RunningDigests() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so that the thread's wait sees it. Pieces still queued are left untaken.
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void RunningDigests::TakePieces() {
  os::LowerCurrentThreadPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes on closing or on a queued piece.
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (closing_) return;
    // The piece stays at the front of the queue while it is taken, so Add still counts it against
    // the depth and Idle stays false until it is done.
    const Piece piece = waiting_.front();
    // The lock is released during the work so that Add can queue the next piece meanwhile.
    lock.unlock();
    std::exception_ptr failure;
    try {
      Take(piece);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // A failure drops the queued pieces. Finish then sees an empty queue and Add sees failure_, so
    // both wake and raise it.
    if (failure) {
      failure_ = failure;
      waiting_.clear();
    } else {
      waiting_.pop_front();
    }
    // Wakes both an Add waiting for room and a Finish waiting for the queue to drain.
    changed_.notify_all();
  }
}

void RunningDigests::Take(const Piece& piece) {
  if (eachPiece_) eachPiece_(piece.bytes, piece.size);
  for (std::size_t done = 0; done < piece.size;) {
    // Keeps each length within MD5Update's 32-bit parameter, and as a multiple of 64 it leaves the
    // buffered byte count unchanged.
    const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(piece.size - done, UINT32_MAX & ~63u));
    MD5Update(md5_, piece.bytes + done, part);
    done += part;
  }
  if (sha256_) sha256_->Update(piece.bytes, piece.size);
}

void RunningDigests::RaiseFailure() {
  if (failure_) std::rethrow_exception(failure_);
}

void RunningDigests::Add(const char* bytes, std::size_t size) {
  {
    std::unique_lock lock(mutex_);
    // Counts the piece under way, so with depth 2, one piece may be taken while another waits.
    changed_.wait(lock, [this] { return waiting_.size() < depth_ || failure_; });
    RaiseFailure();
    waiting_.push_back({bytes, size});
  }
  // Only the caller's thread touches size_, so it needs no lock.
  size_ += size;
  changed_.notify_all();
}

bool RunningDigests::Idle() const {
  const std::lock_guard lock(mutex_);
  return waiting_.empty();
}

FileDigests RunningDigests::Finish() {
  {
    std::unique_lock lock(mutex_);
    // Once the queue is empty, the thread is waiting, and md5_ may be finished here.
    changed_.wait(lock, [this] { return waiting_.empty(); });
    RaiseFailure();
  }
  FileDigests digests;
  digests.md5 = DigestText(MD5Final(md5_));
  digests.size = size_;
  if (sha256_) digests.sha256 = sha256_->HexDigest();
  return digests;
}
