; A 16 KB MSX2 cartridge that checks mode-2 sprites (graphic 4) through the status registers and
; reports on the printer port (91h), one line each, hex values:
;  "M8 ww hh", "M6 ww hh": the width and height a solid magnified sprite covers (8 x 8 and
;           16 x 16): a one-dot sprite is moved away from its top left corner, one pixel a frame,
;           until a frame shows no collision; expected 10 10 and 20 20;
;  then one line per case below, S#0 at the end of one frame AND the case's mask:
;  "9S": nine sprites on one line: the ninth-sprite flag and number 8 (48);
;  "8S": eight on one line and the terminator (Y 216) as entry 8: no flag, number 8 (08);
;  "FL": nine on line 100 (sprites 0..8) and nine on line 50 (sprites 9..17): the number of the
;        first line's ninth, 17 (51);
;  "C1", "C0": two solid 8 x 8 sprites 12 pixels apart, magnified and not (20 and 00);
;  "PL", "CC", "IC", "K0", "TP", "RW": two solid 8 x 8 sprites on the same place: plain (20);
;        the second with CC (00); the first with IC (00); the second in colour 0 (00); the same
;        with TP set in R#8 (20); the second in colour 0 except in its last row (20);
;  "XY aa bb cc dd": S#3, S#4, S#6, S#5 after a frame of case C1 (the first pixel where the two
;        meet, 112 + 12 = 7C, and its line 51 + 8 = 3B: 7C FE FC 3B);
;  "XC aa bb cc dd": S#3..S#6 read after that (the read of S#5 cleared them: 00 FE 00 FC);
; then "END", and shows magnified 16 x 16 sprites until switched off: a solid one at X 40 / Y 39
; in colour 15 (rows 0..7) and 9 (rows 8..15), the one-dot pattern in colour 8 at 100 / 99, a
; solid one with EC in colour 10 at 20 / 149 (pixels -12..19) and one in colour 2 at 240 / 149
; (pixels 240..271).
; The interrupts stay off; a frame runs from one start of VR in S#2 to the next, S#0 is read
; only at its end.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

COLOURS equ 7400h
ATTR    equ 7600h
GEN     equ 7800h

start:
        di
        ld hl,registers
init_reg:
        ld e,(hl)
        inc hl
        ld a,(hl)
        inc hl
        call write_reg
        ld a,e
        cp 11
        jr nz,init_reg

        ld hl,0                 ; 32 KB cleared: an empty, transparent picture and tables
        call vram_write
        ld bc,4000h
clear1: xor a
        out (98h),a
        dec bc
        ld a,b
        or c
        jr nz,clear1
        ld hl,4000h
        call vram_write
        ld bc,4000h
clear2: xor a
        out (98h),a
        dec bc
        ld a,b
        or c
        jr nz,clear2
        ld hl,GEN               ; pattern 0 (blocks 0..3) solid; pattern 4 a single dot
        call vram_write
        ld b,32
        ld a,0FFh
solid:  out (98h),a
        djnz solid
        ld a,80h
        out (98h),a

        ld hl,colours_plain
        call load_colours
        ld hl,corner
        call load_table
        ld a,1
        call set_size
        call measure_w
        ld (width),a
        call measure_h
        ld (height),a
        ld hl,text_m8
        call print_pair
        ld a,3
        call set_size
        call measure_w
        ld (width),a
        call measure_h
        ld (height),a
        ld hl,text_m6
        call print_pair

        ld hl,cases
cases_loop:
        ld a,(hl)
        or a
        jr z,cases_done
        call run_case
        jr cases_loop
cases_done:

        ld a,1                  ; case C1 again, S#0 left unread
        call set_size
        call vblank
        ld hl,apart
        call load_table
        ld hl,colours_plain
        call load_colours
        call read_s0
        call frame
        ld hl,text_xy
        call print_text
        ld a,3
        call read_status
        call print_hex_sp
        ld a,4
        call read_status
        call print_hex_sp
        ld a,6
        call read_status
        call print_hex_sp
        ld a,5
        call read_status
        call hex_byte
        call print_lf
        ld hl,text_xc
        call print_text
        ld a,3
        call read_status
        call print_hex_sp
        ld a,4
        call read_status
        call print_hex_sp
        ld a,5
        call read_status
        call print_hex_sp
        ld a,6
        call read_status
        call hex_byte
        call print_lf

        ld a,3
        call set_size
        call vblank
        ld hl,show
        call load_table
        ld hl,COLOURS
        call vram_write
        ld hl,colours_show
        ld b,64
