// Runs one of our command-line programs from a test, in a temporary folder of its own, and
// keeps what it printed as lines.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quellin::testing {

struct ToolResult {
    std::vector<std::string> out;
    std::vector<std::string> err;
    int status = -1; // the exit status, or -1 when the program did not exit normally
};

inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ToolFolder {
public:
    // pattern: a mkdtemp pattern such as "/tmp/name_XXXXXX"; Path() is empty if it failed.
    explicit ToolFolder(std::string pattern) {
        if (mkdtemp(pattern.data()))
            m_Path = pattern;
    }
    ~ToolFolder() {
        std::error_code ignored;
        if (!m_Path.empty())
            std::filesystem::remove_all(m_Path, ignored);
    }
    ToolFolder(const ToolFolder&) = delete;
    ToolFolder& operator=(const ToolFolder&) = delete;

    const std::string& Path() const { return m_Path; }

    // Writes a file in the folder; its full path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = m_Path + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs program with arguments (shell words, quoted by the caller), its output kept.
    ToolResult Run(const std::string& program, const std::string& arguments) const {
        const std::string cmd =
            "'" + program + "' " + arguments + " > '" + m_Path + "/out' 2> '" + m_Path + "/err'";
        const int raw = std::system(cmd.c_str());
        ToolResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = ReadLines(m_Path + "/out");
        r.err = ReadLines(m_Path + "/err");
        return r;
    }

private:
    std::string m_Path;
};

} // namespace quellin::testing
