// The operator log over a read-only multi-line EDIT: lines are only ever appended at the
// end or dropped from the top, and the view follows the newest line.
#pragma once

#include <windows.h>

#include <string>

namespace quarnel::win32 {

class TOperatorLog {
public:
    // Far above what 10,000 lines of the loader's texts take; the default 32K characters
    // would silently stop the log after a few hundred lines.
    static constexpr int CharacterLimit = 16 * 1024 * 1024;

    // A flat read-only box with a vertical scroll bar only; long lines wrap.
    static HWND Create(HWND parent, int id);

    explicit TOperatorLog(HWND edit = nullptr)
        : edit_(edit)
    {
    }
    HWND Handle() const { return edit_; }

    // Adds the text and a line break at the end. LF, CR and CR LF inside the text all
    // become the control's CR LF.
    void AppendLine(const std::string& utf8Text);
    // Removes the first count lines as the loader counts them (up to a CR LF), whatever
    // the wrapping shows on screen.
    void DropFirstLines(int count);

private:
    void ReplaceRange(int start, int end, const std::wstring& text);
    void FollowEnd();
    // Character offset just behind the count-th CR LF, or the text's length when it has fewer.
    int OffsetAfterLines(int count);

    HWND edit_;
};

// CR LF for every LF, CR or CR LF of the text.
std::wstring WithWindowsLineBreaks(const std::wstring& text);

} // namespace quarnel::win32
