//===- Examples/ovnet/Progress.cpp - The progress of a transfer on stderr -===//
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace ovnet {

// Turns running byte totals into progress output on stderr. Begin has to come first: it resets the
// counts, starts the clock and decides once whether stderr is a terminal. Work then stores each
// new total and, depending on that decision, redraws the bar through Draw or prints a percentage,
// and End draws a last time and closes the line. ShowOn hands a component's begin, work and end
// events to these three calls.
std::string MiB(double ABytes) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f MiB", ABytes / (1024.0 * 1024.0));
    return Text;
}

void TProgress::Begin(int64_t AMax) {
    FMax = AMax;
    FCount = 0;
    FStart = TClock::now();
    // Set one second back so that the first Work on a terminal passes the 100 ms test and draws at
    // once.
    FLastDraw = FStart - std::chrono::seconds(1);
    // No real tenth is -1, so a first count below 10% still prints "0%".
    FLastTenth = -1;
    FTerminal = isatty(2) != 0;
}

void TProgress::Work(int64_t ACount) {
    FCount = ACount;
    const auto Now = TClock::now();
    if (FTerminal) {
        // The final count skips the wait.
        if (Now - FLastDraw >= std::chrono::milliseconds(100) || ACount == FMax) {
            FLastDraw = Now;
            Draw(Now);
        }
        return;
    }
    if (FMax <= 0) {
        return;
    }
    // Integer division rounds down: 50 of 200 bytes gives 500 / 200 = 2, printed as "20%".
    const int32_t Tenth = static_cast<int32_t>(ACount * 10 / FMax);
    if (Tenth != FLastTenth) {
        FLastTenth = Tenth;
        std::fprintf(stderr, "%d%%\n", Tenth * 10);
    }
}

void TProgress::End() {
    if (FTerminal) {
        Draw(TClock::now());
        std::fprintf(stderr, "\n");
    }
}

double TProgress::Seconds() const {
    return std::chrono::duration<double>(TClock::now() - FStart).count();
}

void TProgress::Draw(TClock::time_point ANow) {
    const double Elapsed = std::chrono::duration<double>(ANow - FStart).count();
    const double Rate = Elapsed > 0 ? static_cast<double>(FCount) / Elapsed : 0;
    if (FMax <= 0) {
        std::fprintf(stderr, "\r%s  %s/s ", MiB(static_cast<double>(FCount)).c_str(),
                     MiB(Rate).c_str());
        return;
    }
    // The cap keeps the fill inside the 30 characters of Bar when more bytes arrive than
    // announced; a share of 0.5 fills 15.
    const double Share = std::min(1.0, static_cast<double>(FCount) / static_cast<double>(FMax));
    constexpr int32_t kWidth = 30;
    std::string Bar(kWidth, '.');
    std::fill_n(Bar.begin(), static_cast<int32_t>(Share * kWidth), '#');
    const double Left = Rate > 0 ? static_cast<double>(FMax - FCount) / Rate : 0;
    std::fprintf(stderr, "\r[%s] %s / %s  %s/s  %d:%02d left ", Bar.c_str(),
                 MiB(static_cast<double>(FCount)).c_str(), MiB(static_cast<double>(FMax)).c_str(),
                 MiB(Rate).c_str(), static_cast<int>(Left) / 60, static_cast<int>(Left) % 60);
}

void TProgressComponent::ShowOn(TProgress& AProgress) {
    using namespace Orvo;
    FOnWorkBegin = [&AProgress](TComponent*, TWorkMode, int64_t AMax) { AProgress.Begin(AMax); };
    FOnWork = [&AProgress](TComponent*, TWorkMode, int64_t ACount) { AProgress.Work(ACount); };
    FOnWorkEnd = [&AProgress](TComponent*, TWorkMode) { AProgress.End(); };
}

} // namespace ovnet
