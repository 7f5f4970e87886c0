/*
 * Keeps in memory what a window would show, so that tests can read it back. Text is split on
 * arrival, so the log is counted and dropped in lines. Waits are only queued; their callbacks run
 * when RunDueWaits is called.
 */
#include "RecordingView.h"

#include <algorithm>
#include <cstdio>

namespace quarnel::test {

void TRecordingView::AppendLogLine(const std::string& utf8Text)
{
    // As a text control shows it: CR LF, LF and CR each end a line.
    std::string line;
    for (size_t i = 0; i < utf8Text.size(); ++i) {
        const char c = utf8Text[i];
        if (c == '\r' || c == '\n') {
            Log.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < utf8Text.size() && utf8Text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    // The remainder is stored even when empty: "a\r\n" gives "a" and "", and empty text gives one
    // empty line.
    Log.push_back(line);
}

void TRecordingView::DropOldestLogLines(int count)
{
    // A negative count removes nothing, yet still counts as a drop.
    const auto dropped = std::min(Log.size(), static_cast<size_t>(std::max(count, 0)));
    Log.erase(Log.begin(), Log.begin() + static_cast<std::ptrdiff_t>(dropped));
    ++LogDrops;
    LinesAfterLastDrop = Log.size();
}

void TRecordingView::SetPanelText(int panel, const std::string& utf8Text)
{
    // Panels are numbered 1 to 3.
    Panels[panel - 1] = utf8Text;
}

void TRecordingView::WaitThen(int milliseconds, std::function<void()> then)
{
    waits_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), std::move(then)});
}

bool TRecordingView::RunDueWaits()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::function<void()>> due;
    for (auto it = waits_.begin(); it != waits_.end();) {
        if (it->due <= now) {
            due.push_back(std::move(it->then));
            it = waits_.erase(it);
        } else {
            ++it;
        }
    }
    // Run only after the loop: a callback may call WaitThen, and growing waits_ would invalidate
    // the iterator. Its new wait stays for a later call.
    for (auto& then : due)
        then();
    return !due.empty();
}

std::string TRecordingView::ShortDateText(int year, int month, int day) const
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
    return text;
}

} // namespace quarnel::test
