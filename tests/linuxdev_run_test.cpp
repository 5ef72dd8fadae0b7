// The real program on the Linux device backend (bin/pocketmsx-fb), driven through stand-ins: a
// FIFO carries the button presses, a regular file is the framebuffer, another receives the
// sound. What it shows is compared with the headless runner's pictures of the same presses.
#include "platform/platform.h"
#include "platform/png_io.h"
#include "test_support.h"

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string HELLO_ROM = POCKETMSX_SHARED_DIR "/testdata/msxgl/s_hello.rom";
// 153600 bytes, two for each pixel. framebuffer_picture() takes a file of another length as no
// picture at all.
constexpr size_t PICTURE_BYTES = 320 * 240 * 2;
constexpr int BUTTON_Y = 42;  // Left Shift
// Wall-clock waits, long enough for the program under an emulator on a loaded machine.
constexpr auto PATIENCE = 120s;

// The framebuffer file as a picture.
PlatPicture framebuffer_picture(const std::string& path) {
    // Nothing synchronises this read with the program's drawing, so it may catch parts of two
    // pictures. shows() then finds no match and reads again.
    const std::string raw = read_file(path);
    PlatPicture p;
    if (raw.size() != PICTURE_BYTES) return p;
    p.w = 320;
    p.h = 240;
    p.rgb.resize(320 * 240 * 3);
    for (size_t i = 0; i < 320 * 240; ++i) {
        // Low byte first: the bytes 0x34 0x12 give 0x1234. Without the casts to uint8_t a char
        // above 0x7F could be negative and fill the upper bits with ones.
        const uint16_t px = uint16_t(uint8_t(raw[2 * i]) | uint8_t(raw[2 * i + 1]) << 8);
        plat_unmap_rgb(px, p.rgb[3 * i], p.rgb[3 * i + 1], p.rgb[3 * i + 2]);
    }
    return p;
}

// A file that cannot be examined counts as empty.
size_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

// The program started in the background with the device paths in its environment.
struct Running {
    pid_t pid = -1;
    // Filled by waitpid(), so it says something about the program's end only once `exited` is
    // true.
    int status = 0;
    bool exited = false;

