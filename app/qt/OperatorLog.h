// The operator log: a read-only, wrapping text box to which lines are only ever added.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace quarnel {

class TOperatorLog : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TOperatorLog(QWidget* parent);

    // Adds the text and a line break at the end. Line breaks inside the text (CR LF, LF
    // or CR) make it several lines; an empty text adds an empty line.
    void AppendLine(const std::string& utf8Text);

    // Removes count lines from the top.
    void DropFirstLines(int count);

    // The log's lines, in order, without their line breaks, every character as written
    // (no-break spaces included).
    std::vector<std::string> Lines() const;
};

} // namespace quarnel
