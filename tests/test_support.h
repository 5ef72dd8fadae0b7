// Helpers shared by the test suites: temporary working directories and running the headless
// runner as a separate process.
#pragma once

#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with its contents at the end.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Makes `dir` a working directory the program starts in: C-BIOS's ROM files under the system
// ROM names it expects (msx.rom, msx2.rom, msx2ext.rom, msx2p.rom, msx2pext.rom; fmpac.rom too
// when `with_fmpac`) and the generated pictures, keyboard skin and help text of build/assets.
// False when C-BIOS is not installed.
bool prepare_run_dir(const std::string& dir, bool with_fmpac = false);

// Changes the working directory for the lifetime of the object.
struct ScopedCwd {
    std::string old;
    explicit ScopedCwd(const std::string& dir);
    ~ScopedCwd();
};

struct RunResult {
    int status = -1;     // exit status, or -1 when it did not exit normally
    std::string out;     // standard output
    std::string err;     // standard error
};

// Runs build/bin/<program> with the arguments; `shell_prefix` (shell commands ending in "exec ",
// e.g. "ulimit -v 32768; exec ") goes before it.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& shell_prefix = "");
