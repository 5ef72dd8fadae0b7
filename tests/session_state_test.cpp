// What a new session leaves of the old one: for each way a session begins (reset, model rebuild,
// save-slot load, a game whose own settings name another model) and each piece of device state
// a running game leaves behind, the device afterwards is at power-on, as the snapshot says, or
// kept (the clock chip's battery-backed memory).
#include "cpu/cpu.h"
#include "frontend/game.h"
#include "frontend/media_load.h"
#include "machine/io_ports.h"
#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "machine/snapshot.h"
#include "platform/headless.h"
#include "sound/opll_chip.h"
#include "sound/psg.h"
#include "sound/scc.h"
#include "sound/snd_hub.h"
#include "machine_helpers.h"
#include "test_support.h"
#include "video/vdp.h"
#include "video/vdp_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Start { Reset, ModelRebuild, SlotLoad, GameWithItsModel };
enum class Expect { PowerOn, AsTheFile, Kept };

const char* start_name(Start s) {
    switch (s) {
    case Start::Reset: return "machine reset";
    case Start::ModelRebuild: return "model rebuild";
    case Start::SlotLoad: return "slot load";
    case Start::GameWithItsModel: return "game whose settings name another model";
    }
    return "?";
}

// One piece of state a game leaves behind: `file` puts the value the snapshot records, `dirty`
// the value of the running game, `value` reads it back.
struct Piece {
    const char* name;
    void (*file)();
    void (*dirty)();
    int (*value)();
    int file_value;
    int dirty_value;
    bool battery_backed;  // kept by every kind of new session
};

const uint8_t* scc_wave() { return reinterpret_cast<const uint8_t*>(snd_chips.scc->samples[0]); }

const Piece PIECES[] = {
    {"command engine mid-command",
     [] {},
     [] { start_long_fill(); },
     [] { return vdp_cmd.step ? 1 : 0; },
     0, 1, false},
    {"PSG tone",
     [] { snd_psg_write(0, 0x21); },
     [] { snd_psg_write(0, 0x55); },
     [] { return int(psg_fetch_reg(snd_chips.psg, 0)); },
     0x21, 0x55, false},
    {"SCC waveform",
     [] { snd_scc_write(0x9800, 0x21); },
     [] { snd_scc_write(0x9800, 0x55); },
     [] { return int(scc_wave()[0]); },
     0x21, 0x55, false},
    {"OPLL key-on",
     [] { snd_opll_write(0x20, 0x01); },
     [] { snd_opll_write(0x20, 0x1F); },
     [] { return int(snd_chips.opll->regs[0x20]); },
     0x01, 0x1F, false},
    {"clock chip byte",
     [] { clock_chip_write(2, 5, 0x03); },
     [] { clock_chip_write(2, 5, 0x09); },
     [] { return int(rtc.cmos[2 * 13 + 5]); },
     0x03, 0x09, true},
    {"PPI slot register",
     [] {},
     [] {
         io_out(0xAB, 0x82);
         io_out(0xA8, 0x5A);
     },
     [] { return int(io_in(0xA8)); },
     0, 0x5A, false},
};

struct SessionState : testing::Test {
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    std::string cart;

    void SetUp() override {
        ASSERT_TRUE(prepare_run_dir(dir.path)) << "C-BIOS must be installed in " POCKETMSX_CBIOS_DIR;
        cwd = std::make_unique<ScopedCwd>(dir.path);
        for (const char* d : {"set", "kbd", "joy", "cht", "save"}) std::filesystem::create_directory(d);
        headless_configure({});
        ASSERT_NE(snd_open(SND_DEFAULT_RATE, 0), 0);
        ASSERT_NE(snd_chips.opll, nullptr);
        cart.assign(0x4000, '\x5A');
        cart[0] = 'A';
        cart[1] = 'B';
        write_file("game.rom", cart);
        write_file("set/game.set", "msx_version=2\n");
    }
    void TearDown() override {
        machine_trash();
        snd_close();
        cwd.reset();
    }

    // A fresh MSX2 whose clock chip holds its default block.
    void power_on() {
        settings_apply_defaults();
        std::strcpy(media.cart[0], "carta.rom");
        std::strcpy(media.cart[1], "cartb.rom");
        game_set_name("");
        std::remove("cmos.rom");
        machine_trash();
        ASSERT_EQ(machine_start(), 1);
        ASSERT_EQ(settings.msx_version, 1);
    }
};

TEST_F(SessionState, EachDeviceIsAtPowerOnAsTheFileSaysOrKept) {
    const Start starts[] = {Start::Reset, Start::ModelRebuild, Start::SlotLoad, Start::GameWithItsModel};
    for (const Start start : starts) {
        for (const Piece& p : PIECES) {
            SCOPED_TRACE(std::string(start_name(start)) + " / " + p.name);
            power_on();
            if (HasFatalFailure()) return;
            const int power_on = p.value();
            if (start == Start::SlotLoad) {
                p.file();
                ASSERT_EQ(p.value(), p.file_value);
                ASSERT_EQ(state_save("save/slot.sta"), 1);
            }
            p.dirty();
            ASSERT_EQ(p.value(), p.dirty_value) << "the game's value";

            switch (start) {
            case Start::Reset: machine_reset(true); break;
            case Start::ModelRebuild:
                settings.msx_version = 2;
                ASSERT_EQ(machine_restart(), 1);
                break;
            case Start::SlotLoad: ASSERT_EQ(state_load("save/slot.sta"), 1); break;
            case Start::GameWithItsModel:
                ASSERT_TRUE(media_load_cartridge("game.rom"));
                ASSERT_EQ(settings.msx_version, 2) << "the game's own model";
                break;
            }

            const Expect expect = p.battery_backed            ? Expect::Kept
                                  : start == Start::SlotLoad ? Expect::AsTheFile
                                                             : Expect::PowerOn;
            const int want = expect == Expect::Kept      ? p.dirty_value
                             : expect == Expect::AsTheFile ? p.file_value
                                                           : power_on;
            EXPECT_EQ(p.value(), want);
            if (&p == &PIECES[0]) {
                // Whatever the engine had left to do never reaches the new session's VRAM.
                const std::vector<uint8_t> vram(vdp.vram, vdp.vram + vdp.vram_size);
                for (int line = 0; line < 1000; ++line) vdp_command_slice();
                EXPECT_TRUE(std::equal(vram.begin(), vram.end(), vdp.vram)) << "VRAM written afterwards";
            }
        }
    }
}

} // namespace
