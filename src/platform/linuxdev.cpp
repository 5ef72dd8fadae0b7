// Linux device backend: the framebuffer device for the picture, input event devices for the
// buttons, OSS for the sound (fed by a thread of its own) and the mixer, the monotonic clock,
// and the console in graphics mode while the program runs. No SDL: this is the handheld's
// program, and a desktop Linux console's.
#include "platform/linuxdev.h"

#include "platform/host_clock.h"
#include "platform/oss_mixer.h"
#include "platform/platform.h"
#include "platform/png_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

// The records arrive as the kernel writes them for this process: on a 32-bit system with 64-bit
// time the header's struct keeps the kernel's two 32-bit time fields.
static_assert(sizeof(input_event) == 2 * sizeof(long) + 8, "struct input_event is not the kernel's layout");

namespace {

constexpr std::array<int, 12> BUTTON_CODES{103, 106, 108, 105, 57, 29, 56, 42, 1, 28, 15, 14};
constexpr size_t LINE_BYTES = PLAT_SCREEN_W * 2;
constexpr size_t PICTURE_BYTES = LINE_BYTES * PLAT_SCREEN_H;

LinuxDevConfig config;

// ---- clock ------------------------------------------------------------------------------------

uint64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

uint64_t start_ns = monotonic_ns();

uint64_t elapsed_ns() { return monotonic_ns() - start_ns; }

void sleep_until_ns(uint64_t abs_ns) {
    timespec t;
    t.tv_sec = time_t(abs_ns / 1000000000u);
    t.tv_nsec = long(abs_ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

// ---- display ----------------------------------------------------------------------------------

struct Video {
    bool open = false;
    bool device = false;  // a framebuffer device, not the stand-in file
    int fd = -1;
    uint8_t* mem = nullptr;
    FbLayout layout;
    fb_var_screeninfo var{};  // as found: pans start from it, and the end pans back to it
    bool panned = false;
    bool can_pan = false;
    bool vsync = false;
    int front = 0;
    PlatSurface surface;
    uint64_t frames = 0;
    uint64_t presents = 0;
};

Video video;
// The program draws here; presenting copies it to the framebuffer. Framebuffer memory is slow to
// read on small devices, and a drawn picture must stay as it is across presents whichever page
// is on screen.
alignas(8) uint16_t shadow[PLAT_SCREEN_W * PLAT_SCREEN_H];

uint8_t* page_base(int page) {
    const size_t offset = video.layout.pages == 2
                              ? size_t(page) * PLAT_SCREEN_H * video.layout.line_bytes + size_t(video.var.xoffset) * 2
                              : video.layout.first_page;
    return video.mem + offset;
}

void wait_vsync() {
    if (!video.vsync) return;
    uint32_t crtc = 0;
    if (ioctl(video.fd, FBIO_WAITFORVSYNC, &crtc) != 0) video.vsync = false;
}

// ---- console ----------------------------------------------------------------------------------

// Read by the crash-signal handler: plain values set before the handlers are installed.
struct Console {
    int fd = -1;
    bool switched = false;  // we put it in graphics mode
    bool cursor_hidden = false;
};
Console console;
volatile sig_atomic_t restored = 1;

constexpr std::array<int, 7> RESTORE_SIGNALS{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGINT};
std::array<struct sigaction, RESTORE_SIGNALS.size()> previous_actions;
bool handlers_installed = false;

constexpr char SHOW_CURSOR[] = "\033[?25h";
constexpr char HIDE_CURSOR[] = "\033[?25l";

// Only system calls, so that a signal handler may run it.
void restore_console() {
    if (restored) return;
    restored = 1;
    if (console.fd >= 0) {
        if (console.switched) {
            (void)ioctl(console.fd, KDSETMODE, KD_TEXT);
            // The buttons of a keyboard were typed into the console too: not for the shell.
            (void)tcflush(console.fd, TCIFLUSH);
        }
        if (console.cursor_hidden) (void)!write(console.fd, SHOW_CURSOR, sizeof SHOW_CURSOR - 1);
    }
    // The console draws on the first page.
    if (video.panned) (void)ioctl(video.fd, FBIOPAN_DISPLAY, &video.var);
}

void restoring_handler(int sig) {
    restore_console();
    // The handler was reset on entry: the signal now does what it would have done.
    raise(sig);
}

void install_handlers() {
    if (handlers_installed) return;
    for (size_t i = 0; i < RESTORE_SIGNALS.size(); ++i) {
        struct sigaction sa{};
        sa.sa_handler = restoring_handler;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(RESTORE_SIGNALS[i], &sa, &previous_actions[i]);
    }
    handlers_installed = true;
}

void remove_handlers() {
    if (!handlers_installed) return;
    for (size_t i = 0; i < RESTORE_SIGNALS.size(); ++i) sigaction(RESTORE_SIGNALS[i], &previous_actions[i], nullptr);
    handlers_installed = false;
}

void enter_console() {
    const std::string& path = config.paths.tty;
    if (path.empty()) return;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;  // no console to change (not root, or none at all)
    int mode = 0;
    const bool is_console = ioctl(fd, KDGETMODE, &mode) == 0;
    if (is_console && mode == KD_GRAPHICS) {
        // Another program (a display server) owns this console: it is not ours to put back.
        close(fd);
        return;
    }
    console.fd = fd;
    console.switched = is_console && ioctl(fd, KDSETMODE, KD_GRAPHICS) == 0;
    console.cursor_hidden = write(fd, HIDE_CURSOR, sizeof HIDE_CURSOR - 1) == ssize_t(sizeof HIDE_CURSOR - 1);
}

void leave_console() {
    restore_console();
    if (console.fd >= 0) close(console.fd);
    console = Console{};
}

// ---- buttons ----------------------------------------------------------------------------------

int button_index(int code) {
    for (size_t i = 0; i < BUTTON_CODES.size(); ++i)
        if (BUTTON_CODES[i] == code) return int(i);
    return -1;
}

struct InputDevice {
    int fd = -1;
    bool stream = false;  // a FIFO: its end of file only means no writer for now
    std::string path;
    ino_t ino = 0;
    uint32_t held = 0;    // buttons down on this device, released if it goes away
    size_t have = 0;      // bytes of a record that arrived in part
    alignas(input_event) uint8_t part[sizeof(input_event)];
};

struct Input {
    std::vector<InputDevice> devices;
    std::vector<std::pair<std::string, ino_t>> refused;  // looked at, offer no button
    uint64_t next_scan_ms = 0;
    bool said_none = false;
    std::array<PlatKeyEvent, 64> queue;
    size_t head = 0;
    size_t count = 0;
};

Input input;

void queue_event(bool down, int code) {
    if (input.count == input.queue.size()) return;
    input.queue[(input.head + input.count) % input.queue.size()] = PlatKeyEvent{down, code};
    ++input.count;
}

bool offers_buttons(int fd) {
    uint8_t bits[KEY_MAX / 8 + 1] = {};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return false;
    for (int code : BUTTON_CODES)
        if (bits[code / 8] & (1u << (code % 8))) return true;
    return false;
}

bool is_refused(const std::string& path, ino_t ino) {
    return std::find(input.refused.begin(), input.refused.end(), std::make_pair(path, ino)) != input.refused.end();
}

void consider_device(const std::string& path) {
    for (const InputDevice& d : input.devices)
        if (d.path == path) return;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || is_refused(path, st.st_ino)) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    InputDevice d;
    d.fd = fd;
    d.path = path;
    d.ino = st.st_ino;
    d.stream = S_ISFIFO(st.st_mode);
    if (!d.stream && !(S_ISCHR(st.st_mode) && offers_buttons(fd))) {
        close(fd);
        input.refused.emplace_back(path, st.st_ino);
        return;
    }
    std::fprintf(stderr, "pocketmsx: buttons from %s\n", path.c_str());
    input.devices.push_back(d);
}

void scan_devices() {
    const std::string& spec = config.paths.input;
    struct stat st;
    if (stat(spec.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (DIR* dir = opendir(spec.c_str())) {
            while (const dirent* e = readdir(dir))
                if (std::strncmp(e->d_name, "event", 5) == 0) consider_device(spec + "/" + e->d_name);
            closedir(dir);
        }
    } else {
        for (size_t at = 0; at <= spec.size();) {
            const size_t colon = std::min(spec.find(':', at), spec.size());
            if (colon > at) consider_device(spec.substr(at, colon - at));
            at = colon + 1;
        }
    }
    if (input.devices.empty() && !input.said_none) {
        std::fprintf(stderr, "pocketmsx: no device with the buttons in %s yet\n", spec.c_str());
        input.said_none = true;
    }
}

void drop_device(size_t i) {
    InputDevice& d = input.devices[i];
    std::fprintf(stderr, "pocketmsx: %s went away\n", d.path.c_str());
    for (size_t b = 0; b < BUTTON_CODES.size(); ++b)
        if (d.held & (1u << b)) queue_event(false, BUTTON_CODES[b]);
    close(d.fd);
    input.devices.erase(input.devices.begin() + ptrdiff_t(i));
}

void take_record(InputDevice& d, const input_event& ev) {
    // Value 2 is the key's auto-repeat: a button is down until it is up.
    if (ev.type != EV_KEY || ev.value < 0 || ev.value > 1) return;
    const int b = button_index(ev.code);
    if (b < 0) return;
    if (ev.value) d.held |= 1u << b;
    else d.held &= ~(1u << b);
    queue_event(ev.value == 1, ev.code);
}

// Reads what one device has; false when it is gone.
bool read_device(InputDevice& d) {
    constexpr size_t RECORDS = 16;
    alignas(input_event) uint8_t raw[sizeof(input_event) * RECORDS];
    std::memcpy(raw, d.part, d.have);
    const ssize_t n = read(d.fd, raw + d.have, sizeof raw - d.have);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    const size_t total = d.have + size_t(n);
    size_t at = 0;
    for (; at + sizeof(input_event) <= total; at += sizeof(input_event)) {
        input_event ev;
        std::memcpy(&ev, raw + at, sizeof ev);
        take_record(d, ev);
    }
    d.have = total - at;
    std::memcpy(d.part, raw + at, d.have);
    return true;
}

void close_input() {
    for (InputDevice& d : input.devices) close(d.fd);
    input = Input{};
}

// ---- sound ------------------------------------------------------------------------------------

constexpr int OSS_FRAGMENTS = 2;      // one playing, one being filled
constexpr int OSS_FRAGMENT_LOG2 = 11; // 2048 bytes: 512 stereo frames, 11.6 ms
constexpr int MAX_AUDIO_FRAMES = 4096;
constexpr int OSS_FORMAT = std::endian::native == std::endian::little ? AFMT_S16_LE : AFMT_S16_BE;

// plat_audio_lock: the thread holds it while it calls the callback.
pthread_mutex_t audio_mutex = PTHREAD_MUTEX_INITIALIZER;

struct Audio {
    bool open = false;
    int fd = -1;
    bool paced = false;  // a file, not a device: the clock sets the rate
    bool stream = false; // a FIFO: a full pipe drops a buffer instead of stopping the thread
    int frames = PLAT_AUDIO_FRAMES;
    PlatAudioCallback cb = nullptr;
    void* user = nullptr;
    pthread_t thread{};
    bool thread_running = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{true};
};

// What the thread has done, for the statistics. 64-bit atomics would need a library on 32-bit
// MIPS; a mutex taken once a buffer costs nothing.
struct AudioCounts {
    uint64_t bytes = 0;
    uint64_t callbacks = 0;
};
pthread_mutex_t counts_mutex = PTHREAD_MUTEX_INITIALIZER;
AudioCounts counts;

void count_audio(uint64_t bytes, uint64_t callbacks) {
    pthread_mutex_lock(&counts_mutex);
    counts.bytes += bytes;
    counts.callbacks += callbacks;
    pthread_mutex_unlock(&counts_mutex);
}

Audio audio;
int16_t audio_buffer[MAX_AUDIO_FRAMES * 2];  // the thread's own

// False when the output failed for good.
bool write_buffer(const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t w = write(audio.fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && audio.stream) return true;  // nobody is reading fast enough
            return false;
        }
        p += w;
        n -= size_t(w);
        count_audio(uint64_t(w), 0);
    }
    return true;
}

void* audio_main(void*) {
    // A little ahead of the emulation, which it must never wait for; refused without the right.
    (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -10);
    const int frames = audio.frames;
    const size_t bytes = size_t(frames) * 4;
    uint64_t origin = monotonic_ns();
    uint64_t done = 0;  // frames covered since origin, when paced
    while (!audio.stop.load(std::memory_order_acquire)) {
        std::memset(audio_buffer, 0, bytes);
        if (!audio.paused.load(std::memory_order_acquire)) {
            pthread_mutex_lock(&audio_mutex);
            audio.cb(audio.user, audio_buffer, frames);
            pthread_mutex_unlock(&audio_mutex);
            count_audio(0, 1);
        }
        if (audio.fd >= 0 && !write_buffer(reinterpret_cast<const uint8_t*>(audio_buffer), bytes)) {
            std::fprintf(stderr, "pocketmsx: sound output failed: %s; going on without sound\n", std::strerror(errno));
            close(audio.fd);
            audio.fd = -1;
            // The chips still advance at the real rate.
            audio.paced = true;
            origin = monotonic_ns();
            done = 0;
        }
        if (audio.paced) {
            done += uint64_t(frames);
            const uint64_t due = origin + done * 1000000000u / PLAT_AUDIO_RATE;
            const uint64_t now = monotonic_ns();
            if (now > due + 200000000u) {
                // Far behind (the process was stopped): start afresh rather than catch up at once.
                origin = now;
                done = 0;
            } else {
                sleep_until_ns(due);
            }
        }
    }
    return nullptr;
}

// The OSS settings; false (with the reason printed) when the device cannot play our stream.
bool setup_oss(int fd, const char* path) {
    int frag = (OSS_FRAGMENTS << 16) | OSS_FRAGMENT_LOG2;
    (void)ioctl(fd, SNDCTL_DSP_SETFRAGMENT, &frag);  // a hint: a driver may keep its own
    int format = OSS_FORMAT;
    int channels = 2;
    int rate = PLAT_AUDIO_RATE;
    if (ioctl(fd, SNDCTL_DSP_SETFMT, &format) != 0 || format != OSS_FORMAT) {
        std::fprintf(stderr, "pocketmsx: no sound: %s does not play signed 16-bit samples\n", path);
        return false;
    }
    if (ioctl(fd, SNDCTL_DSP_CHANNELS, &channels) != 0 || channels != 2) {
        std::fprintf(stderr, "pocketmsx: no sound: %s does not play stereo\n", path);
        return false;
    }
    if (ioctl(fd, SNDCTL_DSP_SPEED, &rate) != 0 || std::abs(rate - PLAT_AUDIO_RATE) > PLAT_AUDIO_RATE / 100) {
        std::fprintf(stderr, "pocketmsx: no sound: %s does not play at %d Hz\n", path, PLAT_AUDIO_RATE);
        return false;
    }
    audio_buf_info info{};
    if (ioctl(fd, SNDCTL_DSP_GETOSPACE, &info) == 0 && info.fragsize >= 256 && info.fragsize <= MAX_AUDIO_FRAMES * 4)
        audio.frames = info.fragsize / 4;
    return true;
}

void stop_audio_thread() {
    if (!audio.thread_running) return;
    audio.stop.store(true, std::memory_order_release);
    pthread_join(audio.thread, nullptr);
    audio.thread_running = false;
}

void close_audio() {
    stop_audio_thread();
    if (audio.fd >= 0) close(audio.fd);
    audio.fd = -1;
    audio.open = false;
    audio.cb = nullptr;
}

// Also after std::exit: the thread must not outlive what its callback reads.
void at_exit() {
    close_audio();
    leave_console();
}

void register_at_exit() {
    static const bool registered = std::atexit(at_exit) == 0;
    (void)registered;
}

} // namespace

