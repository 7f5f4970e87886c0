/*
 * Plays one showing of the dialog: the showing is recorded first, then the callback runs before
 * the queue is read, so it can still queue the answer.
 */
#include "DialogAnswers.h"

namespace quarnel::test {

std::optional<std::string> TDialogAnswers::AnswerDialog(const TOpenDialog& dialog)
{
    DialogsShown.push_back(dialog);
    if (WhileDialogOpen)
        WhileDialogOpen();
    std::optional<std::string> answer;
    if (!DialogAnswers.empty()) {
        answer = DialogAnswers.front();
        DialogAnswers.pop_front();
    }
    return answer;
}

} // namespace quarnel::test
