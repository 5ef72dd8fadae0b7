// The Linux device backend against stand-ins: framebuffer geometries and the stand-in picture
// file, FIFOs fed with input event records, a file receiving the sound, a file standing in for
// the console, also when a signal ends the program, and the host's local time for the clock chip.
#include "frontend/input.h"
#include "platform/linuxdev.h"
#include "platform/platform.h"
#include "test_support.h"

#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr size_t PICTURE_BYTES = 320 * 240 * 2;

// A backend configured with stand-ins only: nothing of this machine's own devices is touched.
struct Backend : testing::Test {
    TempDir dir;
    LinuxDevConfig cfg;

    // The configuration is handed over before a test makes its first plat_ call. The sound and
    // mixer files are named but not created: a test that wants sound writes cfg.paths.dsp itself,
    // and one relies on its absence.
    void SetUp() override {
        cfg.paths.fb = dir.file("fb");
        cfg.paths.input = dir.file("input");
        cfg.paths.dsp = dir.file("dsp");
        cfg.paths.mixer = dir.file("mixer");
        cfg.paths.tty = dir.file("tty");
        fs::create_directories(cfg.paths.input);
        write_file(cfg.paths.fb, std::string(PICTURE_BYTES, '\0'));
        write_file(cfg.paths.tty, "");
        linuxdev_configure(cfg);
    }
    // The backend's state outlives the fixture, so it is shut down here for the next test to start
    // afresh. It also runs after tests that have already called plat_quit().
    void TearDown() override { plat_quit(); }

