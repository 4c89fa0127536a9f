// The windows' common vocabulary: message boxes, integers typed into edits, the stored password form, the
// progress bars; and the holder of the main connection. The text cuts and the dataset helpers the windows
// share with the engines come with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/ui/controls.h"
#include "platform/ui/form.h"
#include "zelstart/engine/queries.h"
#include "zelstart/engine/texts.h"

// A never-shown window that holds the connection to the central database for the whole run.
class TfCommon : public ui::Form {
 public:
  TfCommon();
  // Read committed, no automatic commit; its settings are applied before each connection.
  db::Connection ZConnectionMain;
};

extern std::unique_ptr<TfCommon> fCommon;

// Sets maximum, minimum 0, position 0, step 1 and the smooth style, in this order.
void InitProgressBar(ui::ProgressBar& bar, int max);

// Modal message boxes; they return when the user has closed them.
bool ConfirmBox(const std::string& text);  // OK and Cancel, caption "確認！"; true only for OK
void InfoBox(const std::string& text);     // OK, empty caption
void ErrorBox(const std::string& text);    // OK, caption "エラー"

// The integer the whole text spells, or 0 when it is empty or no integer.
int TextToIntOrZero(const std::string& s);

// The stored form of passwords: each byte inverted, as two uppercase hexadecimal digits ("abc" -> 9E9D9C).
std::string EncodeHexInverted(const std::string& s);
// The inverse for every text EncodeHexInverted made; anything else gives bytes of no meaning, never an error.
std::string DecodeHexInverted(const std::string& s);
std::uint8_t HexDigitValue(std::uint8_t c);
