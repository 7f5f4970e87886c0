#include "app/LogBook.h"

#include "app/FormView.h"

namespace quarnel {

int64_t LinesOf(const std::string& text)
{
    int64_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            ++lines;
        }
    }
    return lines;
}

TLogBook::TLogBook(TFormView& view)
    : view_(view)
{
}

void TLogBook::Append(const std::string& utf8Line)
{
    view_.AppendLogLine(utf8Line);
    lines_ += LinesOf(utf8Line);
    if (lines_ >= LineCeiling) {
        view_.DropOldestLogLines(static_cast<int>(lines_ - LineLimit));
        lines_ = LineLimit;
    }
}

} // namespace quarnel
