// The firmware dialog as a test plays it: each showing takes the next queued answer
// (nothing queued or an empty answer: the operator cancels) and is recorded with the
// settings it was shown with. Every view under test answers its dialog through this.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/OpenDialog.h"

namespace quarnel::test {

class TDialogAnswers {
public:
    // One showing of the dialog: runs WhileDialogOpen, then hands out the next answer.
    std::optional<std::string> AnswerDialog(const TOpenDialog& dialog);

    std::deque<std::optional<std::string>> DialogAnswers;
    std::vector<TOpenDialog> DialogsShown;
    // Runs while the firmware dialog is up, before it gives its answer.
    std::function<void()> WhileDialogOpen;
};

} // namespace quarnel::test
