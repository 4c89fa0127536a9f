// Modal message boxes with no icon; texts and captions CP932; a CR in the text breaks the line.
#pragma once

#include <string>

namespace ui {

enum class Buttons { Ok, OkCancel };

// Shows the box and returns mrOk or mrCancel (Esc and the close box give mrCancel). Button texts:
// "OK" and "キャンセル". With OkCancel, OK is the default button.
// A box with OK alone gives mrOk however it is closed.
int MessageBox(const std::string& text, const std::string& caption, Buttons buttons);

}  // namespace ui
