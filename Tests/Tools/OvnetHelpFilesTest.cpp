//===- Tests/Tools/OvnetHelpFilesTest.cpp - ovnet's manual page and bash completion ===//
//
// The manual page and the completion are generated from the built tool's
// help; these cases read the tool's help themselves and check that every
// command and every option of it reaches both, the completion as bash runs it.
//
//===----------------------------------------------------------------------===//
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#if !defined(OVNET_PATH) || !defined(OVNET_HELP_DIR)
#error "OVNET_PATH and OVNET_HELP_DIR must name the built ovnet and its generated help files"
#endif

namespace {

/// The standard output of a shell command (its exit status is not looked at).
std::string Output(const std::string& ACommand) {
    std::unique_ptr<FILE, int (*)(FILE*)> Pipe(popen(ACommand.c_str(), "r"), pclose);
    std::string Text;
    std::array<char, 4096> Chunk;
    size_t Count;
    while (Pipe && (Count = fread(Chunk.data(), 1, Chunk.size(), Pipe.get())) > 0) {
        Text.append(Chunk.data(), Count);
    }
    return Text;
}

std::string ReadFile(const std::string& APath) {
    std::ifstream In(APath, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    return Text.str();
}

/// A command of the tool's help with the options of its usage line.
struct TCommandHelp {
    std::string Name;
    std::vector<std::string> Options;
};

std::vector<TCommandHelp> CommandsOfHelp() {
    std::vector<TCommandHelp> Commands;
    std::istringstream Help(Output(std::string(OVNET_PATH) + " --help"));
    static const std::regex CommandLine(R"(^  ovnet (\S+)(.*)$)");
    static const std::regex Option(R"((^|[ \[|])(-[-A-Za-z0-9]+))");
    std::string Line;
    while (std::getline(Help, Line)) {
        std::smatch M;
        if (!std::regex_match(Line, M, CommandLine)) {
            continue;
        }
        TCommandHelp Command{M[1], {"--help"}};
        const std::string Usage = Output(std::string(OVNET_PATH) + " " + Command.Name + " --help");
        const std::string Synopsis = Usage.substr(0, Usage.find('\n'));
        for (std::sregex_iterator It(Synopsis.begin(), Synopsis.end(), Option), End; It != End;
             ++It) {
            Command.Options.push_back((*It)[2]);
        }
        Commands.push_back(Command);
    }
    return Commands;
}

/// The candidates the completion offers for the words (the last one being completed).
std::vector<std::string> Complete(const std::string& AWords) {
    const std::string Script = std::string(OVNET_HELP_DIR) + "/ovnet";
    std::istringstream Lines(Output("bash -c 'source \"$0\"; COMP_WORDS=(" + AWords +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _ovnet; "
                                    "printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
                                    Script));
    std::vector<std::string> Candidates;
    for (std::string Line; std::getline(Lines, Line);) {
        if (!Line.empty()) {
            Candidates.push_back(Line);
        }
    }
    return Candidates;
}

bool Offers(const std::vector<std::string>& ACandidates, const std::string& AWord) {
    return std::find(ACandidates.begin(), ACandidates.end(), AWord) != ACandidates.end();
}

TEST(OvnetHelpFiles, TheHelpListsCommands) {
    const auto Commands = CommandsOfHelp();
    EXPECT_GT(Commands.size(), 10u);
    EXPECT_TRUE(std::any_of(Commands.begin(), Commands.end(), [](const TCommandHelp& C) {
        return C.Name == "decode" && Offers(C.Options, "--lossy");
    }));
}

TEST(OvnetHelpFiles, ManualPageHasEveryCommandWithItsUsage) {
    const std::string Page = ReadFile(std::string(OVNET_HELP_DIR) + "/ovnet.1");
    ASSERT_FALSE(Page.empty());
    EXPECT_NE(Page.find(".TH OVNET 1"), std::string::npos);
    for (const TCommandHelp& Command : CommandsOfHelp()) {
        SCOPED_TRACE(Command.Name);
        EXPECT_NE(Page.find("\n.TP\n\\fB" + Command.Name + "\\fR"), std::string::npos);
        for (const std::string& Option : Command.Options) {
            if (Option == "--help") {
                continue;
            }
            // Minus signs are escaped in the page.
            const std::string Escaped = std::regex_replace(Option, std::regex("-"), "\\-");
            EXPECT_NE(Page.find(Escaped), std::string::npos) << Option;
        }
    }
}

TEST(OvnetHelpFiles, CompletionOffersEveryCommandAndOption) {
    const auto Commands = CommandsOfHelp();
    for (const TCommandHelp& Command : Commands) {
        SCOPED_TRACE(Command.Name);
        EXPECT_TRUE(Offers(Complete("ovnet " + Command.Name.substr(0, 1)), Command.Name));
        EXPECT_TRUE(Offers(Complete("ovnet help " + Command.Name.substr(0, 1)), Command.Name));
        for (const std::string& Option : Command.Options) {
            EXPECT_TRUE(Offers(Complete("ovnet " + Command.Name + " x " + Option), Option))
                << Option;
        }
        // A word that is not an option is left to bash's file names.
        EXPECT_TRUE(Complete("ovnet " + Command.Name + " x").empty());
    }
    EXPECT_TRUE(Offers(Complete("ovnet --v"), "--version"));
    EXPECT_TRUE(Complete("ovnet nosuchcommand -").empty());
}

} // namespace