    // Makes a FIFO in the input directory. EXPECT is used because an ASSERT cannot leave a
    // function that returns a value.
    std::string fifo(const std::string& name) {
        const std::string path = dir.file("input/" + name);
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
};

// ---- display ------------------------------------------------------------------------------------

fb_var_screeninfo var_info(uint32_t w, uint32_t h, uint32_t bpp, uint32_t virtual_h) {
    fb_var_screeninfo v{};
    v.xres = v.xres_virtual = w;
    v.yres = h;
    v.yres_virtual = virtual_h;
    v.bits_per_pixel = bpp;
    // Each field is the position of its lowest bit, its length and the bit order: red has 5 bits
    // from bit 11, green 6 from bit 5 and blue 5 from bit 0, which is RGB565.
    v.red = {11, 5, 0};
    v.green = {5, 6, 0};
    v.blue = {0, 5, 0};
    return v;
}

// `line` is the distance between two lines in bytes and may exceed the visible 640; `memory` is
// what the device really has, whatever the virtual height promises.
fb_fix_screeninfo fix_info(uint32_t line, uint32_t memory) {
    fb_fix_screeninfo f{};
    f.type = FB_TYPE_PACKED_PIXELS;
    f.line_length = line;
    f.smem_len = memory;
    return f;
}

TEST(FbLayout, GeometriesAreUsedOrRefusedWithTheirReason) {
    struct Case {
        const char* what;
        fb_var_screeninfo var;
        fb_fix_screeninfo fix;
        int pages;            // 0: refused
        size_t line_bytes;
        size_t first_page;
        const char* why;      // part of the refusal
    };
    fb_var_screeninfo bgr = var_info(320, 240, 16, 240);
    // Red and blue trade places while the lengths stay the same, so only a check of the positions
    // can tell this from RGB565.
    std::swap(bgr.red, bgr.blue);
    fb_var_screeninfo rgb555 = var_info(320, 240, 16, 240);
    rgb555.red = {10, 5, 0};
    rgb555.green = {5, 5, 0};
    fb_var_screeninfo no_fields = var_info(320, 240, 16, 240);
    // Fields of length zero say nothing about the colours. Such a driver is accepted, unlike one
    // that states a different layout.
    no_fields.red = no_fields.green = no_fields.blue = {0, 0, 0};
    fb_var_screeninfo scrolled = var_info(320, 240, 16, 300);
    // The visible page starts 60 lines down, at byte 60 * 640 = 38400. The 300 lines leave room
    // for exactly that page and no second one.
    scrolled.yoffset = 60;
    fb_var_screeninfo shifted = var_info(320, 240, 16, 240);
    shifted.xres_virtual = 400;
    // A virtual width of 400 pixels makes lines of 800 bytes, and the shift of 80 pixels starts
    // the page at byte 160.
    shifted.xoffset = 80;
    // The number of pages follows from the virtual height and the memory together. With 480
    // virtual lines but 640 * 300 = 192000 bytes, one page of 153600 fits and two do not, so the
    // answer is 1. A line length of 0 is replaced by the virtual width times two bytes.
    const Case cases[] = {
        {"one page", var_info(320, 240, 16, 240), fix_info(640, 640 * 240), 1, 640, 0, nullptr},
        {"two pages, padded lines", var_info(320, 240, 16, 480), fix_info(1024, 1024 * 480), 2, 1024, 0, nullptr},
        {"room for two pages only virtually", var_info(320, 240, 16, 480), fix_info(640, 640 * 300), 1, 640, 0,
         nullptr},
        {"line length from the virtual width", var_info(320, 240, 16, 240), fix_info(0, 640 * 240), 1, 640, 0,
         nullptr},
        {"page on screen scrolled down", scrolled, fix_info(640, 640 * 300), 1, 640, 60 * 640, nullptr},
        {"page on screen shifted right", shifted, fix_info(800, 800 * 240), 1, 800, 160, nullptr},
        {"driver without colour fields", no_fields, fix_info(640, 640 * 240), 1, 640, 0, nullptr},
        {"VGA size", var_info(640, 480, 16, 480), fix_info(1280, 1280 * 480), 0, 0, 0, "is 640x480 at 16 bits"},
        {"32 bits", var_info(320, 240, 32, 240), fix_info(1280, 1280 * 240), 0, 0, 0, "is 320x240 at 32 bits"},
        {"BGR565", bgr, fix_info(640, 640 * 240), 0, 0, 0, "not RGB565"},
        {"RGB555", rgb555, fix_info(640, 640 * 240), 0, 0, 0, "not RGB565"},
        {"lines too short", var_info(320, 240, 16, 240), fix_info(600, 600 * 240), 0, 0, 0, "lines of 600 bytes"},
        {"memory too small", var_info(320, 240, 16, 240), fix_info(640, 640 * 200), 0, 0, 0, "less than a 320x240"},
    };
    for (const Case& c : cases) {
        const FbLayout l = linuxdev_fb_layout(c.var, c.fix);
        EXPECT_EQ(l.ok, c.pages != 0) << c.what << ": " << l.why;
        EXPECT_EQ(l.pages, c.pages) << c.what;
        if (c.pages) {
            EXPECT_EQ(l.line_bytes, c.line_bytes) << c.what;
            EXPECT_EQ(l.first_page, c.first_page) << c.what;
            // The last byte drawn must lie inside the mapping. The final line counts with its
            // visible 640 bytes only: two pages with lines of 1024 end at 239 * 1024 + 640 + 240 *
            // 1024 = 491136, within the 491520 bytes of memory.
            EXPECT_LE(l.first_page + 239 * l.line_bytes + 640 + (l.pages - 1) * 240 * l.line_bytes, l.map_bytes)
                << c.what;
        } else {
            EXPECT_NE(l.why.find(c.why), std::string::npos) << c.what << ": " << l.why;
        }
    }
}

TEST(FbLayout, PagesWithPaddedLinesKeepThePadding) {
    constexpr size_t LINE = 1024;
    // The filling marks bytes that must survive: 640 to 1023 of a line are padding.
    std::vector<uint8_t> page(LINE * 240, 0xEE);
    std::vector<uint16_t> picture(320 * 240);
    // Neighbouring lines differ by 320 * 7 = 2240 at the same column, so a line copied to the
    // wrong place is noticed.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t(i * 7);
    // The page's line length is in bytes, while the picture's is in pixels.
    linuxdev_copy_page(page.data(), LINE, picture.data(), 320);
    for (int y : {0, 1, 120, 239}) {
        EXPECT_EQ(std::memcmp(&page[y * LINE], &picture[y * 320], 640), 0) << "line " << y;
        EXPECT_TRUE(std::all_of(&page[y * LINE + 640], &page[y * LINE + LINE], [](uint8_t b) { return b == 0xEE; }))
            << "padding of line " << y;
    }
}

TEST_F(Backend, StandInFileShowsWhatIsPresented) {
    ASSERT_TRUE(plat_video_open());
    PlatSurface* s = plat_display();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->w, 320);
    ASSERT_EQ(s->h, 240);
    // `pitch` counts pixels here, not bytes, and need not equal the width. Red follows x and green
    // follows y, so swapped or displaced pixels give other values.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) s->pixels[y * s->pitch + x] = plat_map_rgb(uint8_t(x), uint8_t(y), 0x80);
    EXPECT_EQ(read_file(cfg.paths.fb), std::string(PICTURE_BYTES, '\0')) << "drawing alone shows nothing";
    plat_present();
    const std::string shown = read_file(cfg.paths.fb);
    ASSERT_EQ(shown.size(), PICTURE_BYTES);
    for (int y : {0, 100, 239})
        for (int x : {0, 1, 200, 319}) {
            const uint16_t want = plat_map_rgb(uint8_t(x), uint8_t(y), 0x80);
            const size_t at = size_t(y * 320 + x) * 2;
            // The file holds the low byte of a pixel first. The casts keep a negative char from
            // spreading its sign over the high byte.
            EXPECT_EQ(uint8_t(shown[at]) | uint8_t(shown[at + 1]) << 8, want) << x << "," << y;
        }
    // A plain file has one page and no vertical sync to wait for.
    EXPECT_EQ(linuxdev_stats().fb_pages, 1);
    EXPECT_FALSE(linuxdev_stats().vsync);
}

