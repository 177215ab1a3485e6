//===- Examples/ovnet/Commands.h - Command and demo-step registry --------===//
//
// Each source of ovnet registers its commands with OVNET_COMMAND and its parts
// of the demo with OVNET_DEMO_STEP; main dispatches on the first argument and
// "demo" runs every step in order.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <span>
#include <string>
#include <vector>

namespace ovnet {

using TArgs = std::span<char* const>;

struct TCommand {
    const char* Name;
    const char* Usage;
    int (*Run)(TArgs AArgs); ///< AArgs are the arguments after the command name
};

struct TDemoStep {
    int Order;
    const char* Title;
    void (*Run)();
};

std::vector<TCommand>& Commands();
std::vector<TDemoStep>& DemoSteps();

struct TRegistrar {
    TRegistrar(TCommand ACommand) { Commands().push_back(ACommand); }
    TRegistrar(TDemoStep AStep) { DemoSteps().push_back(AStep); }
};

/// Prints a library string (UTF-16) as UTF-8 followed by a new line.
void PrintLine(const std::u16string& AText);

} // namespace ovnet

#define OVNET_CONCAT2(A, B) A##B
#define OVNET_CONCAT(A, B) OVNET_CONCAT2(A, B)
#define OVNET_COMMAND(Name, Usage, Fn)                                                             \
    static ::ovnet::TRegistrar OVNET_CONCAT(gCommand, __LINE__)(::ovnet::TCommand{Name, Usage, Fn})
#define OVNET_DEMO_STEP(Order, Title, Fn)                                                          \
    static ::ovnet::TRegistrar OVNET_CONCAT(gDemoStep,                                             \
                                            __LINE__)(::ovnet::TDemoStep{Order, Title, Fn})
