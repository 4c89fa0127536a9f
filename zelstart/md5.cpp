// placeholder: implemented next
#include "zelstart/md5.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfMD5> fMD5;

TfMD5::TfMD5() : ui::Form("fMD5", "fMD5") {}
