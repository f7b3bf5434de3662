// The quellin command line: our options are read and taken out of argv, everything else is
// left for Qt in its order; bad addresses are refused. Then the real program, run as a user
// runs it, for --help, --version and a bad value (none of which needs a display).

#include "QuellinOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// One row of the parse table. When ok is false, only the error text is checked, and address, help
// and left are ignored.
struct ParseCase {
    const char* what;
    std::vector<std::string> args; // after the program name
    bool ok;
    std::string address;
    bool help;
    std::vector<std::string> left; // what Qt gets after the program name
};

// Makes googletest print a failing case by its name rather than as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, TakesOurOptionsAndLeavesTheRest) {
    const ParseCase& c = GetParam();
    // storage owns the strings and is not changed afterwards, so the char pointers taken from it
    // stay valid during the parse.
    std::vector<std::string> storage{"quellin"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(s.data());
    // argv ends with a null pointer like a real one, and argc does not count it.
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());

    quellin::QuellinOptions opts;
    std::string error;
    // The parser is expected to compact argv in place and lower argc; the checks below read the
    // shortened array.
    ASSERT_EQ(quellin::ParseQuellinArgs(&argc, argv.data(), &opts, &error), c.ok) << error;
    if (!c.ok) {
        EXPECT_EQ(error, "--server needs an IPv4 address such as 127.0.0.1");
        return;
    }
    EXPECT_EQ(opts.ServerAddress, c.address);
    EXPECT_EQ(opts.Help, c.help);
    // argc counts the program name plus what is left for Qt; e.g. QtOptionsKeptInOrder starts at 6
    // and should end at 4.
    ASSERT_EQ(argc, static_cast<int>(c.left.size()) + 1);
    EXPECT_STREQ(argv[0], "quellin");
    for (size_t i = 0; i < c.left.size(); ++i)
        EXPECT_EQ(argv[i + 1], c.left[i]);
    // The removed entries must leave no gap: the null terminator moves down to argv[argc].
    EXPECT_EQ(argv[argc], nullptr);
}

// The last argument names each instantiated test after its what field, so those names must stay
// unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Quellin, ParseTable,
    ::testing::Values(
        ParseCase{"NoArguments", {}, true, "", false, {}},
        ParseCase{"Server", {"--server", "127.0.0.1"}, true, "127.0.0.1", false, {}},
        ParseCase{
            "ServerWithEquals", {"--server=192.168.20.254"}, true, "192.168.20.254", false, {}},
        ParseCase{"QtOptionsKeptInOrder",
                  {"-platform", "offscreen", "--server", "10.0.0.1", "-reverse"},
                  true,
                  "10.0.0.1",
                  false,
                  {"-platform", "offscreen", "-reverse"}},
        ParseCase{"Help", {"-h"}, true, "", true, {}},
        ParseCase{"LastServerWins",
                  {"--server", "1.2.3.4", "--server=5.6.7.8"},
                  true,
                  "5.6.7.8",
                  false,
                  {}},
        ParseCase{"MissingValue", {"--server"}, false, "", false, {}},
        ParseCase{"EmptyValue", {"--server="}, false, "", false, {}},
        ParseCase{"HostName", {"--server", "localhost"}, false, "", false, {}},
        ParseCase{"OctetTooBig", {"--server", "256.0.0.1"}, false, "", false, {}},
        ParseCase{"ThreeFields", {"--server", "10.0.1"}, false, "", false, {}},
        ParseCase{"FiveFields", {"--server", "10.0.0.1.5"}, false, "", false, {}},
        ParseCase{"LeadingZero", {"--server", "010.0.0.1"}, false, "", false, {}},
        ParseCase{"TrailingDot", {"--server", "10.0.0.1."}, false, "", false, {}},
        ParseCase{"Port", {"--server", "10.0.0.1:3561"}, false, "", false, {}},
        ParseCase{"LongField", {"--server", "1.2.3.0000000000000000000001"}, false, "", false, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.what; });

// status stays -1 when the program could not be started or did not exit normally.
struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun RunQuellin(const std::string& args) {
    ProgramRun run;
    // No display: these options must be answered before Qt needs one.
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY " QUELLIN_PROGRAM " " + args + " 2>&1";
    // QUELLIN_PROGRAM is a string literal joined to its neighbours at compile time, and 2>&1 sends
    // stderr into the same pipe.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buf[512];
    size_t n = 0;
    // Reads until end of file, so out holds everything the program printed.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        run.out.append(buf, n);
    const int status = ::pclose(pipe);
    // pclose gives the raw wait status; WEXITSTATUS extracts the exit code from it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(QuellinProgram, AnswersHelpAndVersionWithoutADisplay) {
    const ProgramRun help = RunQuellin("--help");
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can only match at the start, so this checks that the output begins
    // with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: quellin [--server ADDRESS]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--server ADDRESS  fill in ADDRESS"), std::string::npos);

    const ProgramRun version = RunQuellin("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quellin ") + QUELLIN_VERSION_EXPECTED + "\n");
}

TEST(QuellinProgram, RefusesABadAddressWithUsage) {
    const ProgramRun bad = RunQuellin("--server 1.2.3");
    // A bad value exits with status 2, printing the error, a blank line and then the usage.
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(
        bad.out.rfind("quellin: --server needs an IPv4 address such as 127.0.0.1\n\nUsage:", 0), 0u)
        << bad.out;
}

} // namespace
