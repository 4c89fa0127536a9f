// placeholder: implemented next
#include "zelstart/errdisp.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfErrDisp> fErrDisp;

TfErrDisp::TfErrDisp() : ui::Form("fErrDisp", "fErrDisp") {}
