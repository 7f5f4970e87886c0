// The log as a subject of its own: its lines, and the cap that keeps a flood from
// filling the log control without end.
#include <gtest/gtest.h>

#include <string>

#include "RecordingView.h"
#include "app/LogBook.h"

namespace quarnel::test {
namespace {

TEST(LogBook, ALineWithBreaksCountsAsTheLinesItShows)
{
    struct Case {
        std::string text;
        int64_t lines;
    };
    const Case cases[] = {{"", 1}, {"one", 1}, {"a\r\nb", 2}, {"a\nb\rc", 3}, {"a\r\n", 2}, {"\r\r\n\n", 4}};
    for (const auto& c : cases)
        EXPECT_EQ(LinesOf(c.text), c.lines) << c.text;
}

TEST(LogBook, AtTheCeilingTheOldestLinesGoInOneEdit)
{
    TRecordingView view;
    TLogBook log(view);
    for (int i = 0; i < TLogBook::LineCeiling - 1; ++i)
        log.Append("line " + std::to_string(i));
    EXPECT_EQ(view.LogDrops, 0);
    log.Append("the last");
    EXPECT_EQ(view.LogDrops, 1);
    EXPECT_EQ(view.Log.size(), static_cast<size_t>(TLogBook::LineLimit));
    EXPECT_EQ(view.Log.back(), "the last");
    EXPECT_EQ(view.Log.front(), "line " + std::to_string(TLogBook::LineCeiling - TLogBook::LineLimit));
}

} // namespace
} // namespace quarnel::test