// ---- configuration and pieces ---------------------------------------------------------------

LinuxDevPaths linuxdev_paths_from_env() {
    LinuxDevPaths p;
    const std::pair<const char*, std::string*> vars[] = {
        {"POCKETMSX_FB", &p.fb},       {"POCKETMSX_INPUT", &p.input}, {"POCKETMSX_DSP", &p.dsp},
        {"POCKETMSX_MIXER", &p.mixer}, {"POCKETMSX_TTY", &p.tty},
    };
    for (const auto& [name, field] : vars)
        if (const char* v = std::getenv(name)) *field = v;
    return p;
}

void linuxdev_configure(const LinuxDevConfig& cfg) {
    config = cfg;
    start_ns = monotonic_ns();
    video.frames = 0;
    video.presents = 0;
    pthread_mutex_lock(&counts_mutex);
    counts = AudioCounts{};
    pthread_mutex_unlock(&counts_mutex);
    close_input();
}

FbLayout linuxdev_fb_layout(const fb_var_screeninfo& var, const fb_fix_screeninfo& fix) {
    FbLayout l;
    char why[200];
    if (var.xres != PLAT_SCREEN_W || var.yres != PLAT_SCREEN_H || var.bits_per_pixel != 16) {
        std::snprintf(why, sizeof why, "is %ux%u at %u bits per pixel; PocketMSX needs 320x240 at 16 bits (RGB565)",
                      var.xres, var.yres, var.bits_per_pixel);
        l.why = why;
        return l;
    }
    const bool rgb565 = var.red.offset == 11 && var.red.length == 5 && var.green.offset == 5 &&
                        var.green.length == 6 && var.blue.offset == 0 && var.blue.length == 5;
    // Drivers that leave the colour fields empty have only the one 16-bit format.
    if (fix.type != FB_TYPE_PACKED_PIXELS || (var.red.length && !rgb565)) {
        std::snprintf(why, sizeof why,
                      "has 16-bit pixels that are not RGB565 (red %u:%u, green %u:%u, blue %u:%u)", var.red.offset,
                      var.red.length, var.green.offset, var.green.length, var.blue.offset, var.blue.length);
        l.why = why;
        return l;
    }
    const size_t line = fix.line_length ? fix.line_length : size_t(var.xres_virtual) * 2;
    const size_t x_bytes = size_t(var.xoffset) * 2;
    if (line < x_bytes + LINE_BYTES) {
        std::snprintf(why, sizeof why, "has lines of %zu bytes; a line of 320 pixels needs %zu", line,
                      x_bytes + LINE_BYTES);
        l.why = why;
        return l;
    }
    const size_t memory = fix.smem_len ? size_t(fix.smem_len) : line * var.yres_virtual;
    const size_t page = size_t(PLAT_SCREEN_H) * line;
    l.line_bytes = line;
    l.map_bytes = memory;
    if (var.yres_virtual >= 2 * PLAT_SCREEN_H && memory >= 2 * page) {
        l.pages = 2;
    } else {
        l.pages = 1;
        l.first_page = size_t(var.yoffset) * line + x_bytes;
        if (memory < l.first_page + page - line + LINE_BYTES) {
            std::snprintf(why, sizeof why, "has %zu bytes of memory, less than a 320x240 page", memory);
            l = FbLayout{};
            l.why = why;
            return l;
        }
    }
    l.ok = true;
    return l;
}

