//===- Examples/ovnet/Progress.h - The progress of a transfer on stderr ---===//
//
// What the transfer commands (send, receive, get) draw from their component's
// work events, and the component base that connects the two.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Orvo/System/OvComponent.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace ovnet {

/// ABytes in mebibytes with one decimal ("1.5 MiB").
std::string MiB(double ABytes);

/// Draws the work events of a transfer on stderr: on a terminal a bar with
/// bytes, rate and time left, redrawn at most ten times a second; otherwise
/// a line at each tenth of the way. A transfer of unknown size (a maximum of
/// 0 or less) shows the bytes and the rate on a terminal, nothing otherwise.
class TProgress {
public:
    /// Starts the clock for a transfer of AMax bytes.
    void Begin(int64_t AMax);
    /// ACount bytes have moved so far.
    void Work(int64_t ACount);
    /// Ends the bar's line.
    void End();
    /// The seconds since Begin.
    double Seconds() const;

private:
    using TClock = std::chrono::steady_clock;
    void Draw(TClock::time_point ANow);

    int64_t FMax = 0;
    int64_t FCount = 0;
    int32_t FLastTenth = -1;
    bool FTerminal = false;
    TClock::time_point FStart;
    TClock::time_point FLastDraw;
};

/// A component whose work events can be drawn on a TProgress.
class TProgressComponent : public Orvo::TOvComponent {
public:
    /// Connects the work events to AProgress, which must outlive the component.
    void ShowOn(TProgress& AProgress);

protected:
    using TOvComponent::TOvComponent;
};

} // namespace ovnet
