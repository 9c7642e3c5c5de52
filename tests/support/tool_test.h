// The fixture of the end-to-end tests: a scratch directory of the test's
// own, files made in it, and the tool run there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixture.h"
#include "tests/support/run_tool.h"

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDirectory();
        // Open to others, so that the runs as an unprivileged user reach it.
        namespace fs = std::filesystem;
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override { removeTree(root); }

    // The path of `name` below the root.
    std::string path(const std::string& name) const { return root + "/" + name; }

    // Creates the directory `name` below the root and returns its path.
    std::string directory(const std::string& name) {
        std::filesystem::create_directories(std::filesystem::u8path(path(name)));
        return path(name);
    }

    // Writes the file `name` below the root, and the directories it lies in.
    void file(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::u8path(path(name)).parent_path());
        writeFile(path(name), bytes);
    }

    // Runs the tool in the root with `args`.
    ToolRun run(const std::vector<std::string>& args) { return runTool({args, root, "", false}); }

    // Checks one run against its exact streams, "\n" standing for the tool's line ending.
    static void expectRun(const ToolRun& got, const std::string& out, const std::string& err, int status) {
        EXPECT_EQ(got.out, withNewlines(out));
        EXPECT_EQ(got.err, withNewlines(err));
        EXPECT_EQ(got.exitCode, status);
    }

    // One call of a table of cases, with the exact streams and status it must give.
    struct ExpectedCall {
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };

    // Runs `call` in the root and checks it as expectRun does, traced by its arguments.
    void expectCall(const ExpectedCall& call) {
        SCOPED_TRACE(joined(call.args));
        expectRun(run(call.args), call.out, call.err, call.status);
    }

    // The arguments, joined, for a trace.
    static std::string joined(const std::vector<std::string>& args) {
        std::string text;
        for (const std::string& arg : args) text += (text.empty() ? "" : " ") + ("'" + arg + "'");
        return text;
    }

    std::string root;
};