void linuxdev_copy_page(uint8_t* page, size_t line_bytes, const uint16_t* src, int src_pitch) {
    for (int y = 0; y < PLAT_SCREEN_H; ++y)
        std::memcpy(page + size_t(y) * line_bytes, src + size_t(y) * size_t(src_pitch), LINE_BYTES);
}

bool linuxdev_button_code(int code) { return button_index(code) >= 0; }

LinuxDevStats linuxdev_stats() {
    LinuxDevStats s;
    s.frames = video.frames;
    s.wall_ms = elapsed_ns() / 1000000u;
    s.presents = video.presents;
    pthread_mutex_lock(&counts_mutex);
    s.audio_bytes = counts.bytes;
    s.audio_callbacks = counts.callbacks;
    pthread_mutex_unlock(&counts_mutex);
    s.input_devices = int(input.devices.size());
    s.fb_pages = video.open ? video.layout.pages : 0;
    s.vsync = video.vsync;
    return s;
}

// ---- the seam ---------------------------------------------------------------------------------

bool plat_video_open() {
    if (video.open) return true;
    register_at_exit();
    const char* path = config.paths.fb.c_str();
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "pocketmsx: cannot open the framebuffer %s: %s\n", path, std::strerror(errno));
        return false;
    }
    Video v;
    v.fd = fd;
    fb_fix_screeninfo fix{};
    if (ioctl(fd, FBIOGET_VSCREENINFO, &v.var) == 0 && ioctl(fd, FBIOGET_FSCREENINFO, &fix) == 0) {
        v.layout = linuxdev_fb_layout(v.var, fix);
        if (!v.layout.ok) {
            std::fprintf(stderr, "pocketmsx: the framebuffer %s %s\n", path, v.layout.why.c_str());
            close(fd);
            return false;
        }
        v.device = true;
    } else {
        // No framebuffer ioctls: a picture file stands in for the display (tests).
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) != PICTURE_BYTES) {
            std::fprintf(stderr,
                         "pocketmsx: %s is neither a framebuffer device nor a 320x240 RGB565 picture file of %zu "
                         "bytes\n",
                         path, PICTURE_BYTES);
            close(fd);
            return false;
        }
        v.var = fb_var_screeninfo{};
        v.layout.ok = true;
        v.layout.pages = 1;
        v.layout.line_bytes = LINE_BYTES;
        v.layout.map_bytes = PICTURE_BYTES;
    }
    void* mem = mmap(nullptr, v.layout.map_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        std::fprintf(stderr, "pocketmsx: cannot map the framebuffer %s: %s\n", path, std::strerror(errno));
        close(fd);
        return false;
    }
    v.mem = static_cast<uint8_t*>(mem);
    if (v.device) {
        uint32_t crtc = 0;
        v.vsync = ioctl(fd, FBIO_WAITFORVSYNC, &crtc) == 0;
        v.can_pan = v.layout.pages == 2;
        v.front = v.var.yoffset >= PLAT_SCREEN_H ? 1 : 0;
    }
    v.frames = video.frames;
    v.presents = video.presents;
    std::memset(shadow, 0, sizeof shadow);
    v.surface = PlatSurface{shadow, PLAT_SCREEN_W, PLAT_SCREEN_H, PLAT_SCREEN_W};
    v.open = true;
    video = v;
    enter_console();
    restored = 0;
    install_handlers();
    return true;
}

