/*
 * Gives the fuzz targets a temporary working directory, input files and a machine started from
 * fixed settings. The directory must be entered first, because the file names used afterwards are
 * relative to it. Failures come back as false, leaving the caller to decide what to do.
 */
#include "fuzz_support.h"

#include "machine/msx.h"
#include "machine/rtc.h"
#include "machine/settings.h"
#include "platform/headless.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A constant clock keeps the time of day from making the same input behave differently between
// runs.
time_t fixed_time() { return 1000000000; }

bool copy_bytes(const char* from, const char* to) {
    std::FILE* in = std::fopen(from, "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to, "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char buf[8192];
    size_t n = 0;
    bool ok = true;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, out) != n) ok = false;
    std::fclose(in);
    // Closing flushes buffered bytes, so a write error may only show here.
    if (std::fclose(out) != 0) ok = false;
    return ok;
}

} // namespace

bool fuzz_enter_work_dir(bool with_roms) {
    // Later calls stay in the same directory and at most copy the ROMs again.
    static bool entered = false;
    if (!entered) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/pocketmsx-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, hence the writable string.
        if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) return false;
        entered = true;
    }
    if (!with_roms) return true;
    const char* const files[][2] = {
        {"msx.rom", "cbios_main_msx1.rom"},    {"msx2.rom", "cbios_main_msx2.rom"},
        {"msx2ext.rom", "cbios_sub.rom"},      {"msx2pext.rom", "cbios_sub.rom"},
        {"msx2p.rom", "cbios_main_msx2+.rom"},
    };
    for (const auto& f : files) {
        const std::string from = std::string(POCKETMSX_CBIOS_DIR) + "/" + f[1];
        if (!copy_bytes(from.c_str(), f[0])) return false;
    }
    return true;
}

bool fuzz_copy_file(const char* from, const char* name) { return copy_bytes(from, name); }

bool fuzz_write_input(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    // An empty input skips fwrite, so data may then be null.
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose stands first so that the file is closed even after a failed write.
    return std::fclose(f) == 0 && ok;
}

bool fuzz_start_machine(int model, int ram_pages, const char* cart_a) {
    rtc_time_source = fixed_time;
    settings_apply_defaults();
    settings.msx_version = model;
    settings.msx_ram_pages = ram_pages;
    // A null cart_a becomes an empty name.
    std::snprintf(media.cart[0], MEDIA_NAME_MAX, "%s", cart_a ? cart_a : "");
    media.cart[1][0] = '\0';
    media.drive[0][0] = media.drive[1][0] = '\0';
    media.tape[0] = '\0';
    headless_configure({});
    return machine_start() == 1;
}