TEST_F(Backend, WhatIsNeitherFramebufferNorPictureFileIsRefused) {
    const struct {
        const char* what;
        std::string content;  // empty: no file
        bool directory;
    } cases[] = {
        {"missing", "", false},
        {"a file of another size", std::string(PICTURE_BYTES * 4, '\0'), false},
        {"a directory", "", true},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh attempt at opening. In the first round nothing is open yet, so
        // this also runs plat_quit() on an idle backend.
        plat_quit();
        fs::remove_all(cfg.paths.fb);
        // The "missing" case takes neither branch and leaves the path without an entry.
        if (c.directory) fs::create_directories(cfg.paths.fb);
        else if (!c.content.empty()) write_file(cfg.paths.fb, c.content);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(plat_video_open()) << c.what;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(cfg.paths.fb), std::string::npos) << c.what << ": " << err;
        // After a refusal there must be no surface left that a caller could draw on.
        EXPECT_EQ(plat_display(), nullptr) << c.what;
    }
}

// ---- console ------------------------------------------------------------------------------------

const std::string HIDE = "\033[?25l";
const std::string SHOW = "\033[?25h";

// Opening the display writes the sequence that hides the cursor, and plat_quit() the one that
// shows it. The backend has to remember that it has done so, since the second call, and a third in
// TearDown(), must add nothing.
TEST_F(Backend, ConsoleGetsItsCursorBackAtTheEnd) {
    ASSERT_TRUE(plat_video_open());
    EXPECT_EQ(read_file(cfg.paths.tty), HIDE);
    plat_quit();
    EXPECT_EQ(read_file(cfg.paths.tty), HIDE + SHOW);
    plat_quit();
    EXPECT_EQ(read_file(cfg.paths.tty), HIDE + SHOW) << "put back once";
}

TEST_F(Backend, ConsoleGetsItsCursorBackWhenASignalEndsTheProgram) {
    for (int sig : {SIGSEGV, SIGABRT, SIGTERM, SIGINT}) {
        // The file starts empty for each signal, so the comparison below sees the output of one
        // child only.
        write_file(cfg.paths.tty, "");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child opens the display itself, after the fork, so the parent never holds one.
            // It leaves through _exit() to stay out of the test framework; code 10 means the
            // display failed to open, 11 that the signal was survived.
            if (!plat_video_open()) _exit(10);
            raise(sig);
            _exit(11);  // the signal did not end it
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << strsignal(sig) << ": exit " << WEXITSTATUS(status);
        // Restoring the console must not hide the cause: the child still has to die of the signal
        // it was sent.
        EXPECT_EQ(WTERMSIG(status), sig) << strsignal(sig);
        EXPECT_EQ(read_file(cfg.paths.tty), HIDE + SHOW) << strsignal(sig);
    }
}

