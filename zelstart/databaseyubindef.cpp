// placeholder: implemented next
#include "zelstart/databaseyubindef.h"

#include "platform/text/sjis.h"

std::unique_ptr<TfDatabaseYubinDef> fDatabaseYubinDef;

TfDatabaseYubinDef::TfDatabaseYubinDef() : ui::Form("fDatabaseYubinDef", "郵便番号辞書設定"_sj) {}
