// The distribution table "dsoft" as the download reads it and ZelPublish writes it: one row a file.
#pragma once

#include <string>

#include "platform/text/sjis.h"

namespace dsoft {

inline constexpr const char* kTable = "dsoft";
inline const std::string kNameColumn = "ファイル名"_sj;        // the bare file name
inline const std::string kDateTimeColumn = "ファイル日時"_sj;  // the file's last-write time
inline const std::string kUploadColumn = "UpLoad日時"_sj;      // when the row was stored
inline const std::string kSizeColumn = "ファイルサイズ"_sj;    // bytes
inline const std::string kBodyColumn = "ファイル本体"_sj;      // the file's bytes
inline constexpr const char* kMD5Column = "MD5";                // 32 lowercase hex digits
inline constexpr const char* kSignatureColumn = "SIGNATURE";    // base64, with a signed release

}  // namespace dsoft
