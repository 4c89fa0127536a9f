// Signatures and digests through OpenSSL's libcrypto; base64 by hand, strict in what it accepts.
#include "platform/crypto/signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text/exception.h"
#include "platform/text/sjis.h"

namespace crypto {

namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;

[[noreturn]] void Fail(const std::string& what) { throw text::Exception(what); }

Bio MemoryBio(const std::string& bytes) {
  return Bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Key Ed25519(EVP_PKEY* key, const std::string& what) {
  Key owned(key);
  if (!owned || EVP_PKEY_get_id(owned.get()) != EVP_PKEY_ED25519) Fail(what);
  return owned;
}

MdContext NewMdContext() {
  MdContext context(EVP_MD_CTX_new());
  if (!context) Fail("暗号処理の準備ができません"_sj);
  return context;
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

struct Sha256::Context {
  MdContext md = NewMdContext();
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) Fail("SHA-256の準備ができません"_sj);
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* bytes, std::size_t size) { EVP_DigestUpdate(context_->md.get(), bytes, size); }

std::string Sha256::HexDigest() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

KeyPair NewKeyPair() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) Fail("鍵が作成できません"_sj);
  Bio privateBio(BIO_new(BIO_s_mem())), publicBio(BIO_new(BIO_s_mem()));
  if (!privateBio || !publicBio ||
      PEM_write_bio_PrivateKey(privateBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(publicBio.get(), key.get()) != 1) {
    Fail("鍵が作成できません"_sj);
  }
  return {BioText(privateBio.get()), BioText(publicBio.get())};
}

std::string Sign(const std::string& privatePem, const std::string& message) {
  Bio bio = MemoryBio(privatePem);
  Key key = Ed25519(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), "Ed25519の秘密鍵ではありません"_sj);
  MdContext context = NewMdContext();
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    Fail("署名できません"_sj);
  }
  signature.resize(length);
  return signature;
}

struct PublicKey::Key {
  crypto::Key key;
};

PublicKey::PublicKey(const std::string& pem) {
  Bio bio = MemoryBio(pem);
  key_ = std::make_unique<Key>(
      Key{Ed25519(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), "Ed25519の公開鍵ではありません"_sj)});
}

PublicKey::~PublicKey() = default;
PublicKey::PublicKey(PublicKey&&) noexcept = default;
PublicKey& PublicKey::operator=(PublicKey&&) noexcept = default;

bool PublicKey::Verifies(const std::string& message, const std::string& signature) const {
  MdContext context = NewMdContext();
  return EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key_->key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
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