PlatSurface* plat_display() { return video.open ? &video.surface : nullptr; }

void plat_present() {
    if (!video.open) return;
    ++video.presents;
    if (video.can_pan) {
        const int back = 1 - video.front;
        linuxdev_copy_page(page_base(back), video.layout.line_bytes, shadow, PLAT_SCREEN_W);
        fb_var_screeninfo pan = video.var;
        pan.yoffset = uint32_t(back * PLAT_SCREEN_H);
        if (ioctl(video.fd, FBIOPAN_DISPLAY, &pan) == 0) {
            video.front = back;
            video.panned = true;
            // The page now hidden is drawn into next time: not before the switch has happened.
            wait_vsync();
            return;
        }
        // The driver does not pan after all: the page on screen takes every picture.
        video.can_pan = false;
        video.layout.pages = 1;
        video.layout.first_page = size_t(video.var.yoffset) * video.layout.line_bytes + size_t(video.var.xoffset) * 2;
    }
    wait_vsync();
    linuxdev_copy_page(page_base(video.front), video.layout.line_bytes, shadow, PLAT_SCREEN_W);
}

bool plat_load_picture(const char* path, PlatPicture& out) { return png_read_rgb(path, out); }
void plat_set_title(const char*) {}
bool plat_take_dropped_file(std::string&) { return false; }

