// The file digest window: the digest itself is computed by the shared functions.
#include "zelstart/md5.h"

std::unique_ptr<TfMD5> fMD5;

TfMD5::TfMD5() : ui::Form("fMD5", "fMD5") {}

std::string TfMD5::MD5OfFile(const std::string& path) { return DigestsOfFile(path, false).md5; }
