// Ed25519 signatures, SHA-256 and base64, for releases signed by their publisher.
// Errors: a key that is none or a step the library fails raises text::Exception with a message in the system's
// language, while a signature that does not match or a text that is no base64 is an answer (false, nullopt).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace crypto {

// The SHA-256 of bytes given in pieces.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* bytes, std::size_t size);
  // 64 lowercase hex digits; the digest is then complete.
  std::string HexDigest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// A new Ed25519 key pair in PEM form: the private key as PKCS#8, the public key as SubjectPublicKeyInfo.
struct KeyPair {
  std::string privatePem;
  std::string publicPem;
};
KeyPair NewKeyPair();

// The 64-byte signature of `message` by the private key in `privatePem`. Raises when it is no Ed25519 key.
std::string Sign(const std::string& privatePem, const std::string& message);

// An Ed25519 public key, read once and used for many signatures.
class PublicKey {
 public:
  // Raises when `pem` is no Ed25519 public key.
  explicit PublicKey(const std::string& pem);
  ~PublicKey();
  PublicKey(PublicKey&&) noexcept;
  PublicKey& operator=(PublicKey&&) noexcept;
  bool Verifies(const std::string& message, const std::string& signature) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

// Base64 with the standard alphabet and padding, without line breaks.
std::string ToBase64(const std::string& bytes);
// Nothing when `text` is not such base64.
std::optional<std::string> FromBase64(const std::string& text);

}  // namespace crypto