show_c: ld a,(hl)
        out (98h),a
        inc hl
        djnz show_c
        ld hl,text_end
        call print_text
        call print_lf
idle:   jr idle

; One case at HL: its label, then the size bits, R#8, the mask, the attribute entries and the
; colour bytes of sprites 0 and 1; HL ends on the next case.
run_case:
        push hl
        call print_text
        ld a,(hl)
        call set_size
        inc hl
        ld a,(hl)
        ld e,8
        call write_reg
        inc hl
        ld a,(hl)
        ld (mask),a
        inc hl
        ld e,(hl)
        inc hl
        ld d,(hl)
        inc hl
        ld c,(hl)
        inc hl
        ld b,(hl)
        inc hl
        ex (sp),hl              ; the next case on the stack
        push bc
        push de
        call vblank
        pop hl
        call load_table
        pop hl
        call load_colours
        call read_s0            ; drop the flags of the frame before
        call frame
        call read_s0
        ld hl,mask
        and (hl)
        call hex_byte
        call print_lf
        ld a,08h                ; R#8 back: 64 KB, sprites on, no TP
        ld e,8
        call write_reg
        pop hl
        ret

; R#1 with the size bits A (bit 1 SI, bit 0 MAG): display on, no interrupt.
set_size:
        or 40h
        ld e,1
; Register E = A.
write_reg:
        out (99h),a
        ld a,e
        or 80h
        out (99h),a
        ret

; VRAM address HL (in the first 64 KB) for writing.
vram_write:
        ld a,h
        rlca
        rlca
        and 03h
        ld e,14
        call write_reg
        ld a,l
        out (99h),a
        ld a,h
        and 3Fh
        or 40h
        out (99h),a
        ret

; S#A read, with R#15 back to 0.
read_status:
        ld e,15
        call write_reg
        in a,(99h)
        push af
        xor a
        ld e,15
        call write_reg
        pop af
        ret

read_s0:
        xor a
        jr read_status

