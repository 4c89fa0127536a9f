// Signed releases: the text a row of the distribution table is signed over, and its signature as stored.
// ZelPublish signs; the download checks, with the key file beside the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/crypto/signature.h"
#include "platform/text/datetime.h"

// A date-time as the signed texts give it: yyyy-mm-dd hh:nn:ss.
std::string SignedDateTimeText(text::DateTime value);

// "ZelStart release 1", the row's file name (UTF-8, as the database holds it), its date-time
// (yyyy-mm-dd hh:nn:ss), the file's size and the SHA-256 of its bytes (lowercase hex), each line ending in LF.
std::string ReleaseText(const std::string& utf8Name, text::DateTime fileDateTime, std::uint64_t size,
                        const std::string& sha256);

// The signature to store for `releaseText`, by the private key in `privatePem`.
std::string SignRelease(const std::string& privatePem, const std::string& releaseText);

enum class SignatureCheck { Valid, SizeDiffers, Missing, Malformed, Wrong };
// A row's stored signature (nothing for NULL) against the file it names, of `size` bytes and that SHA-256:
// the signature covers the file's bytes and the row's name and date-time. The row's own size (nothing for
// NULL), which decides whether a file is current, must be the file's, in the 32 bits the column holds.
SignatureCheck CheckRelease(const crypto::PublicKey& key, const std::string& utf8Name, text::DateTime fileDateTime,
                            std::optional<std::int32_t> rowSize, std::uint64_t size, const std::string& sha256,
                            const std::optional<std::string>& stored);
