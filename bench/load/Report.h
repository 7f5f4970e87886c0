// The load run's table: one row per thing tried, with what held, and the verdict.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace quarnel::load {

class Report {
public:
    void Row(const std::string& tried, const std::string& held, bool ok)
    {
        rows_.push_back({tried, held, ok});
        std::printf("%-4s %-58s %s\n", ok ? "ok" : "FAIL", tried.c_str(), held.c_str());
        std::fflush(stdout);
    }
    bool AllHeld() const
    {
        for (const auto& row : rows_) {
            if (!row.ok) {
                return false;
            }
        }
        return true;
    }
    int Failures() const
    {
        int failures = 0;
        for (const auto& row : rows_) {
            failures += row.ok ? 0 : 1;
        }
        return failures;
    }

private:
    struct Line {
        std::string tried, held;
        bool ok;
    };
    std::vector<Line> rows_;
};

} // namespace quarnel::load
