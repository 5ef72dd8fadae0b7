#include "window_support.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

extern char** environ;

namespace {

// The environment of this process with `extra` entries ("NAME=value") put over it.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& x : extra) replaced |= x.substr(0, x.find('=')) == name;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (std::string& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts `argv` (looked up in PATH when it has no slash) in `cwd` (when not empty) with `env`;
// `out_fd` (when >= 0) becomes its standard output, `keep_fd` stays open in it; standard input
// is /dev/null. The child's pid, or -1.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const std::string& cwd, int out_fd,
            int keep_fd = -1) {
    std::vector<char*> a = pointers(argv), e = pointers(env);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    if (out_fd >= 0) dup2(out_fd, 1);
    if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvpe(a[0], a.data(), e.data());
    _exit(127);
}

int wait_status(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool read_png_rgb(const std::string& path, RgbPicture& out) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    out.w = int(img.width);
    out.h = int(img.height);
    out.rgb.assign(PNG_IMAGE_SIZE(img), 0);
    if (!png_image_finish_read(&img, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&img);
        return false;
    }
    return true;
}

int run_with_display(const std::vector<std::string>& argv, const std::string& display, std::string* out) {
    std::vector<std::string> extra;
    if (!display.empty()) extra.push_back("DISPLAY=" + display);
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0) return -1;
    const pid_t pid = spawn(argv, environment(extra), "", out ? fds[1] : -1);
    if (out) {
        close(fds[1]);
        char buf[512];
        ssize_t n;
        out->clear();
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
        close(fds[0]);
    }
    if (pid < 0) return -1;
    return wait_status(pid);
}

bool window_tools_present() {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (run_with_display({"sh", "-c", "command -v \"$0\" >/dev/null", tool}, "") != 0) return false;
    return true;
}

WindowRun::~WindowRun() {
    if (program > 0) stop(2);
    if (server > 0) {
        kill(server, SIGTERM);
        wait_status(server);
    }
}

bool WindowRun::start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& name, double timeout_s) {
    if (!prepare_run_dir(dir.path, true)) {
        error = "C-BIOS or the assets are missing";
        return false;
    }
    // Xvfb picks a free display and writes its number to the pipe.
    int fds[2];
    if (pipe(fds) != 0) {
        error = "pipe";
        return false;
    }
    server = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                   environment({}), "", -1, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (server < 0 || number.empty()) {
        error = "Xvfb did not start";
        return false;
    }
    display = ":" + number;

    std::vector<std::string> argv = {std::string(POCKETMSX_BIN_DIR) + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    // The X and SDL libraries keep blocks until the process ends, which the sanitizer build's
    // leak check would report as the program's exit status: it is left to the other suites.
    std::vector<std::string> extra = {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy",
                                      "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
    extra.insert(extra.end(), env.begin(), env.end());
    program = spawn(argv, environment(extra), dir.path, -1);
    if (program < 0) {
        error = "the program did not start";
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeout_s * 1000));
    while (std::chrono::steady_clock::now() < end) {
        if (find_window()) {
            sleep_ms(300);  // the first frames reach the window
            // The window first shown can be replaced (the renderer may create the window again):
            // the id is looked up once more after the first frames.
            find_window();
            return true;
        }
        if (!running()) {
            error = "the program ended before its window was shown";
            return false;
        }
        sleep_ms(100);
    }
    error = "no window within the time";
    return false;
}

bool WindowRun::find_window() {
    std::string out;
    if (run_with_display({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(program)}, display, &out) != 0)
        return false;
    out = trim(out);
    if (out.empty()) return false;
    // The newest window is listed last.
    const size_t nl = out.rfind('\n');
    window = nl == std::string::npos ? out : out.substr(nl + 1);
    return true;
}

// Keys go through XTEST to the focused window (SDL ignores events sent to a window directly):
// the window is given the focus first (there is no window manager to do it). When the window
// known has gone (replaced by a new one, or not yet mapped), it is looked up again and asked once more.
bool WindowRun::with_window(const std::function<bool()>& act) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (act()) return true;
        sleep_ms(200);
        find_window();
    }
    return false;
}

bool WindowRun::focused_key(const char* action, const std::string& name) {
    return with_window([&] { return run_with_display({"xdotool", "windowfocus", "--sync", window, action, name}, display) == 0; });
}

bool WindowRun::key(const std::string& name) { return focused_key("key", name); }
bool WindowRun::key_down(const std::string& name) { return focused_key("keydown", name); }
bool WindowRun::key_up(const std::string& name) { return focused_key("keyup", name); }

bool WindowRun::grab(const std::string& png_path) {
    return with_window([&] { return run_with_display({"import", "-window", window, png_path}, display) == 0; });
}

bool WindowRun::geometry(int& w, int& h) {
    std::string out;
    if (!with_window([&] { return run_with_display({"xdotool", "getwindowgeometry", "--shell", window}, display, &out) == 0; }))
        return false;
    w = h = -1;
    size_t at;
    if ((at = out.find("WIDTH=")) != std::string::npos) w = std::atoi(out.c_str() + at + 6);
    if ((at = out.find("HEIGHT=")) != std::string::npos) h = std::atoi(out.c_str() + at + 7);
    return w > 0 && h > 0;
}

bool WindowRun::running() {
    if (program <= 0) return false;
    int st;
    const pid_t r = waitpid(program, &st, WNOHANG);
    if (r == 0) return true;
    program = -1;
    return false;
}

int WindowRun::wait_exit(double timeout_s) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(timeout_s * 1000));
    while (program > 0 && std::chrono::steady_clock::now() < end) {
        int st;
        const pid_t r = waitpid(program, &st, WNOHANG);
        if (r == program) {
            program = -1;
            return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        }
        sleep_ms(50);
    }
    return program > 0 ? -2 : -1;
}

int WindowRun::stop(double grace_s) {
    if (program <= 0) return -1;
    kill(program, SIGTERM);
    const int st = wait_exit(grace_s);
    if (st != -2) return st;
    kill(program, SIGKILL);
    wait_status(program);
    program = -1;
    return -1;
}
