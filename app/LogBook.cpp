#include "app/LogBook.h"

#include <algorithm>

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

TLogBook::TLogBook(TFormView& view, TClock now, TWait waitThen)
    : view_(view)
    , now_(std::move(now))
    , waitThen_(std::move(waitThen))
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

TLogBook::TRequestLines::TRequestLines(TLogBook& log, const std::string& address)
    : log_(log)
    , wasFolded_(log.requestFolded_)
{
    if (!log_.now_)
        return;
    log_.requestFolded_ = !log_.flood_.Request(address, log_.now_());
    log_.LogFloodSummary();
}

TLogBook::TRequestLines::~TRequestLines()
{
    log_.requestFolded_ = wasFolded_;
}

void TLogBook::Request(const std::string& utf8Line)
{
    if (!requestFolded_)
        Append(utf8Line);
}

bool TLogBook::GaveWay(const std::string& address)
{
    if (!now_)
        return true;
    const bool written = flood_.GaveWay(address, now_());
    LogFloodSummary();
    return written;
}

bool TLogBook::TableFull(const std::string& address)
{
    if (!now_)
        return true;
    const bool tell = flood_.Refused(address, now_());
    LogFloodSummary();
    return tell;
}

// The line of the second gone by, and a wait for the one under way, so that the last
// second of a flood has its line even when nothing comes after it.
void TLogBook::LogFloodSummary()
{
    if (auto line = flood_.TakeSummary(now_()))
        Append(*line);
    const auto due = flood_.SummaryDue();
    if (!due || summaryWaits_ || !waitThen_)
        return;
    summaryWaits_ = true;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - now_()).count();
    waitThen_(static_cast<int>(std::max<int64_t>(ms, 0)) + 1, [this] {
        summaryWaits_ = false;
        LogFloodSummary();
    });
}

} // namespace quarnel
