// Answers the modal windows a test opens (message boxes and modal forms): the one seam tests use for them.
//
// A test executable that shows windows links zel_ui_test_main, whose main() creates the ui::Application
// titled "ZelStart" (on Linux offscreen unless QT_QPA_PLATFORM says otherwise) and runs every test in it:
//
//   zel_test(zelstart_etcdef_test SOURCES etcdef_test.cpp LIBS zel_ui_test_main zelstart_units)
//
// Then, in a test, give the answers before the code that opens the windows runs:
//
//   testing_support::ModalAnswerer answers({testing_support::ClickButton("OK")});
//   EXPECT_TRUE(ConfirmBox("処理を中止しますか"_sj));
//   EXPECT_EQ(answers.Seen().at(0).caption, "確認！"_sj);
//
// Each window that becomes the active modal window (again) takes the next answer, once it is active (its
// FormActivate has run). A modal window with no answer left fails the test and is closed by its close box, as
// is one whose answer fails. Answers left over when the answerer goes fail the test too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "tests/support/window_driver.h"

namespace testing_support {

// What one answer does with the modal window it is given.
using Answer = std::function<void(Window& window)>;

// Clicks, with the mouse, the visible button whose text (CP932, '&' included) or component name is `button`.
// Message boxes name their buttons "OK" and "Cancel".
Answer ClickButton(const std::string& button);
// Presses Esc or Enter in the window's focused control (the window itself when none has the focus).
Answer PressEscape();
Answer PressEnter();
// Closes the window by its close box.
Answer PressCloseBox();
// Anything else: a lambda taking the Window& drives the window itself (and may open further modals).

// A modal window as it was when answered.
struct ModalWindow {
  std::string objectName;            // "MessageBox" for message boxes, the instance name for forms
  std::string caption;               // CP932
  std::string text;                  // a message box's text (CP932, as the caller gave it); empty for forms
  std::vector<std::string> buttons;  // texts of its visible buttons, CP932, in creation order
};

class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::vector<Answer> answers = {});
  ~ModalAnswerer();
  ModalAnswerer(const ModalAnswerer&) = delete;
  ModalAnswerer& operator=(const ModalAnswerer&) = delete;

  void Add(Answer answer) { answers_.push_back(std::move(answer)); }
  // Every modal window answered so far, in order (unexpected ones included).
  const std::vector<ModalWindow>& Seen() const { return seen_; }

 private:
  void Poll();
  // Answers from a timer of its own, once: not inside the poll, so that the windows the answer opens in turn
  // are answered too (Qt does not fire a timer again while its own handler runs).
  void RespondSoon(const Window& window);
  void Respond(Window& window);

  std::vector<Answer> answers_;
  std::size_t next_ = 0;
  std::vector<ModalWindow> seen_;
  ui::Form timerOwner_;  // never shown
  ui::Timer poll_;
  std::vector<std::unique_ptr<ui::Timer>> responses_;
  std::optional<Window> observed_;  // the modal window at the last poll
  unsigned long showings_ = 0;      // windows shown until the last poll: a window shown again is a new appearance
  std::optional<Window> waiting_;   // a window that appeared and has not been answered yet
  int waitedPolls_ = 0;
};

}  // namespace testing_support
