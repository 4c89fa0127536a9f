// placeholder: implemented next
#include "zelstart/etcdef.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfEtcDef> fEtcDef;

TfEtcDef::TfEtcDef() : ui::Form("fEtcDef", "fEtcDef") {}