// The handheld has no desktop keyboard: its buttons are all it has.
PlatHotkeys plat_take_hotkeys() { return {}; }

bool plat_poll_key(PlatKeyEvent& ev) {
    if (input.count == 0) {
        const uint64_t now_ms = elapsed_ns() / 1000000u;
        if (now_ms >= input.next_scan_ms) {
            input.next_scan_ms = now_ms + 1000;
            scan_devices();
        }
        for (size_t i = 0; i < input.devices.size();) {
            if (input.count + 16 > input.queue.size()) break;
            if (read_device(input.devices[i])) ++i;
            else drop_device(i);
        }
    }
    if (input.count == 0) return false;
    ev = input.queue[input.head];
    input.head = (input.head + 1) % input.queue.size();
    --input.count;
    return true;
}

uint32_t plat_ticks_ms() { return uint32_t(elapsed_ns() / 1000000u); }
uint64_t plat_ticks_us() { return elapsed_ns() / 1000u; }
void plat_delay_ms(uint32_t ms) { sleep_until_ns(monotonic_ns() + uint64_t(ms) * 1000000u); }
void plat_sleep_until_ms(uint32_t t) {
    // Relative to the tick count's own wrap, as the callers compute their deadlines.
    const int32_t ahead = int32_t(t - plat_ticks_ms());
    if (ahead > 0) plat_delay_ms(uint32_t(ahead));
}
void plat_emulated_frame(uint32_t) { ++video.frames; }
time_t plat_local_time() { return host_local_time(); }

