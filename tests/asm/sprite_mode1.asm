; A 16 KB cartridge that checks mode-1 sprites (graphic 1, as on every MSX) through the status
; register and reports on the printer port (91h), one line each, hex values:
;  "N8 ww hh", "M8 ww hh", "N6 ww hh", "M6 ww hh": the width and height a solid sprite covers
;           (8 x 8 and 16 x 16, unmagnified and magnified): a one-dot sprite is moved away from
;           its top left corner, one pixel a frame, until a frame shows no collision;
;           expected 08 08, 10 10, 10 10, 20 20;
;  "5S xx": five sprites on one line: S#0 AND 5Fh as first read with the fifth-sprite flag (44);
;  "4S xx": four sprites on one line and the terminator as entry 4: S#0 AND 5Fh at the end of
;           the frame (04: no flag, the number of the last sprite looked at);
;  "C1 xx", "C0 xx": two solid 8 x 8 sprites 12 pixels apart, magnified and not: the collision
;           flag seen during a frame (20 and 00);
; then "END", and shows magnified 8 x 8 sprites until switched off: a solid one in colour 15 at
; X 40 / Y 39, the one-dot pattern in colour 8 at 100 / 99, a solid one with EC in colour 10 at
; 20 / 149 (pixels -12..3) and one in colour 2 at 250 / 149 (pixels 250..265).
; The interrupts stay off; a frame is the time between two frame flags (F) in S#0, whose reads
; gather the flags.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

ATTR    equ 1B00h
GEN     equ 3800h

start:
        di
        ld hl,registers
        ld e,0
init_reg:
        ld a,(hl)
        call write_reg
        inc hl
        inc e
        ld a,e
        cp 8
        jr nz,init_reg

        ld hl,0                 ; all 16 KB cleared: an empty, transparent picture
        call vram_write
        ld bc,4000h
clear:  xor a
        out (98h),a
        dec bc
        ld a,b
        or c
        jr nz,clear
        ld hl,GEN               ; pattern 0 (blocks 0..3) solid; pattern 4 a single dot
        call vram_write
        ld b,32
        ld a,0FFh
solid:  out (98h),a
        djnz solid
        ld a,80h
        out (98h),a

        in a,(99h)              ; drop the power-on frame flag
        call sync

        ld hl,sizes
sizes_loop:
        ld a,(hl)
        cp 0FFh
        jr z,sizes_done
        push hl
        call set_size
        ld hl,corner
        call load_table
        call measure_w
        ld (width),a
        call measure_h
        ld (height),a
        pop hl
        inc hl
        call print_text         ; HL on the next entry
        ld a,(width)
        call hex_byte
        ld a,' '
        out (91h),a
        ld a,(height)
        call hex_byte
        call print_lf
        jr sizes_loop
sizes_done:

        xor a
        call set_size
        call sync
        ld hl,five
        call load_table
        call frame_flags
        ld a,d
        and 5Fh
        ld hl,text_5s
        call report

        call sync
        ld hl,four
        call load_table
        call frame_flags
        ld a,e
        and 5Fh
        ld hl,text_4s
        call report

        ld a,1
        call set_size
        call sync
        ld hl,apart
        call load_table
        call frame_flags
        and 20h
        ld hl,text_c1
        call report

        xor a
        call set_size
        call sync
        call frame_flags
        and 20h
        ld hl,text_c0
        call report

        ld a,1
        call set_size
        call sync
        ld hl,show
        call load_table
        ld hl,text_end
        call print_text
        call print_lf
idle:   jr idle

; R#1 with the size bits A (bit 1 SI, bit 0 MAG): 16 KB, display on, no interrupt.
set_size:
        or 0C0h
        ld e,1
; Register E = A.
write_reg:
        out (99h),a
        ld a,e
        or 80h
        out (99h),a
        ret

; VRAM address HL for writing.
vram_write:
        ld a,l
        out (99h),a
        ld a,h
        and 3Fh
        or 40h
        out (99h),a
        ret

; The attribute entries at HL, up to and with the terminator (Y 208), from entry 0.
load_table:
        push hl
        ld hl,ATTR
        call vram_write
        pop hl
lt_loop:
        ld a,(hl)
        out (98h),a
        inc hl
        cp 208
        ret z
        ld b,3
lt_rest:
        ld a,(hl)
        out (98h),a
        inc hl
        djnz lt_rest
        jr lt_loop

; Until a frame flag is read.
sync:   in a,(99h)
        and 80h
        jr z,sync
        ret

; Reads S#0 until the next frame flag: A and C = the OR of the reads, D = the first read with
; the fifth-sprite flag (0 if none), E = the last read.
frame_flags:
        ld c,0
        ld d,0
ff_loop:
        in a,(99h)
        ld e,a
        or c
        ld c,a
        bit 6,e
        jr z,ff_no5
        ld a,d
        or a
        jr nz,ff_no5
        ld d,e
ff_no5: bit 7,e
        jr z,ff_loop
        ld a,c
        ret

; Entry 1 (the dot) at Y D, X E.
put_dot:
        ld hl,ATTR + 4
        call vram_write
        ld a,d
        out (98h),a
        ld a,e
        out (98h),a
        ret

; The pixels the solid sprite 0 (at X 64, Y 63) covers to the right of its left edge and below
; its top edge: the first offset of the dot without a collision.
measure_w:
        call sync
        ld b,0
mw_loop:
        ld a,b
        add a,64
        ld e,a
        ld d,63
        call put_dot
        call frame_flags
        and 20h
        jr z,m_done
        inc b
        ld a,b
        cp 40h
        jr c,mw_loop
m_done: ld a,b
        ret

measure_h:
        call sync
        ld b,0
mh_loop:
        ld a,b
        add a,63
        ld d,a
        ld e,64
        call put_dot
        call frame_flags
        and 20h
        jr z,m_done
        inc b
        ld a,b
        cp 40h
        jr c,mh_loop
        jr m_done

; The text at HL, then A as two hex digits and a line feed.
report:
        push af
        call print_text
        pop af
        call hex_byte
print_lf:
        ld a,0Ah
        out (91h),a
        ret

        include "printer.inc"

; Graphic 1: names 1800h, colours 2000h, patterns 0000h, sprite attributes 1B00h, sprite
; patterns 3800h, backdrop colour 4.
registers:
        db 00h, 0C0h, 06h, 80h, 00h, 36h, 07h, 04h

; Size bits and the label of each measurement.
sizes:
        db 0, "N8 ", 0
        db 1, "M8 ", 0
        db 2, "N6 ", 0
        db 3, "M6 ", 0
        db 0FFh

corner: db 63, 64, 0, 15,  63, 64, 4, 8,  208
five:   db 99, 0, 0, 15,  99, 24, 0, 15,  99, 48, 0, 15,  99, 72, 0, 15,  99, 96, 0, 15,  208
four:   db 99, 0, 0, 15,  99, 24, 0, 15,  99, 48, 0, 15,  99, 72, 0, 15,  208
apart:  db 99, 100, 0, 15,  99, 112, 0, 8,  208
show:   db 39, 40, 0, 15,  99, 100, 4, 8,  149, 20, 0, 8Ah,  149, 250, 0, 2,  208

text_5s:  db "5S ", 0
text_4s:  db "4S ", 0
text_c1:  db "C1 ", 0
text_c0:  db "C0 ", 0
text_end: db "END", 0

width   equ 0E000h
height  equ 0E001h

        ds 8000h - $, 0FFh
