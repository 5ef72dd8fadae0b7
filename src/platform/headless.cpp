// Headless backend: an in-memory display, scripted buttons, a virtual clock and an audio device
// whose callback runs as virtual time passes.
#include "platform/headless.h"

#include "platform/platform.h"
#include "platform/png_io.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// One edge of a scripted key, down or up, with the virtual time at which plat_poll_key may hand it
// out.
struct KeyEventAt {
    uint64_t at_us;
    PlatKeyEvent ev;
};

// The whole state of the backend. The next_* cursors only move forward through their lists, which
// is why those must be sorted by time. The program draws into `display`; `presented` is the copy
// that shots are taken from.
struct Headless {
    HeadlessConfig cfg;
    uint64_t now_us = 0;
    uint64_t frames = 0;
    bool quit = false;
    bool idle_poll = false;         // the previous poll found nothing and nothing happened since
    std::vector<KeyEventAt> events; // sorted by time
    size_t next_event = 0;
    std::vector<bool> hotkey_reported; // per press: its hotkey's press was taken
    std::vector<HeadlessShot> shots; // sorted by time
    size_t next_shot = 0;
    std::vector<HeadlessDrop> drops; // sorted by time
    size_t next_drop = 0;
    int shot_failures = 0;

    bool video_open = false;
    std::vector<uint16_t> display = std::vector<uint16_t>(PLAT_SCREEN_W * PLAT_SCREEN_H, 0);
    std::vector<uint16_t> presented = std::vector<uint16_t>(PLAT_SCREEN_W * PLAT_SCREEN_H, 0);
    PlatSurface surface;

    PlatAudioCallback audio_cb = nullptr;
    void* audio_user = nullptr;
    bool audio_paused = true;
    uint64_t audio_frames_done = 0; // frames of the 44100 Hz stream that time has covered
    uint64_t audio_frames_out = 0;  // frames the callback produced
    std::vector<int16_t> audio_buf;

    // The WAV file is written as the callback produces sound (memory stays the same however
    // long the run) into a temporary name, completed and renamed by headless_finish.
    std::string wav_part;
    FILE* wav = nullptr;
    bool wav_failed = false;
    uint64_t wav_data_bytes = 0;
};

Headless hl;

// Written byte by byte, so the WAV file is little-endian on every host.
void put_le16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void put_le32(uint8_t* p, uint32_t v) { put_le16(p, uint16_t(v)); put_le16(p + 2, uint16_t(v >> 16)); }

constexpr size_t WAV_HEADER_BYTES = 44;

// Fills the 44 bytes in front of the samples. The size at offset 4 leaves out the first 8 bytes of
// the file, hence 36 + data: 1000 bytes of sound give 1036.
void wav_header(uint8_t* h, uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    put_le32(h + 4, 36 + data_bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_le32(h + 16, 16);
    put_le16(h + 20, 1); // PCM
    put_le16(h + 22, 2); // stereo
    put_le32(h + 24, PLAT_AUDIO_RATE);
    put_le32(h + 28, PLAT_AUDIO_RATE * 4);
    put_le16(h + 32, 4);
    put_le16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_le32(h + 40, data_bytes);
}

// A failure here only sets wav_failed: the run goes on, and headless_finish reports it.
void wav_open() {
    hl.wav_part = hl.cfg.wav + ".part";
    hl.wav = std::fopen(hl.wav_part.c_str(), "wb");
    uint8_t h[WAV_HEADER_BYTES];
    wav_header(h, 0); // completed at the end
    if (!hl.wav || std::fwrite(h, 1, sizeof h, hl.wav) != sizeof h) hl.wav_failed = true;
}

// `count` is in samples, not frames. The local buffer holds PLAT_AUDIO_FRAMES stereo frames, so
// one device buffer goes out in a single pass.
void wav_append(const int16_t* samples, size_t count) {
    uint8_t bytes[PLAT_AUDIO_FRAMES * 4];
    while (count) {
        const size_t n = std::min(count, sizeof bytes / 2);
        for (size_t i = 0; i < n; ++i) put_le16(bytes + 2 * i, uint16_t(samples[i]));
        if (std::fwrite(bytes, 2, n, hl.wav) != n) hl.wav_failed = true;
        hl.wav_data_bytes += 2 * n;
        samples += n;
        count -= n;
    }
}

// Completes the header and gives the file its name; false (and nothing left behind) on failure.
bool wav_close() {
    FILE* f = hl.wav;
    hl.wav = nullptr;
    bool ok = f && !hl.wav_failed;
    if (ok) {
        uint8_t h[WAV_HEADER_BYTES];
        wav_header(h, uint32_t(hl.wav_data_bytes));
        ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, f) == sizeof h;
    }
    // Closing flushes what is still buffered, so its result counts as well, and it has to come
    // before the rename.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(hl.wav_part.c_str(), hl.cfg.wav.c_str()) != 0) ok = false;
    if (!ok) std::remove(hl.wav_part.c_str());
    return ok;
}

