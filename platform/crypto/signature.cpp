// Signatures and digests through libgcrypt; the keys' PEM and DER forms and base64 by hand, strict in what they
// accept. The keys are the files openssl writes: the private key a PKCS#8 of the 32-byte seed, the public key a
// SubjectPublicKeyInfo of the 32-byte point, each DER after a prefix that is the same for every Ed25519 key.
#include "platform/crypto/signature.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"

namespace crypto {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw text::Exception(what); }

// The library's own notes go nowhere: on Windows its random source tells stderr how the system could serve it better
// ("diskperf -y"), which is no message for a user. What fails reaches the caller as an error code all the same.
void Quiet(void*, int, const char*, va_list) {}

// Once for the process, before any other call; a library that initialised it before us is left as it made it.
// Keys are held in ordinary memory: the secure memory libgcrypt offers is no help to a program that reads the key
// from a file into a std::string.
void Initialise() {
  static const bool initialised = [] {
    if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
      if (!gcry_check_version(GCRYPT_VERSION)) Fail("暗号処理の準備ができません"_sj);
      gcry_set_log_handler(Quiet, nullptr);
      gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    return true;
  }();
  (void)initialised;
}

struct SexpFree {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
struct MpiFree {
  void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
struct ContextFree {
  void operator()(gcry_ctx_t context) const { gcry_ctx_release(context); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpFree>;
using Mpi = std::unique_ptr<std::remove_pointer_t<gcry_mpi_t>, MpiFree>;
using Context = std::unique_ptr<std::remove_pointer_t<gcry_ctx_t>, ContextFree>;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;
using KeyBytes = std::array<unsigned char, kKeySize>;

// The DER of either key before its 32 bytes: PKCS#8 version 0 with the algorithm 1.3.101.112 and the seed as an
// OCTET STRING inside an OCTET STRING; SubjectPublicKeyInfo with that algorithm and the point as a BIT STRING.
constexpr std::string_view kPrivatePrefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20", 16);
constexpr std::string_view kPublicPrefix("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12);
constexpr std::string_view kPrivateLabel = "PRIVATE KEY";
constexpr std::string_view kPublicLabel = "PUBLIC KEY";

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// As openssl writes it: the base64 of the DER in lines of 64 characters, each line ended by a newline.
std::string Pem(std::string_view label, std::string_view prefix, const KeyBytes& key) {
  std::string der(prefix);
  der.append(reinterpret_cast<const char*>(key.data()), key.size());
  const std::string body = ToBase64(der);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t at = 0; at < body.size(); at += 64) pem += body.substr(at, 64) + "\n";
  return pem + "-----END " + std::string(label) + "-----\n";
}

// The 32 bytes of the key in `pem`, or nothing when it is not one PEM block of that label whose base64 body is
// the DER of an Ed25519 key of that kind. Lines may end in CR LF, as a file edited on Windows does.
std::optional<KeyBytes> ReadPem(const std::string& pem, std::string_view label, std::string_view prefix) {
  std::vector<std::string_view> lines;
  std::string_view rest(pem);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  if (lines.size() < 3 || lines.front() != begin || lines.back() != end) return std::nullopt;
  std::string body;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i].empty()) return std::nullopt;
    body += lines[i];
  }
  const std::optional<std::string> der = FromBase64(body);
  if (!der || der->size() != prefix.size() + kKeySize || !der->starts_with(prefix)) return std::nullopt;
  KeyBytes key;
  std::memcpy(key.data(), der->data() + prefix.size(), kKeySize);
  return key;
}

// The public point of the private key `seed`, encoded as RFC 8032 encodes it.
KeyBytes PublicOf(const KeyBytes& seed) {
  gcry_sexp_t param = nullptr;
  if (gcry_sexp_build(&param, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                      static_cast<int>(seed.size()), seed.data()) != 0) {
    Fail("鍵が読めません"_sj);
  }
  const Sexp owned(param);
  gcry_ctx_t context = nullptr;
  if (gcry_mpi_ec_new(&context, param, nullptr) != 0) Fail("鍵が読めません"_sj);
  const Context ownedContext(context);
  const Mpi point(gcry_mpi_ec_get_mpi("q@eddsa", context, 1));
  unsigned int bits = 0;
  const void* bytes = point && gcry_mpi_get_flag(point.get(), GCRYMPI_FLAG_OPAQUE)
                          ? gcry_mpi_get_opaque(point.get(), &bits)
                          : nullptr;
  if (!bytes || bits != 8 * kKeySize) Fail("鍵が読めません"_sj);
  KeyBytes key;
  std::memcpy(key.data(), bytes, kKeySize);
  return key;
}

// The bytes of the value that follows `name` in `sexp`, in front of which zeros libgcrypt left off as it would off
// a number are put back, so that it has `size` bytes.
std::optional<std::string> Value(gcry_sexp_t sexp, const char* name, std::size_t size) {
  const Sexp token(gcry_sexp_find_token(sexp, name, 0));
  std::size_t length = 0;
  const char* data = token ? gcry_sexp_nth_data(token.get(), 1, &length) : nullptr;
  if (!data || length > size) return std::nullopt;
  return std::string(size - length, '\0') + std::string(data, length);
}

// Whether the 32 bytes at `s`, little-endian, are below the order of the group, as RFC 8032 requires of the second
// half of a signature: so that no signature has a second form.
bool BelowOrder(const unsigned char* s) {
  static constexpr unsigned char kOrder[kKeySize] = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  for (std::size_t i = kKeySize; i-- > 0;) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

}  // namespace

struct Sha256::Context {
  gcry_md_hd_t md = nullptr;
  ~Context() { gcry_md_close(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  Initialise();
  if (gcry_md_open(&context_->md, GCRY_MD_SHA256, 0) != 0) Fail("SHA-256の準備ができません"_sj);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, std::size_t size) { gcry_md_write(context_->md, bytes, size); }

std::string Sha256::HexDigest() {
  const unsigned char* digest = gcry_md_read(context_->md, GCRY_MD_SHA256);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < gcry_md_get_algo_dlen(GCRY_MD_SHA256); ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

KeyPair NewKeyPair() {
  Initialise();
  KeyBytes seed;
  gcry_randomize(seed.data(), seed.size(), GCRY_VERY_STRONG_RANDOM);
  KeyPair pair{Pem(kPrivateLabel, kPrivatePrefix, seed), Pem(kPublicLabel, kPublicPrefix, PublicOf(seed))};
  std::fill(seed.begin(), seed.end(), 0);
  return pair;
}

std::string Sign(const std::string& privatePem, const std::string& message) {
  Initialise();
  const std::optional<KeyBytes> seed = ReadPem(privatePem, kPrivateLabel, kPrivatePrefix);
  if (!seed) Fail("Ed25519の秘密鍵ではありません"_sj);
  const KeyBytes point = PublicOf(*seed);
  gcry_sexp_t key = nullptr, data = nullptr, signature = nullptr;
  if (gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                      static_cast<int>(point.size()), point.data(), static_cast<int>(seed->size()),
                      seed->data()) != 0) {
    Fail("署名できません"_sj);
  }
  const Sexp ownedKey(key);
  if (gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    Fail("署名できません"_sj);
  }
  const Sexp ownedData(data);
  if (gcry_pk_sign(&signature, data, key) != 0) Fail("署名できません"_sj);
  const Sexp ownedSignature(signature);
  const std::optional<std::string> r = Value(signature, "r", kKeySize), s = Value(signature, "s", kKeySize);
  if (!r || !s) Fail("署名できません"_sj);
  return *r + *s;
}

struct PublicKey::Key {
  Sexp key;
};

PublicKey::PublicKey(const std::string& pem) {
  Initialise();
  const std::optional<KeyBytes> point = ReadPem(pem, kPublicLabel, kPublicPrefix);
  if (!point) Fail("Ed25519の公開鍵ではありません"_sj);
  gcry_sexp_t key = nullptr;
  if (gcry_sexp_build(&key, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(point->size()), point->data()) != 0) {
    Fail("暗号処理の準備ができません"_sj);
  }
  key_ = std::make_unique<Key>(Key{Sexp(key)});
}

PublicKey::~PublicKey() = default;
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;

bool PublicKey::Verifies(const std::string& message, const std::string& signature) const {
  if (signature.size() != kSignatureSize ||
      !BelowOrder(reinterpret_cast<const unsigned char*>(signature.data()) + kKeySize)) {
    return false;
  }
  gcry_sexp_t data = nullptr, value = nullptr;
  if (gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    Fail("暗号処理の準備ができません"_sj);
  }
  const Sexp ownedData(data);
  if (gcry_sexp_build(&value, nullptr, "(sig-val (eddsa (r %b) (s %b)))", static_cast<int>(kKeySize),
                      signature.data(), static_cast<int>(kKeySize), signature.data() + kKeySize) != 0) {
    Fail("暗号処理の準備ができません"_sj);
  }
  const Sexp ownedValue(value);
  return gcry_pk_verify(value, data, key_->key.get()) == 0;
}
std::string ToBase64(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned long group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) text += j <= n ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
  }
  return text;
}

std::optional<std::string> FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    unsigned long group = 0;
    std::size_t padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        if (!last || j < 2) return std::nullopt;
        ++padding;
        group <<= 6;
        continue;
      }
      const char* at = c == '\0' || padding > 0 ? nullptr : std::strchr(kAlphabet, c);
      if (!at) return std::nullopt;
      group = group << 6 | static_cast<unsigned long>(at - kAlphabet);
    }
    // Bits the padding leaves over must be zero, so that every byte string has one text.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) return std::nullopt;
    for (std::size_t j = 0; j < 3 - padding; ++j) bytes += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
  }
  return bytes;
}

}  // namespace crypto
