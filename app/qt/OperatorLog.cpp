#include "app/qt/OperatorLog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace quarnel {

TOperatorLog::TOperatorLog(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Read-only, yet the operator may still select and copy lines with the keyboard.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Text inserted by the program would also be recorded for undo, so a long log would keep
    // growing in memory even after its old lines are dropped.
    setUndoRedoEnabled(false);
}

void TOperatorLog::AppendLine(const std::string& utf8Text)
{
    QString text = QString::fromStdString(utf8Text);
    // The pair goes first: if single CRs were replaced before it, "a\r\nb" would gain an empty
    // line between a and b.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // A cursor of its own leaves the operator's cursor alone.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text + u'\n');
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TOperatorLog::DropFirstLines(int count)
{
    if (count <= 0)
        return;
    QTextCursor top(document());
    top.movePosition(QTextCursor::Start);
    // With a count of 2 the selection ends at the start of the third line, so both line breaks go
    // too.
    top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    top.removeSelectedText();
}

std::vector<std::string> TOperatorLog::Lines() const
{
    // Block by block, as written: toPlainText() would turn the no-break spaces that hold
    // figures to their units into plain ones.
    std::vector<std::string> lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.push_back(block.text().toStdString());
    // Every line ends with a break, so the last block is the empty one after it.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

} // namespace quarnel
