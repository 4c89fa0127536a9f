// placeholder: implemented next
#include "zelstart/help.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfHelp> fHelp;

TfHelp::TfHelp() : ui::Form("fHelp", "ヘルプ"_sj) {}
