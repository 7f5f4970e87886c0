// The operator log as the loader keeps it: each line goes to the view's log control, and
// the control never holds more than a ceiling of lines, however many a flood of requests
// writes. While requests come faster than a person reads, a request's own lines and the
// ends of transfers that gave way to newer ones are counted into one line a second instead
// (RequestFlood.h). Every subject writes through it; none talks to the log control itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/RequestFlood.h"

namespace quarnel {

class TFormView;

class TLogBook {
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TWait = std::function<void(int milliseconds, std::function<void()> then)>;

    // A flood of requests adds a line each; the log keeps at least this many of the most
    // recent lines...
    static constexpr int LineLimit = 10000;
    // ...and, once it holds this many, drops its oldest down to LineLimit in one go:
    // every edit at the top of a long text control costs about what the whole text costs
    // to lay out again, so dropping a line for each line added would stall the window.
    static constexpr int LineCeiling = 11000;

    // The view must outlive the log. now and waitThen time the flood's line; without
    // them every request writes its own lines.
    explicit TLogBook(TFormView& view, TClock now = {}, TWait waitThen = {});

    // Adds the text and a line break; line breaks inside the text make it several lines.
    void Append(const std::string& utf8Line);

    // A request from address is at hand, until the object ends: its lines (Request) are
    // written, or counted into the flood's line.
    class TRequestLines {
    public:
        TRequestLines(TLogBook& log, const std::string& address);
        ~TRequestLines();
        TRequestLines(const TRequestLines&) = delete;
        TRequestLines& operator=(const TRequestLines&) = delete;

    private:
        TLogBook& log_;
        bool wasFolded_;
    };
    // One of the request at hand's own lines.
    void Request(const std::string& utf8Line);
    // A transfer with address gave way to a newer request and ended: whether its end is
    // written (false: counted into the flood's line).
    bool GaveWay(const std::string& address);
    // A request from address refused because every place for a transfer is held: whether
    // the full table is to be told now (once in a flood).
    bool TableFull(const std::string& address);

private:
    void LogFloodSummary();

    TFormView& view_;
    TClock now_;
    TWait waitThen_;
    int64_t lines_ = 0;
    TRequestFlood flood_;
    bool requestFolded_ = false;
    bool summaryWaits_ = false;
};

// How many lines of the log a text takes: one, and one more for each line break in it
// (CR LF, LF or CR), as the log control shows it.
int64_t LinesOf(const std::string& text);

} // namespace quarnel