// Takes the shots whose time has come, in order. After a jump over several of them they all show
// the same presented picture.
void take_due_shots() {
    while (hl.next_shot < hl.shots.size() && uint64_t(hl.shots[hl.next_shot].at_ms) * 1000 <= hl.now_us) {
        // The cursor moves on before the write, so a shot that fails is counted once and not tried
        // again.
        const HeadlessShot& s = hl.shots[hl.next_shot++];
        if (!png_write_rgb565(s.file.c_str(), hl.presented.data(), PLAT_SCREEN_W, PLAT_SCREEN_H, PLAT_SCREEN_W)) {
            std::fprintf(stderr, "pocketmsx-run: cannot write %s\n", s.file.c_str());
            ++hl.shot_failures;
        }
    }
}

void pump_audio() {
    if (!hl.audio_cb) return;
    // Worked out from the total time and not added up step by step, so rounding never builds up:
    // 16743 us give 738 frames, one second gives 44100.
    const uint64_t due = hl.now_us * PLAT_AUDIO_RATE / 1000000;
    // The device asks for whole buffers; time covered while paused produces nothing.
    while (due >= hl.audio_frames_done + PLAT_AUDIO_FRAMES) {
        hl.audio_frames_done += PLAT_AUDIO_FRAMES;
        if (hl.audio_paused) continue;
        // The callback gets a silent buffer, so whatever it leaves untouched is not the previous
        // sound.
        std::fill(hl.audio_buf.begin(), hl.audio_buf.end(), 0);
        hl.audio_cb(hl.audio_user, hl.audio_buf.data(), PLAT_AUDIO_FRAMES);
        hl.audio_frames_out += PLAT_AUDIO_FRAMES;
        if (hl.wav) wav_append(hl.audio_buf.data(), hl.audio_buf.size());
    }
}

// The one place where the clock moves, and never backwards. Shots come due, then the audio
// callback runs on the caller's stack, then the time limit is checked; reaching it only raises
// `quit`, which the program has to ask for.
void advance_to(uint64_t t_us) {
    if (t_us <= hl.now_us) return;
    hl.now_us = t_us;
    hl.idle_poll = false;
    take_due_shots();
    pump_audio();
    if (hl.cfg.until_ms && hl.now_us >= uint64_t(hl.cfg.until_ms) * 1000) hl.quit = true;
}

} // namespace

// A run that never finished (a fatal start-up error ends the program) leaves no partial file.
static void drop_unfinished_wav() {
    // wav_close clears the stream, so a finished file is not touched at exit.
    if (!hl.wav) return;
    std::fclose(hl.wav);
    hl.wav = nullptr;
    std::remove(hl.wav_part.c_str());
}

// Starts a new run from nothing. The static makes the exit handler register once, however often
// this is called.
void headless_configure(const HeadlessConfig& cfg) {
    static const bool at_exit = std::atexit(drop_unfinished_wav) == 0;
    (void)at_exit;
    // Has to come before `hl` is replaced, or the open stream and its temporary name would be
    // lost.
    drop_unfinished_wav();
    hl = Headless{};
    hl.cfg = cfg;
    hl.hotkey_reported.assign(cfg.presses.size(), false);
    for (const HeadlessPress& p : cfg.presses) {
        if (p.hotkey) continue;  // read by plat_take_hotkeys
        // A press at 500 ms held for 100 becomes a down event at 500000 us and an up event at
        // 600000.
        hl.events.push_back({uint64_t(p.at_ms) * 1000, {true, p.key_code, p.host_key}});
        hl.events.push_back({(uint64_t(p.at_ms) + p.hold_ms) * 1000, {false, p.key_code, p.host_key}});
    }
    // The sort is stable, so a press held for 0 ms still goes down before it goes up.
    std::stable_sort(hl.events.begin(), hl.events.end(),
                     [](const KeyEventAt& a, const KeyEventAt& b) { return a.at_us < b.at_us; });
    hl.shots = cfg.shots;
    std::stable_sort(hl.shots.begin(), hl.shots.end(),
                     [](const HeadlessShot& a, const HeadlessShot& b) { return a.at_ms < b.at_ms; });
    hl.drops = cfg.drops;
    std::stable_sort(hl.drops.begin(), hl.drops.end(),
                     [](const HeadlessDrop& a, const HeadlessDrop& b) { return a.at_ms < b.at_ms; });
    if (!hl.cfg.wav.empty()) wav_open();
    // Shots set for 0 ms are taken here and show the blank display.
    take_due_shots();
}

