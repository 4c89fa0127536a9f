// placeholder: implemented next
#include "zelstart/common.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfCommon> fCommon;

TfCommon::TfCommon() : ui::Form("fCommon", "fCommon") {}
