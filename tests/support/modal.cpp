// The answers to modal windows, through the window driver; the platform's poller finds the windows.
#include "tests/support/modal.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/text/sjis.h"

namespace testing_support {
namespace {

ModalWindow Describe(const Window& window) {
  return {window.Name(), window.Caption(), window.MessageText(), window.Buttons()};
}

}  // namespace

Answer ClickButton(const std::string& button) {
  return [button](Window& window) {
    try {
      window.Click(button);
    } catch (const std::runtime_error& missing) {
      ADD_FAILURE() << missing.what();
      window.PressCloseBox();
    }
  };
}

Answer PressEscape() {
  return [](Window& window) { window.PressEscape(); };
}

Answer PressEnter() {
  return [](Window& window) { window.PressEnter(); };
}

Answer PressCloseBox() {
  return [](Window& window) { window.PressCloseBox(); };
}

void ModalAnswerer::Respond(Window& window) {
  seen_.push_back(Describe(window));
  if (next_ < answers_.size()) {
    answers_[next_++](window);
    return;
  }
  ADD_FAILURE() << "unexpected modal window " << seen_.back().objectName << " \"" << text::ToUtf8(seen_.back().caption)
                << "\": " << text::ToUtf8(seen_.back().text);
  window.PressCloseBox();
}

}  // namespace testing_support
