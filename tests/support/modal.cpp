// Answers modal windows by looking for the program's modal window every 10 ms, through the window driver.
#include "tests/support/modal.h"

#include <gtest/gtest.h>

#include <exception>

#include "platform/text/sjis.h"

namespace testing_support {
namespace {

// A snapshot kept in Seen, taken before the answer can change or close the window.
ModalWindow Describe(const Window& window) {
  return {window.Name(), window.Caption(), window.MessageText(), window.Buttons()};
}

// Polls to wait for a window's activation before answering it anyway.
constexpr int kActivationPolls = 100;

}  // namespace

Answer ClickButton(const std::string& button) {
  return [button](Window& window) { window.Click(button); };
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

ModalAnswerer::ModalAnswerer(std::vector<Answer> answers)
    : answers_(std::move(answers)), timerOwner_("ModalAnswerer", ""), poll_(timerOwner_, "TimerPoll") {
  // The current count is the baseline, so only windows shown from now on count as appearances.
  showings_ = Window::Showings();
  poll_.OnTimer = [this] { Poll(); };
  poll_.SetInterval(10);
  poll_.SetEnabled(true);
}

ModalAnswerer::~ModalAnswerer() {
  poll_.SetEnabled(false);
  if (next_ < answers_.size()) ADD_FAILURE() << answers_.size() - next_ << " answer(s) found no modal window";
}

void ModalAnswerer::Poll() {
  std::optional<Window> modal = Window::Modal();
  unsigned long showings = Window::Showings();
  // A different modal window, or any window shown since the last poll, is a new appearance and
  // restarts the wait for activation.
  if (modal != observed_ || showings != showings_) {
    observed_ = modal;
    showings_ = showings;
    waiting_ = modal;
    waitedPolls_ = 0;
  }
  // Nothing to do once this appearance is answered.
  if (!waiting_ || waiting_ != modal) return;
  // Waits for activation for at most 100 polls, about one second at 10 ms.
  if (Window::Active() != modal && ++waitedPolls_ < kActivationPolls) return;
  waiting_.reset();
  RespondSoon(*modal);
}

void ModalAnswerer::RespondSoon(const Window& window) {
  // Each timer stays in responses_ until the answerer goes; the lambda's reference to it stays
  // valid because the unique_ptr's target never moves.
  auto& timer = *responses_.emplace_back(std::make_unique<ui::Timer>(timerOwner_, "TimerRespond"));
  timer.OnTimer = [this, &timer, target = window]() mutable {
    timer.SetEnabled(false);
    // The window may have closed before the timer fired.
    if (target.Visible()) Respond(target);
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
}

void ModalAnswerer::Respond(Window& window) {
  try {
    seen_.push_back(Describe(window));
    if (next_ < answers_.size()) {
      // next_ moves on before the answer runs, so modal windows the answer opens take the answers
      // that follow.
      answers_[next_++](window);
      return;
    }
    ADD_FAILURE() << "unexpected modal window " << seen_.back().objectName << " \""
                  << text::ToUtf8(seen_.back().caption) << "\": " << text::ToUtf8(seen_.back().text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "answering a modal window: " << e.what();
  }
  try {
    // Reached only for an unexpected window or a failed answer.
    if (window.Visible()) window.PressCloseBox();
  } catch (const std::exception&) {
    // The window went with the failed answer: nothing is left to close.
  }
}

}  // namespace testing_support
