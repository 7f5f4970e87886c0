/*
 * Keeps the log as plain text in which each appended line is closed by a line break. AppendLine
 * keeps that rule, DropFirstLines relies on it by removing whole text blocks, and Lines takes off
 * the empty remainder it leaves.
 */
#include "app/qt/OperatorLog.h"

#include <QScrollBar>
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
    QStringList lines = toPlainText().split(u'\n');
    // Every line ends with a break, so the text ends with one empty remainder.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

} // namespace quarnel
