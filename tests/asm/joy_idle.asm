; A 16 KB cartridge that reads both joystick ports with nothing pressed and reports on the
; printer port (91h), one line each, hex values:
;  "A  xx": port A, PSG R#14 AND 3Fh (its six lines) with R#15 = 03h (port A, its trigger
;           pins high, pin 8 low);
;  "B  xx": port B the same way, R#15 = 4Ch (its trigger pins high, which also resets a
;           mouse's strobe count);
;  "B0 xx": port B with every output pin low (R#15 = 40h);
;  "B1 xx" .. "B4 xx": port B after each of four toggles of its pin 8 (R#15 = 60h, 40h, 60h,
;           40h), the strobes that make a mouse give its movement nibbles;
;  "ST xx", "TA xx", "TB xx": the BIOS's GTSTCK for port 2 (0: no direction) and GTTRIG for
;           port 2's triggers A and B (0: released);
; then "END". Every port line reads 1 when nothing is pressed (3F), whatever device the port
; is set to; then idles forever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

GTSTCK  equ 00D5h
GTTRIG  equ 00D8h

start:
        di
        ld hl,reads
read_loop:
        ld a,(hl)               ; R#15 value, or 0FFh at the end of the table
        inc hl
        cp 0FFh
        jr z,reads_done
        ld c,a
        call print_text         ; the label; HL on the next entry
        ld a,15
        out (0A0h),a
        ld a,c
        out (0A1h),a
        ld a,14
        out (0A0h),a
        in a,(0A2h)
        and 3Fh
        call print_line
        jr read_loop
reads_done:

        ld hl,text_stick
        call print_text
        ld a,2
        call GTSTCK
        di
        call print_line
        ld hl,text_trig_a
        call print_text
        ld a,2
        call GTTRIG
        di
        call print_line
        ld hl,text_trig_b
        call print_text
        ld a,4
        call GTTRIG
        di
        call print_line

        ld hl,text_end
        call print_text
        ld a,0Ah
        out (91h),a
idle:   jr idle

; A in hex and a line feed.
print_line:
        call hex_byte
        ld a,0Ah
        out (91h),a
        ret

        include "printer.inc"

; R#15 before each read, and its label.
reads:
        db 03h, "A  ", 0
        db 4Ch, "B  ", 0
        db 40h, "B0 ", 0
        db 60h, "B1 ", 0
        db 40h, "B2 ", 0
        db 60h, "B3 ", 0
        db 40h, "B4 ", 0
        db 0FFh

text_stick:  db "ST ", 0
text_trig_a: db "TA ", 0
text_trig_b: db "TB ", 0
text_end:    db "END", 0

        ds 8000h - $, 0FFh
