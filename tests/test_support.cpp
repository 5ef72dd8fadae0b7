/*
 * Gives tests throwaway directories, whole-file reads and writes, and a way to run a program and
 * collect its results. run_program builds one shell command, sends both output streams to files in
 * its own TempDir and reads them back before that directory goes. TempDir and ScopedCwd undo their
 * work in their destructors, so cleanup follows scope order.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "pocketmsx-test-XXXXXX").string();
    // mkdtemp fills in the X's inside the string itself. On failure `path` stays empty, which the
    // destructor checks before removing anything.
    char* p = mkdtemp(tmpl.data());
    path = p ? p : "";
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream f(path, std::ios::binary);
    f << content;
}

std::string read_file(const std::string& path) {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::string& shell_prefix) {
    TempDir io;
#ifdef POCKETMSX_RUN_EMULATOR
    // A cross build's programs run through the emulator that runs the tests.
    std::string cmd = shell_prefix + POCKETMSX_RUN_EMULATOR + " " + POCKETMSX_BIN_DIR + "/" + program;
#else
    std::string cmd = shell_prefix + POCKETMSX_BIN_DIR + "/" + program;
#endif
    for (const std::string& a : args) {
        cmd += " '";
        // A quote inside an argument closes the quoting, adds an escaped quote and reopens it:
        // it's becomes 'it'\''s'.
        for (char c : a) cmd += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    cmd += " >" + io.file("out") + " 2>" + io.file("err");
    RunResult r;
    const int rc = std::system(cmd.c_str());
    // system() returns a wait status, which must be decoded to get the exit code.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = read_file(io.file("out"));
    r.err = read_file(io.file("err"));
    return r;
}

bool prepare_run_dir(const std::string& dir, bool with_fmpac) {
    const std::pair<const char*, const char*> files[] = {
        {"msx.rom", "cbios_main_msx1.rom"},   {"msx2.rom", "cbios_main_msx2.rom"},
        {"msx2ext.rom", "cbios_sub.rom"},     {"msx2pext.rom", "cbios_sub.rom"},
        {"msx2p.rom", "cbios_main_msx2+.rom"}, {"fmpac.rom", "cbios_music.rom"},
    };
    for (const auto& [name, source] : files) {
        if (!with_fmpac && std::string(name) == "fmpac.rom") continue;
        std::error_code ec;
        std::filesystem::copy_file(std::string(POCKETMSX_CBIOS_DIR) + "/" + source, dir + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        // Stops at the first failed copy; files already copied stay in `dir`.
        if (ec) return false;
    }
    std::error_code ec;
    std::filesystem::copy(POCKETMSX_ASSETS_DIR, dir,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ec);
    return !ec;
}


ScopedCwd::ScopedCwd(const std::string& dir) {
    char buf[4096];
    // If the old directory cannot be read, "." makes the later restore change nothing.
    old = getcwd(buf, sizeof buf) ? buf : ".";
    if (chdir(dir.c_str()) != 0) std::perror("chdir");
}

ScopedCwd::~ScopedCwd() {
    if (chdir(old.c_str()) != 0) std::perror("chdir");
}