bool plat_audio_open(PlatAudioCallback cb, void* user, int* granted_frames) {
    if (audio.open) return true;
    register_at_exit();
    const char* path = config.paths.dsp.c_str();
    // Not blocking on open: a device another program holds must not hang the start.
    const int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "pocketmsx: no sound: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    struct stat st{};
    bool ok = fstat(fd, &st) == 0;
    audio.frames = PLAT_AUDIO_FRAMES;
    audio.paced = !S_ISCHR(st.st_mode);
    audio.stream = S_ISFIFO(st.st_mode);
    if (ok && S_ISCHR(st.st_mode)) {
        ok = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 && setup_oss(fd, path);
    } else if (ok && S_ISREG(st.st_mode)) {
        ok = ftruncate(fd, 0) == 0;
    } else if (!(ok && S_ISFIFO(st.st_mode))) {
        std::fprintf(stderr, "pocketmsx: no sound: %s is not a sound device\n", path);
        ok = false;
    }
    if (!ok) {
        close(fd);
        return false;
    }
    audio.fd = fd;
    audio.cb = cb;
    audio.user = user;
    audio.paused = true;
    audio.stop = false;
    // The thread takes none of the signals the main thread handles, and a pipe whose reader
    // went away gives it an error instead of ending the program.
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE}) sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    audio.thread_running = pthread_create(&audio.thread, nullptr, audio_main, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!audio.thread_running) {
        std::fprintf(stderr, "pocketmsx: no sound: cannot start the sound thread\n");
        close(fd);
        audio.fd = -1;
        return false;
    }
    audio.open = true;
    if (granted_frames) *granted_frames = audio.frames;
    return true;
}