; Until VR (S#2 bit 6) is set: the display has ended.
vblank:
        ld a,2
        call read_status
        and 40h
        jr z,vblank
        ret

; A whole frame from within a vertical blank: until the display runs (VR clear), then until it
; has ended again.
frame:
        ld a,2
        call read_status
        and 40h
        jr nz,frame
        jr vblank

; The attribute entries at HL, up to and with the terminator (Y 216), from entry 0.
load_table:
        push hl
        ld hl,ATTR
        call vram_write
        pop hl
lt_loop:
        ld a,(hl)
        out (98h),a
        inc hl
        cp 216
        ret z
        ld b,3
lt_rest:
        ld a,(hl)
        out (98h),a
        inc hl
        djnz lt_rest
        jr lt_loop

; The 32 colour bytes at HL: sprites 0 and 1.
load_colours:
        push hl
        ld hl,COLOURS
        call vram_write
        pop hl
        ld b,32
lc_loop:
        ld a,(hl)
        out (98h),a
        inc hl
        djnz lc_loop
        ret

; Entry 1 (the dot) at Y D, X E.
put_dot:
        push de
        ld hl,ATTR + 4
        call vram_write
        pop de
        ld a,d
        out (98h),a
        ld a,e
        out (98h),a
        ret

; The pixels the solid sprite 0 (at X 64, Y 63) covers to the right of its left edge and below
; its top edge: the first offset of the dot without a collision.
measure_w:
        ld b,0
mw_loop:
        ld a,b
        add a,64
        ld e,a
        ld d,63
        call frame_with_dot
        jr z,m_done
        inc b
        ld a,b
        cp 40h
        jr c,mw_loop
m_done: ld a,b
        ret

measure_h:
        ld b,0
mh_loop:
        ld a,b
        add a,63
        ld d,a
        ld e,64
        call frame_with_dot
        jr z,m_done
        inc b
        ld a,b
        cp 40h
        jr c,mh_loop
        jr m_done

; A frame with the dot at Y D, X E: NZ when it collided.
frame_with_dot:
        push bc
        push de
        call vblank
        pop de
        call put_dot
        call read_s0
        call frame
        call read_s0
        pop bc
        and 20h
        ret

; The text at HL, then (width) and (height) as hex and a line feed.
print_pair:
        call print_text
        ld a,(width)
        call print_hex_sp
        ld a,(height)
        call hex_byte
print_lf:
        ld a,0Ah
        out (91h),a
        ret

print_hex_sp:
        call hex_byte
        ld a,' '
        out (91h),a
        ret

        include "printer.inc"

; Register, value: graphic 4 with the bitmap at 0, sprite colours 7400h, attributes 7600h,
; patterns 7800h, backdrop colour 4, 64 KB VRAM, sprites on, 192 lines, 60 Hz.
registers:
        db 0, 06h,  1, 40h,  2, 1Fh,  5, 0EFh,  6, 0Fh,  7, 04h,  8, 08h,  9, 00h,  11, 00h

; Label, size bits, R#8, mask, attributes, colours.
cases:
        db "9S ", 0, 0, 08h, 5Fh
        dw nine, colours_none
        db "8S ", 0, 0, 08h, 5Fh
        dw eight, colours_none
        db "FL ", 0, 0, 08h, 5Fh
        dw two_lines, colours_none
        db "C1 ", 0, 1, 08h, 20h
        dw apart, colours_plain
        db "C0 ", 0, 0, 08h, 20h
        dw apart, colours_plain
        db "PL ", 0, 0, 08h, 20h
        dw same, colours_plain
        db "CC ", 0, 0, 08h, 20h
        dw same, colours_cc
        db "IC ", 0, 0, 08h, 20h
        dw same, colours_ic
        db "K0 ", 0, 0, 08h, 20h
        dw same, colours_k0
        db "TP ", 0, 0, 28h, 20h
        dw same, colours_k0
        db "RW ", 0, 0, 08h, 20h
        dw same, colours_row
        db 0

corner: db 63, 64, 0, 0,  63, 64, 4, 0,  216
nine:   db 99, 0, 0, 0,  99, 20, 0, 0,  99, 40, 0, 0,  99, 60, 0, 0,  99, 80, 0, 0
        db 99, 100, 0, 0,  99, 120, 0, 0,  99, 140, 0, 0,  99, 160, 0, 0,  216
eight:  db 99, 0, 0, 0,  99, 20, 0, 0,  99, 40, 0, 0,  99, 60, 0, 0,  99, 80, 0, 0
        db 99, 100, 0, 0,  99, 120, 0, 0,  99, 140, 0, 0,  216
two_lines:
        db 99, 0, 0, 0,  99, 20, 0, 0,  99, 40, 0, 0,  99, 60, 0, 0,  99, 80, 0, 0
        db 99, 100, 0, 0,  99, 120, 0, 0,  99, 140, 0, 0,  99, 160, 0, 0
        db 49, 0, 0, 0,  49, 20, 0, 0,  49, 40, 0, 0,  49, 60, 0, 0,  49, 80, 0, 0
        db 49, 100, 0, 0,  49, 120, 0, 0,  49, 140, 0, 0,  49, 160, 0, 0,  216
apart:  db 50, 100, 0, 0,  50, 112, 0, 0,  216
same:   db 99, 100, 0, 0,  99, 100, 0, 0,  216
show:   db 39, 40, 0, 0,  99, 100, 4, 0,  149, 20, 0, 0,  149, 240, 0, 0,  216

colours_none:
        ds 32, 0
colours_plain:
        ds 16, 0Fh
        ds 16, 08h
colours_cc:
        ds 16, 0Fh
        ds 16, 48h
colours_ic:
        ds 16, 2Fh
        ds 16, 08h
colours_k0:
        ds 16, 0Fh
        ds 16, 00h
colours_row:
        ds 16, 0Fh
        ds 7, 00h
        db 08h
        ds 8, 00h
colours_show:
        ds 8, 0Fh
        ds 8, 09h
        ds 16, 08h
        ds 16, 8Ah
        ds 16, 02h

text_m8:  db "M8 ", 0
text_m6:  db "M6 ", 0
text_xy:  db "XY ", 0
text_xc:  db "XC ", 0
text_end: db "END", 0

width   equ 0E000h
height  equ 0E001h
mask    equ 0E002h

        ds 8000h - $, 0FFh
