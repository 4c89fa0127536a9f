// placeholder: implemented next
#include "zelstart/dfile.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfDFile> fDFile;

TfDFile::TfDFile() : ui::Form("fDFile", "fDFile") {}