void plat_audio_pause(bool pause) { audio.paused.store(pause, std::memory_order_release); }
void plat_audio_lock() { pthread_mutex_lock(&audio_mutex); }
void plat_audio_unlock() { pthread_mutex_unlock(&audio_mutex); }
bool plat_audio_threaded() { return true; }
void plat_audio_close() { close_audio(); }

void plat_mix_audio(int16_t* dst, const int16_t* src, int samples, int volume) {
    volume = std::clamp(volume, 0, 128);
    for (int i = 0; i < samples; ++i) {
        const int v = dst[i] + src[i] * volume / 128;
        dst[i] = int16_t(std::clamp(v, -32768, 32767));
    }
}

void plat_mixer_write_volume(int32_t value) {
    plat_oss_write_volume(config.paths.mixer.c_str(), value);
}

bool plat_quit_requested() {
    if (config.frames && video.frames >= config.frames) return true;
    return config.until_ms && elapsed_ns() >= uint64_t(config.until_ms) * 1000000u;
}

void plat_quit() {
    close_audio();
    close_input();
    leave_console();
    remove_handlers();
    if (video.mem) munmap(video.mem, video.layout.map_bytes);
    if (video.fd >= 0) close(video.fd);
    const uint64_t frames = video.frames, presents = video.presents;
    video = Video{};
    video.frames = frames;
    video.presents = presents;
}