// To be called once per configured run: with a WAV file, a second call finds the stream closed and
// reports failure. Shots that failed during the run make the result false too.
bool headless_finish() {
    // Shots asked for after the end show the last presented display.
    while (hl.next_shot < hl.shots.size()) {
        const HeadlessShot& s = hl.shots[hl.next_shot++];
        if (!png_write_rgb565(s.file.c_str(), hl.presented.data(), PLAT_SCREEN_W, PLAT_SCREEN_H, PLAT_SCREEN_W)) {
            std::fprintf(stderr, "pocketmsx-run: cannot write %s\n", s.file.c_str());
            ++hl.shot_failures;
        }
    }
    bool ok = hl.shot_failures == 0;
    if (!hl.cfg.wav.empty() && !wav_close()) {
        std::fprintf(stderr, "pocketmsx-run: cannot write %s\n", hl.cfg.wav.c_str());
        ok = false;
    }
    return ok;
}

HeadlessStats headless_stats() {
    HeadlessStats s;
    s.frames = hl.frames;
    s.virtual_ms = hl.now_us / 1000;
    s.audio_frames = hl.audio_frames_out;
    s.shot_failures = hl.shot_failures;
    return s;
}

const std::vector<uint16_t>& headless_presented() { return hl.presented; }

int headless_button_code(const std::string& name) {
    static constexpr std::array<std::pair<const char*, int>, 12> table{{
        {"UP", 103}, {"RIGHT", 106}, {"DOWN", 108}, {"LEFT", 105}, {"X", 57}, {"A", 29},
        {"B", 56}, {"Y", 42}, {"SELECT", 1}, {"START", 28}, {"LTRIGGER", 15}, {"RTRIGGER", 14},
    }};
    for (const auto& [n, code] : table)
        if (name == n) return code;
    return -1;
}

// 0 for an unknown name. A press whose hotkey is 0 counts as an ordinary key, so callers must
// check for it.
uint32_t headless_hotkey_bit(const std::string& name) {
    static constexpr std::array<std::pair<const char*, uint32_t>, 5> table{{
        {"FASTFORWARD", PLAT_HOTKEY_FAST_FORWARD}, {"PAUSE", PLAT_HOTKEY_PAUSE},
        {"SCREENSHOT", PLAT_HOTKEY_SCREENSHOT}, {"QUICKSAVE", PLAT_HOTKEY_QUICK_SAVE},
        {"QUICKLOAD", PLAT_HOTKEY_QUICK_LOAD},
    }};
    for (const auto& [n, bit] : table)
        if (name == n) return bit;
    return 0;
}

// ---- the seam ---------------------------------------------------------------------------------

bool plat_video_open() {
    hl.video_open = true;
    // The surface points into hl.display. headless_configure replaces that buffer and closes the
    // video, so the display must be opened again after it.
    hl.surface = PlatSurface{hl.display.data(), PLAT_SCREEN_W, PLAT_SCREEN_H, PLAT_SCREEN_W};
    return true;
}

PlatSurface* plat_display() { return hl.video_open ? &hl.surface : nullptr; }

// The copy is made only while a shot is pending or keep_presented is set; otherwise
// headless_presented keeps returning an older picture.
void plat_present() {
    // Presenting is not progress for the clock: a menu that redraws while a button is held
    // (and acts on it every time) must still see time pass, as on a display that waits for
    // its refresh.
    if (hl.cfg.keep_presented || hl.next_shot < hl.shots.size()) hl.presented = hl.display;
}

void plat_set_title(const char*) {}