TEST_F(Backend, EmptyTtyLeavesTheConsoleAlone) {
    cfg.paths.tty = "";
    // SetUp() has already handed over a configuration, so the changed one must be passed again to
    // take effect.
    linuxdev_configure(cfg);
    ASSERT_TRUE(plat_video_open());
    plat_quit();
    EXPECT_EQ(read_file(dir.file("tty")), "");
}

// ---- buttons ------------------------------------------------------------------------------------

TEST(Buttons, TheTwelveButtonsOfTheFrontEnd) {
    int buttons = 0;
    // Entries with a negative key code have no key on the device and are left out of the count.
    for (const PadButton& b : PAD_BUTTONS)
        if (b.key_code >= 0) {
            EXPECT_TRUE(linuxdev_button_code(b.key_code)) << b.name;
            ++buttons;
        }
    EXPECT_EQ(buttons, 12);
    // Some of these lie right beside a button, such as 102 and 104 around 103, so a test for a
    // range of codes would be caught.
    for (int code : {0, 2, 30, 44, 100, 102, 104, 107, 109, 0x130})
        EXPECT_FALSE(linuxdev_button_code(code)) << code;
}

// One record as the kernel's event devices deliver it, with its time left at zero.
input_event key(int code, int value) {
    input_event e{};
    e.type = EV_KEY;
    e.code = uint16_t(code);
    e.value = value;
    return e;
}

input_event sync_report() {
    input_event e{};
    e.type = EV_SYN;
    return e;
}

// The writing end of a FIFO, opened without waiting for the reader (read and write).
struct Writer {
    int fd;
    explicit Writer(const std::string& path) : fd(open(path.c_str(), O_RDWR)) {}
    ~Writer() { close_it(); }
    void close_it() {
        if (fd >= 0) close(fd);
        // With -1 stored, a second call does nothing and cannot close a descriptor that has since
        // been given the same number.
        fd = -1;
    }
    void send(const std::vector<input_event>& events) {
        const auto* p = reinterpret_cast<const char*>(events.data());
        ASSERT_EQ(write(fd, p, events.size() * sizeof(input_event)), ssize_t(events.size() * sizeof(input_event)));
    }
    // Takes any number of bytes, so a test can cut a record in two.
    void send_bytes(const void* p, size_t n) { ASSERT_EQ(write(fd, p, n), ssize_t(n)); }
};

// Takes events until none is left, without waiting for more: an empty result means that nothing
// had arrived. Each pair holds pressed or released, then the key code.
std::vector<std::pair<bool, int>> poll_all() {
    std::vector<std::pair<bool, int>> got;
    PlatKeyEvent ev;
    while (plat_poll_key(ev)) got.emplace_back(ev.down, ev.code);
    return got;
}

using Events = std::vector<std::pair<bool, int>>;

TEST_F(Backend, ButtonsFromSeveralFifosWithoutRepeatsOrOtherKeys) {
    // The records sent before the first poll wait in the FIFO. The writer's own descriptor counts
    // as a reader too, so writing works before the backend has opened its end.
    Writer first(fifo("event0"));
    Writer second(fifo("event1"));
    Writer other(fifo("mouse0"));            // not an event device name
    write_file(dir.file("input/event2"), "x"); // neither a device nor a FIFO
    ASSERT_GE(first.fd, 0);
    // Y down, its repeats, a report boundary, a key that is no button, Y up.
    first.send({key(42, 1), sync_report(), key(42, 2), key(42, 2), key(30, 1), key(30, 0), key(42, 0), sync_report()});
    // 29 is a button, as the second part of the test shows. Its absence from the result therefore
    // means that mouse0 was not read.
    other.send({key(29, 1)});
    EXPECT_EQ(poll_all(), (Events{{true, 42}, {false, 42}}));
    EXPECT_EQ(linuxdev_stats().input_devices, 2);

    // A record split over two writes arrives whole.
    const input_event down = key(29, 1);
    // Five bytes make no event yet. The backend must keep them until the next poll; losing them
    // would shift the start of the records that follow.
    second.send_bytes(&down, 5);
    EXPECT_EQ(poll_all(), Events{});
    second.send_bytes(reinterpret_cast<const char*>(&down) + 5, sizeof down - 5);
    EXPECT_EQ(poll_all(), (Events{{true, 29}}));
    // Both devices at once.
    first.send({key(103, 1)});
    second.send({key(29, 0)});
    Events both = poll_all();
    // The order between two devices is not fixed, so the events are sorted. A release comes before
    // a press because false is less than true.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (Events{{false, 29}, {true, 103}}));
}

