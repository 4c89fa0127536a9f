// The common helpers of every window, and the holder of the main connection.
#include "zelstart/common.h"

#include "platform/text/format.h"
#include "platform/text/integer.h"
#include "platform/text/sjis.h"
#include "platform/ui/message_box.h"
#include "zelstart/engine/download.h"

std::unique_ptr<TfCommon> fCommon;

// The main connection is prepared once, when this never-shown window is created.
TfCommon::TfCommon() : ui::Form("fCommon", "fCommon") { PrepareDownloadConnection(ZConnectionMain); }

void InitProgressBar(ui::ProgressBar& bar, int max) {
  bar.SetMax(max);
  bar.SetMin(0);
  bar.SetPosition(0);
  bar.SetStep(1);
  bar.SetSmooth(true);
}

bool ConfirmBox(const std::string& text) {
  return ui::MessageBox(text, "確認！"_sj, ui::Buttons::OkCancel) == ui::mrOk;
}

void InfoBox(const std::string& text) { ui::MessageBox(text, "", ui::Buttons::Ok); }

void ErrorBox(const std::string& text) { ui::MessageBox(text, "エラー"_sj, ui::Buttons::Ok); }

int TextToIntOrZero(const std::string& s) {
  if (s.empty()) return 0;
  // Text that is not an integer also gives 0.
  return text::ToInteger(s).value_or(0);
}

std::string EncodeHexInverted(const std::string& s) {
  std::string encoded;
  // XOR with 0xFF inverts each byte: 'a' is 0x61, which gives 9E.
  for (unsigned char c : s) encoded += text::Format("%02X", static_cast<unsigned>(c ^ 0xFF));
  return encoded;
}

std::uint8_t HexDigitValue(std::uint8_t c) {
  // Gives 10 to 15 for 'A' to 'F' ('A' is 0x41, and 0x41 minus 0x37 is 10), and 0 to 9 for the
  // digits.
  return static_cast<std::uint8_t>(c >= 0x41 && c <= 0x7F ? c - 0x37 : c - 0x30);
}

std::string DecodeHexInverted(const std::string& s) {
  std::string decoded;
  // Reads digit pairs, and an odd last character is ignored.
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    const auto high = HexDigitValue(static_cast<std::uint8_t>(s[i]));
    const auto low = HexDigitValue(static_cast<std::uint8_t>(s[i + 1]));
    const auto v = static_cast<std::uint8_t>(high * 16 + low);
    // 255 - v inverts the byte as EncodeHexInverted's XOR did: "9E" gives 9*16+14 = 158, and
    // 255-158 = 97, which is 'a'.
    decoded += static_cast<char>(255 - v);
  }
  return decoded;
}
