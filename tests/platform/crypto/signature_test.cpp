// Signatures, digests and base64 against known answers and against the openssl command, which made the keys
// and signatures administrators bring.
#include "platform/crypto/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/exception.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::Openssl;

using testing_support::ReadFile;
using testing_support::WriteFile;

std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}


TEST(Sha256, KnownDigestsAlsoWhenFedInPieces) {
  const struct {
    std::string bytes;
    std::string digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    crypto::Sha256 whole;
    whole.Update(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(whole.HexDigest(), c.digest);
    crypto::Sha256 pieces;
    for (std::size_t at = 0, piece = 1; at < c.bytes.size(); at += piece, piece = piece * 3 % 65537) {
      pieces.Update(c.bytes.data() + at, std::min(piece, c.bytes.size() - at));
    }
    EXPECT_EQ(pieces.HexDigest(), c.digest);
  }
}

TEST(Base64, KnownTextsAndEveryByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(crypto::ToBase64(bytes), text);
    EXPECT_EQ(crypto::FromBase64(text), bytes) << text;
  }
  EXPECT_EQ(crypto::FromBase64(crypto::ToBase64(AllBytes())), AllBytes());
}

TEST(Base64, RefusesWhatIsNotStrictBase64) {
  const std::vector<std::string> texts = {"Zg",       "Zg=",      "Z===",    "Zh==",  "Zm9=",
                                         "Zm=v",     "Zg==Zg==", "Zm9v====", "Zm9v\n", " Zm9v",
                                         "Zm9-",     "Zm9_",     std::string("Zm\0v", 4)};
  for (const std::string& text : texts) {
    EXPECT_EQ(crypto::FromBase64(text), std::nullopt) << text;
  }
}

// Our keys are what openssl reads, our signatures what it verifies, and the other way round.
TEST(Signature, KeysAndSignaturesAgreeWithOpenssl) {
  testing_support::TempDir folder;
  const std::string message = "ZelStart release 1\nファイル.exe\n2024-02-29 23:59:58\n4096\n" + std::string(64, 'a') + "\n";
  WriteFile(folder.File("message"), message);

  const crypto::KeyPair ours = crypto::NewKeyPair();
  EXPECT_TRUE(ours.privatePem.starts_with("-----BEGIN PRIVATE KEY-----\n"));
  EXPECT_TRUE(ours.publicPem.starts_with("-----BEGIN PUBLIC KEY-----\n"));
  WriteFile(folder.File("ours.key"), ours.privatePem);
  WriteFile(folder.File("ours.pub"), ours.publicPem);
  EXPECT_EQ(Openssl({"pkey", "-in", folder.File("ours.key"), "-pubout"}), ours.publicPem);
  WriteFile(folder.File("ours.sig"), crypto::Sign(ours.privatePem, message));
  EXPECT_NE(Openssl({"pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", folder.File("ours.pub"), "-in",
                     folder.File("message"), "-sigfile", folder.File("ours.sig")})
                .find("Signature Verified Successfully"),
            std::string::npos);

  Openssl({"genpkey", "-algorithm", "ed25519", "-out", folder.File("theirs.key")});
  Openssl({"pkey", "-in", folder.File("theirs.key"), "-pubout", "-out", folder.File("theirs.pub")});
  Openssl({"pkeyutl", "-sign", "-rawin", "-inkey", folder.File("theirs.key"), "-in", folder.File("message"), "-out",
           folder.File("theirs.sig")});
  const crypto::PublicKey theirs(ReadFile(folder.File("theirs.pub")));
  const std::string signature = ReadFile(folder.File("theirs.sig"));
  EXPECT_TRUE(theirs.Verifies(message, signature));
  EXPECT_EQ(crypto::Sign(ReadFile(folder.File("theirs.key")), message), signature);  // Ed25519 is deterministic

  std::string otherMessage = message;
  otherMessage[otherMessage.size() - 2] = 'b';
  std::string otherSignature = signature;
  otherSignature[10] = static_cast<char>(otherSignature[10] ^ 1);
  EXPECT_FALSE(theirs.Verifies(otherMessage, signature));
  EXPECT_FALSE(theirs.Verifies(message, otherSignature));
  EXPECT_FALSE(theirs.Verifies(message, signature.substr(0, 63)));
  EXPECT_FALSE(theirs.Verifies(message, ""));
  EXPECT_FALSE(crypto::PublicKey(ours.publicPem).Verifies(message, signature));
}

TEST(Signature, WhatIsNoEd25519KeyIsRefused) {
  testing_support::TempDir folder;
  Openssl({"genpkey", "-algorithm", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", folder.File("ec.key")});
  const std::string ecPublic = Openssl({"pkey", "-in", folder.File("ec.key"), "-pubout"});
  const crypto::KeyPair pair = crypto::NewKeyPair();
  for (const std::string& pem : {std::string(), std::string("garbage"), AllBytes(), ecPublic, pair.privatePem}) {
    EXPECT_THROW(crypto::PublicKey{pem}, text::Exception);
  }
  for (const std::string& pem : {std::string("garbage"), ReadFile(folder.File("ec.key")), pair.publicPem}) {
    EXPECT_THROW(crypto::Sign(pem, "message"), text::Exception);
  }
}

}  // namespace
