// The operator log as the loader keeps it: each line goes to the view's log control, and
// the control never holds more than a ceiling of lines, however many a flood of requests
// writes. Every subject writes through it; none talks to the log control itself.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel {

class TFormView;

class TLogBook {
public:
    // A flood of requests adds a line each; the log keeps at least this many of the most
    // recent lines...
    static constexpr int LineLimit = 10000;
    // ...and, once it holds this many, drops its oldest down to LineLimit in one go:
    // every edit at the top of a long text control costs about what the whole text costs
    // to lay out again, so dropping a line for each line added would stall the window.
    static constexpr int LineCeiling = 11000;

    // The view must outlive the log.
    explicit TLogBook(TFormView& view);

    // Adds the text and a line break; line breaks inside the text make it several lines.
    void Append(const std::string& utf8Line);

private:
    TFormView& view_;
    int64_t lines_ = 0;
};

// How many lines of the log a text takes: one, and one more for each line break in it
// (CR LF, LF or CR), as the log control shows it.
int64_t LinesOf(const std::string& text);

} // namespace quarnel