    Running(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            const std::string& out, const std::string& err) {
        std::vector<std::string> argv;
#ifdef POCKETMSX_RUN_EMULATOR
        // Split at white space, so "emu -x" puts two arguments ahead of the program's path, and
        // the first of them becomes the file that execv() starts.
        std::istringstream emulator(POCKETMSX_RUN_EMULATOR);
        for (std::string w; emulator >> w;) argv.push_back(w);
#endif
        argv.push_back(std::string(POCKETMSX_BIN_DIR) + "/pocketmsx-fb");
        argv.insert(argv.end(), args.begin(), args.end());
        pid = fork();
        // The parent leaves here, with pid -1 if the fork failed. What follows runs in the child,
        // so the environment and the output of the test process stay as they were.
        if (pid != 0) return;
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> cargv;
        // The pointers lead into the strings of argv, which must not change or move before execv()
        // has used them.
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execv(cargv[0], cargv.data());
        // Reached only when execv() failed. _exit() skips the exit handlers and the buffered
        // output that the child inherited from the test process.
        _exit(127);
    }
    ~Running() {
        // A failed ASSERT leaves the test early and would leave the program running. Once `exited`
        // is set the pid has been reaped and may belong to another process, so it must not be
        // signalled.
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    bool still_running() {
        if (exited) return false;
        // With WNOHANG the result is 0 while the program runs and its pid once it has ended. That
        // answer comes once: a later waitpid() would fail and look like a running program, which
        // is why `exited` remembers it.
        exited = waitpid(pid, &status, WNOHANG) == pid;
        return !exited;
    }
    // Waits for the end; false after `limit`.
    bool wait(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (still_running()) {
            // The deadline is looked at after the program's state, so an end during the last sleep
            // still counts as in time.
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

struct DeviceRun : testing::Test {
    TempDir tmp;
    std::string run_dir, ref_dir, dev;

    void SetUp() override {
        if (!fs::exists(POCKETMSX_CBIOS_DIR "/cbios_main_msx2.rom")) GTEST_SKIP() << "needs C-BIOS";
        if (!fs::exists(HELLO_ROM)) GTEST_SKIP() << "needs " << HELLO_ROM;
        run_dir = tmp.file("run");
        ref_dir = tmp.file("ref");
        dev = tmp.file("dev");
        // The runner and the program get directories with the same contents but do not share one,
        // so files written by the first cannot change what the second shows.
        for (const std::string& d : {run_dir, ref_dir}) {
            fs::create_directories(d);
            ASSERT_TRUE(prepare_run_dir(d));
            fs::copy_file(HELLO_ROM, d + "/carta.rom");
        }
        fs::create_directories(dev + "/input");
        ASSERT_EQ(mkfifo((dev + "/input/event0").c_str(), 0600), 0);
        // The file needs its full size before the start, because the program refuses a picture
        // file of another size.
        write_file(dev + "/fb", std::string(PICTURE_BYTES, '\0'));
        write_file(dev + "/dsp", "");
        write_file(dev + "/tty", "");
    }

    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"POCKETMSX_FB", dev + "/fb"},     {"POCKETMSX_INPUT", dev + "/input"},
                {"POCKETMSX_DSP", dev + "/dsp"},   {"POCKETMSX_MIXER", dev + "/mixer"},
                {"POCKETMSX_TTY", dev + "/tty"}};
    }

    // Polls the framebuffer file until it shows `want`; false after PATIENCE or when the program
    // ended.
    bool shows(Running& r, const PlatPicture& want) {
        const auto end = Clock::now() + PATIENCE;
        while (Clock::now() < end && r.still_running()) {
            if (framebuffer_picture(dev + "/fb").rgb == want.rgb) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
};

// `value` is 1 for a press, 2 for a repeat and 0 for a release. The EV_SYN record closes the
// report; both go out in one write, small enough for a FIFO to take undivided.
void send_key(int fd, int code, int value) {
    input_event ev[2]{};
    ev[0].type = EV_KEY;
    ev[0].code = uint16_t(code);
    ev[0].value = value;
    ev[1].type = EV_SYN;
    ASSERT_EQ(write(fd, ev, sizeof ev), ssize_t(sizeof ev));
}

TEST_F(DeviceRun, MenuThenGameAsTheRunnerShowsThemWithSoundAtTheRealRate) {
    // The runner: the menu is up at 1250 ms; Y leaves it at 1300 and the sample shows its text.
    const RunResult ref = run_program("pocketmsx-run", {"--dir", ref_dir, "--press", "Y@1300", "--shot",
                                                        "1250:" + tmp.file("menu.png"), "--shot",
                                                        "4000:" + tmp.file("game.png"), "--until", "4000"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    PlatPicture menu, game;
    ASSERT_TRUE(png_read_rgb(tmp.file("menu.png").c_str(), menu));
    ASSERT_TRUE(png_read_rgb(tmp.file("game.png").c_str(), game));
    // Were the two pictures equal, the second shows() below would succeed without the button
    // having done anything.
    ASSERT_NE(menu.rgb, game.rgb);

    // On Linux a FIFO opened for reading and writing does not wait for the other side, so this can
    // come before the program starts.
    const int buttons = open((dev + "/input/event0").c_str(), O_RDWR);
    ASSERT_GE(buttons, 0);
    Running prog({"--dir", run_dir, "--stats", "--until", "600000"}, env(), tmp.file("out"), tmp.file("err"));
    ASSERT_GT(prog.pid, 0);

    // The press waits for the picture and not for a fixed time, since the start takes an unknown
    // while on the wall clock.
    EXPECT_TRUE(shows(prog, menu)) << "the menu does not appear\n" << read_file(tmp.file("err"));
    send_key(buttons, BUTTON_Y, 1);
    send_key(buttons, BUTTON_Y, 2);  // the key's repeat: not a second press
    std::this_thread::sleep_for(150ms);
    send_key(buttons, BUTTON_Y, 0);
    EXPECT_TRUE(shows(prog, game)) << "the sample does not appear\n" << read_file(tmp.file("err"));

    // The sound file grows at 44100 frames of 4 bytes a second.
    const auto t0 = Clock::now();
    const size_t b0 = file_size(dev + "/dsp");
    std::this_thread::sleep_for(2s);
    const size_t b1 = file_size(dev + "/dsp");
    // The sleep may last longer than asked, so the rate is taken over the measured time. 176400
    // bytes a second are expected, with 10 percent allowed either way.
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_NEAR(double(b1 - b0) / s, 44100.0 * 4, 44100.0 * 4 * 0.1) << b1 - b0 << " bytes in " << s << " s";
    EXPECT_EQ(b1 % 4, 0u);

    // Ended from outside, it puts the console back before it goes.
    ASSERT_TRUE(prog.still_running()) << read_file(tmp.file("err"));
    kill(prog.pid, SIGTERM);
    ASSERT_TRUE(prog.wait(60s));
    // The program must die of the signal itself. Tidying up and then leaving with an exit code
    // would not pass.
    EXPECT_TRUE(WIFSIGNALED(prog.status) && WTERMSIG(prog.status) == SIGTERM) << prog.status;
    // The sequences hide the cursor and show it again. Comparing the whole file also proves that
    // neither was written twice.
    EXPECT_EQ(read_file(dev + "/tty"), "\033[?25l\033[?25h");
    close(buttons);
}

TEST_F(DeviceRun, StartsWithoutSoundAndEndsWhenAsked) {
    const RunResult ref = run_program("pocketmsx-run", {"--dir", ref_dir, "--shot", "1250:" + tmp.file("menu.png"),
                                                        "--until", "1250"});
    ASSERT_EQ(ref.status, 0) << ref.err;
    PlatPicture menu;
    ASSERT_TRUE(png_read_rgb(tmp.file("menu.png").c_str(), menu));

    // The environment still names this path, so the program meets a configured device that does
    // not exist.
    fs::remove(dev + "/dsp");
    // The end lies well after the menu's appearance at 1250, because shows() gives up as soon as
    // the program has ended.
    Running prog({"--dir", run_dir, "--until", "3000"}, env(), tmp.file("out"), tmp.file("err"));
    EXPECT_TRUE(shows(prog, menu)) << read_file(tmp.file("err"));
    ASSERT_TRUE(prog.wait(PATIENCE));
    const std::string err = read_file(tmp.file("err"));
    EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 0) << prog.status << "\n" << err;
    EXPECT_NE(err.find("no sound: " + dev + "/dsp"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dev + "/dsp")) << "a missing device is not made a file";
    EXPECT_EQ(read_file(dev + "/tty"), "\033[?25l\033[?25h");
}

TEST_F(DeviceRun, FramebufferOfAnotherSizeIsRefusedWithAMessage) {
    // A filling other than zero makes even black pixels drawn into the file noticeable.
    write_file(dev + "/fb", std::string(640 * 480 * 2, '\x55'));
    // Without --until nothing but the refusal ends the program, so a run that accepted the file
    // would fail at the wait.
    Running prog({"--dir", run_dir}, env(), tmp.file("out"), tmp.file("err"));
    ASSERT_TRUE(prog.wait(PATIENCE));
    const std::string err = read_file(tmp.file("err"));
    EXPECT_TRUE(WIFEXITED(prog.status) && WEXITSTATUS(prog.status) == 1) << prog.status << "\n" << err;
    EXPECT_NE(err.find(dev + "/fb is neither a framebuffer device nor a 320x240 RGB565 picture"), std::string::npos)
        << err;
    EXPECT_EQ(read_file(dev + "/fb"), std::string(640 * 480 * 2, '\x55')) << "nothing drawn into it";
    EXPECT_EQ(read_file(dev + "/tty"), "") << "the console is not touched";
}

} // namespace