bool plat_load_picture(const char* path, PlatPicture& out) { return png_read_rgb(path, out); }

// Hands out one file per call, so several that are due need several calls.
bool plat_take_dropped_file(std::string& path) {
    if (hl.next_drop >= hl.drops.size() || uint64_t(hl.drops[hl.next_drop].at_ms) * 1000 > hl.now_us) return false;
    path = hl.drops[hl.next_drop++].path;
    return true;
}

bool plat_poll_key(PlatKeyEvent& ev) {
    // The first empty poll only sets idle_poll; each further one in a row moves the clock 1 ms. An
    // event that this step makes due is returned by the next poll.
    if (hl.next_event < hl.events.size() && hl.events[hl.next_event].at_us <= hl.now_us) {
        ev = hl.events[hl.next_event++].ev;
        hl.idle_poll = false;
        return true;
    }
    // A loop that does nothing but poll would otherwise never see time pass.
    if (hl.idle_poll) advance_to(hl.now_us + 1000);
    // Set after the step, because advance_to clears it.
    hl.idle_poll = true;
    return false;
}

// `held` follows from the clock alone, while `pressed` is given once per press. A press that
// begins and ends between two calls is still reported as pressed, but not as held.
PlatHotkeys plat_take_hotkeys() {
    PlatHotkeys h;
    for (size_t i = 0; i < hl.cfg.presses.size(); ++i) {
        const HeadlessPress& p = hl.cfg.presses[i];
        const uint64_t at = uint64_t(p.at_ms) * 1000;
        if (!p.hotkey || hl.now_us < at) continue;
        if (hl.now_us < at + uint64_t(p.hold_ms) * 1000) h.held |= p.hotkey;
        if (!hl.hotkey_reported[i]) {
            hl.hotkey_reported[i] = true;
            h.pressed |= p.hotkey;
        }
    }
    return h;
}

uint32_t plat_ticks_ms() { return uint32_t(hl.now_us / 1000); }
uint64_t plat_ticks_us() { return hl.now_us; }
void plat_delay_ms(uint32_t ms) { advance_to(hl.now_us + uint64_t(ms) * 1000); }
void plat_sleep_until_ms(uint32_t t) { advance_to(uint64_t(t) * 1000); }

void plat_emulated_frame(uint32_t frame_us) {
    ++hl.frames;
    advance_to(hl.now_us + frame_us);
    // advance_to leaves the flag alone when the time does not move, so a frame of 0 us needs this.
    hl.idle_poll = false;
    if (hl.cfg.frames && hl.frames >= hl.cfg.frames) hl.quit = true;
}
// Counts from a fixed start by virtual time, so the host's clock has no effect.
time_t plat_local_time() { return HEADLESS_CLOCK_START + time_t(hl.now_us / 1000000); }

bool plat_audio_open(PlatAudioCallback cb, void* user, int* granted_frames) {
    hl.audio_cb = cb;
    hl.audio_user = user;
    hl.audio_paused = true;
    // Time that passed before the device was opened owes no sound.
    hl.audio_frames_done = hl.now_us * PLAT_AUDIO_RATE / 1000000;
    hl.audio_buf.assign(PLAT_AUDIO_FRAMES * 2, 0);
    if (granted_frames) *granted_frames = PLAT_AUDIO_FRAMES;
    return true;
}
void plat_audio_pause(bool pause) { hl.audio_paused = pause; }
// The callback runs inside advance_to on the calling thread, so there is nothing to lock out.
void plat_audio_lock() {}
void plat_audio_unlock() {}
bool plat_audio_threaded() { return false; }
// Only the callback goes: an open WAV file still waits for headless_finish.
void plat_audio_close() { hl.audio_cb = nullptr; }

void plat_mix_audio(int16_t* dst, const int16_t* src, int samples, int volume) {
    volume = std::clamp(volume, 0, 128);
    for (int i = 0; i < samples; ++i) {
        // Volume 128 is full level: at 64 a sample of 1000 adds 500. The sum is held to 16 bits,
        // so 32000 + 1000 gives 32767 and does not wrap.
        const int v = dst[i] + src[i] * volume / 128;
        dst[i] = int16_t(std::clamp(v, -32768, 32767));
    }
}

void plat_mixer_write_volume(int32_t) {}

bool plat_quit_requested() { return hl.quit; }
void plat_quit() { hl.video_open = false; }
