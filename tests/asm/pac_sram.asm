; A 32 KB cartridge that finds the FM-PAC in slot 3-3 and uses its battery-backed memory. It
; runs from 8000h (page 2 switched to its own slot) so that page 1 is free to show slot 3-3.
; Report on the printer port (91h), one line each, then it idles:
;   ROM xx    4000h with the memory hidden (the ROM's "A" of "AB": 41)
;   KEY xxxx  5FFEh and 5FFFh with the key 4Dh 69h written (4D69)
;   OLD xxxx  the memory's first and last bytes (4000h, 5FFDh) as found
;   NEW xxxx  the same after writing A5h and 5Ah there
;   HID xx    4000h after 00h at 5FFEh hid the memory again (41)
; Run twice on the same working directory, the second run's OLD line shows what the first wrote.
        org 4000h
        db "AB"
        dw init
        ds 12, 0

init:
        di
        include "page2_slot.inc"
        jp main

        ds 8000h - $, 0FFh

main:
        ld a,(0FFFFh)           ; page 3 shows slot 3: the complemented secondary register
        cpl
        or 0Ch                  ; page 1 to secondary slot 3
        ld (0FFFFh),a
        in a,(0A8h)
        or 0Ch                  ; page 1 to primary slot 3
        out (0A8h),a

        ld hl,t_rom
        ld a,(4000h)
        ld d,a
        call report1

        ld a,4Dh
        ld (5FFEh),a
        ld a,69h
        ld (5FFFh),a
        ld hl,t_key
        ld a,(5FFEh)
        ld d,a
        ld a,(5FFFh)
        ld e,a
        call report2

        ld hl,t_old
        call report_ends

        ld a,0A5h
        ld (4000h),a
        ld a,5Ah
        ld (5FFDh),a
        ld hl,t_new
        call report_ends

        xor a
        ld (5FFEh),a
        ld hl,t_hid
        ld a,(4000h)
        ld d,a
        call report1
idle:   jr idle

; The memory's first and last usable bytes after the text at HL.
report_ends:
        ld a,(4000h)
        ld d,a
        ld a,(5FFDh)
        ld e,a
        ; fall through
; The three-letter text at HL, a space, D and E as four hex digits and a line feed.
report2:
        call text
        ld a,d
        call hex_byte
        ld a,e
        call hex_byte
        jr line_end
; The text at HL, a space, D as two hex digits and a line feed.
report1:
        call text
        ld a,d
        call hex_byte
line_end:
        ld a,0Ah
        out (91h),a
        ret

text:
        ld b,3
text_next:
        ld a,(hl)
        out (91h),a
        inc hl
        djnz text_next
        ld a,' '
        out (91h),a
        ret

        include "printer.inc"

t_rom:  db "ROM"
t_key:  db "KEY"
t_old:  db "OLD"
t_new:  db "NEW"
t_hid:  db "HID"

        ds 0C000h - $, 0FFh