TEST_F(Backend, AWriterThatGoesAwayDoesNotEndTheButtons) {
    const std::string path = fifo("event0");
    {
        // The writer closes its end when this block is left, and the FIFO then has no writer.
        Writer w(path);
        w.send({key(28, 1), key(28, 0)});
        EXPECT_EQ(poll_all(), (Events{{true, 28}, {false, 28}}));
    }
    // With the writer gone, polling must neither repeat old events nor hang, and the device must
    // stay in use so that a new writer on the same FIFO is heard.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(poll_all(), Events{});
    EXPECT_EQ(linuxdev_stats().input_devices, 1);
    Writer again(path);
    again.send({key(1, 1)});
    EXPECT_EQ(poll_all(), (Events{{true, 1}}));
}

TEST_F(Backend, ADevicePluggedInLaterIsFound) {
    Writer first(fifo("event0"));
    // The first poll finds the devices present at this moment; event5 is created only afterwards.
    EXPECT_EQ(poll_all(), Events{});
    EXPECT_EQ(linuxdev_stats().input_devices, 1);
    Writer later(fifo("event5"));
    later.send({key(57, 1)});
    Events got;
    // The backend looks for new devices in the course of polling, at moments this test does not
    // fix. It therefore polls up to 30 times, 100 ms apart, and stops at the first event.
    for (int i = 0; i < 30 && got.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        got = poll_all();
    }
    EXPECT_EQ(got, (Events{{true, 57}}));
    EXPECT_EQ(linuxdev_stats().input_devices, 2);
}

TEST_F(Backend, DevicesNamedOneByOne) {
    const std::string a = fifo("pad");
    const std::string b = fifo("keys");
    // Colons separate the paths. The missing file and the empty piece between two colons are
    // passed over without stopping the search. A file named this way does not need an event
    // device's name.
    cfg.paths.input = a + ":" + dir.file("missing") + "::" + b;
    linuxdev_configure(cfg);
    Writer wa(a), wb(b);
    wa.send({key(15, 1)});
    wb.send({key(14, 1)});
    Events got = poll_all();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Events{{true, 14}, {true, 15}}));
    EXPECT_EQ(linuxdev_stats().input_devices, 2);
}

// ---- clock --------------------------------------------------------------------------------------

// The handheld's clock chip shows the host's local time: the host's clock plus its zone's offset.
TEST(HostClock, LocalTimeIsTheHostClockInItsZone) {
    const char* const zone = std::getenv("TZ");
    // Copied because setenv() may invalidate the text that getenv() returned. Afterwards `zone`
    // only serves to tell whether the variable was set.
    const std::string saved_zone = zone ? zone : "";
    // In this notation the number is what has to be added to local time to reach UTC, so a zone
    // east of Greenwich has a minus sign.
    setenv("TZ", "JST-9", 1);  // nine hours ahead of UTC, no summer time
    tzset();
    time_t utc = 0, local = 0;
    // If the second changes between the two readings, the difference would be off by one. The loop
    // repeats them until the clock shows the same second before and after.
    do {  // both within one host second
        utc = time(nullptr);
        local = plat_local_time();
    } while (time(nullptr) != utc);
    EXPECT_EQ(local - utc, 9 * 3600);
    if (zone) setenv("TZ", saved_zone.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// ---- sound --------------------------------------------------------------------------------------

// Each callback fills its frames with a running count, so the file shows what reached it.
std::atomic<int> inside_callback{0};
// Runs from 1 to 32767 and back to 1, leaving out 0, so that a zero in the file can only be
// silence.
std::atomic<int16_t> next_sample{1};
// A frame is two samples, left and right: 512 frames take 1024 numbers, so the first buffer holds
// 1 to 1024. The flag lets the test see whether a call is under way, which is why both variables
// are atomic.
void counting_callback(void*, int16_t* stream, int frames) {
    inside_callback = 1;
    for (int i = 0; i < frames * 2; ++i) {
        int16_t v = next_sample;
        stream[i] = v;
        next_sample = int16_t(v == 32767 ? 1 : v + 1);
    }
    inside_callback = 0;
}

size_t file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0;
}

TEST_F(Backend, SoundFileReceivesTheStreamAtTheRealRate) {
    // These 11 bytes must be gone after the open. Left in place, they would break the check for a
    // silent start.
    write_file(cfg.paths.dsp, "old content");
    next_sample = 1;
    int granted = 0;
    ASSERT_TRUE(plat_audio_open(counting_callback, nullptr, &granted));
    EXPECT_EQ(granted, 512);
    std::this_thread::sleep_for(200ms);  // opened paused: silence
    EXPECT_EQ(linuxdev_stats().audio_callbacks, 0u);
    plat_audio_pause(false);

    const auto t0 = std::chrono::steady_clock::now();
    const size_t b0 = file_size(cfg.paths.dsp);
    std::this_thread::sleep_for(1000ms);
    const size_t b1 = file_size(cfg.paths.dsp);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double rate = double(b1 - b0) / s;
    // 176400 bytes a second, with 10 percent allowed either way. The time is measured because the
    // sleep may overrun.
    EXPECT_NEAR(rate, 44100.0 * 4, 44100.0 * 4 * 0.1) << b1 - b0 << " bytes in " << s << " s";

    // While the lock is held the callback is not running and does not start.
    plat_audio_lock();
    // Read under the lock, so the count cannot move between this line and the comparison below. A
    // buffer of 512 frames lasts about 11.6 ms, so the 50 ms of the loop would have seen some four
    // callbacks without the lock.
    const uint64_t calls = linuxdev_stats().audio_callbacks;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(inside_callback.load(), 0);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(linuxdev_stats().audio_callbacks, calls);
    plat_audio_unlock();
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(linuxdev_stats().audio_callbacks, calls);
    plat_audio_pause(true);
    // Leaves time for silent buffers to follow the last counted one, which the final check looks
    // for.
    std::this_thread::sleep_for(100ms);
    plat_audio_close();
    // The size is taken after plat_audio_close() has returned. Any growth from here on would mean
    // that the writing still continues.
    const size_t closed = file_size(cfg.paths.dsp);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(file_size(cfg.paths.dsp), closed) << "nothing is written after the close";

    // Silence, then every sample the callback gave once and in order, then silence again.
    const std::string raw = read_file(cfg.paths.dsp);
    ASSERT_EQ(raw.size() % 4, 0u);
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), raw.size());
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0) ++i;
    // 8820 samples are 100 ms, half of the paused time above, which leaves room for a slow start
    // of the sound.
    EXPECT_GE(i, size_t(44100 * 2 / 10)) << "the paused start is silent";
    // 1024 samples are one buffer of 512 frames. Silence must be written in whole buffers, so the
    // first counted sample starts one.
    EXPECT_EQ(i % 1024, 0u) << "whole buffers";
    int16_t want = 1;
    size_t counted = 0;
    // The count has no zero in it, so the first zero ends the counted part. A lost, doubled or
    // reordered buffer breaks the sequence at its first sample.
    for (; i < samples.size() && samples[i] != 0; ++i, ++counted) {
        ASSERT_EQ(samples[i], want) << "sample " << i;
        want = int16_t(want == 32767 ? 1 : want + 1);
    }
    // The sequence alone would not show buffers missing at its end; comparing with the number of
    // callbacks does.
    EXPECT_EQ(counted, size_t(linuxdev_stats().audio_callbacks) * 1024);
    EXPECT_TRUE(std::all_of(samples.begin() + ptrdiff_t(i), samples.end(), [](int16_t v) { return v == 0; }))
        << "paused again: silence";
}

TEST_F(Backend, NoSoundDeviceIsNoSound) {
    testing::internal::CaptureStderr();
    int granted = 0;
    // SetUp() creates no sound file, so the path leads nowhere. The open reports this by its
    // result and a message.
    EXPECT_FALSE(plat_audio_open(counting_callback, nullptr, &granted));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no sound"), std::string::npos);
    // The lock is still a lock for the chips, and closing what never opened is harmless.
    plat_audio_lock();
    plat_audio_unlock();
    plat_audio_close();
}

} // namespace
