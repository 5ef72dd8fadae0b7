; A 16 KB cartridge that measures the video chip's frame with one fixed polling loop (36 T-states
; a pass on a bare Z80) and reports on the printer port (91h), one line each, four hex digits:
;  "F6 xxxx": passes from one frame flag (S#0 bit 7) to the next with R#9 = 00h (60 Hz, 192 lines);
;  "B6 xxxx": passes while S#2 bit 6 (VR) stays set after it rose, R#9 = 00h;
;  "L6 xxxx": the same with R#9 = 80h (LN: 212 lines);
;  "F5 xxxx", "B5 xxxx": as F6 and B6 with R#9 = 02h (NT: 50 Hz).
; On the MSX1 (the BIOS's version byte at 002Dh is 0) only F6 and F5 are measured: its chip has
; no S#2 and no NT bit. Interrupts stay off; R#9 is left at 02h and the cartridge idles.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,40h                ; R#1: display on, no frame interrupt
        out (99h),a
        ld a,81h
        out (99h),a
        ld a,(002Dh)
        ld (msx2),a
        or a
        jr z,measure
        xor a                   ; R#15 = 0: S#0 (the MSX1's chip has no R#15)
        out (99h),a
        ld a,8Fh
        out (99h),a
measure:

        ld b,00h
        call set_r9
        call frame_count
        ld de,text_f6
        call report
        call blank_count
        ld de,text_b6
        call report_msx2

        ld b,80h
        call set_r9
        call frame_count        ; lets the new value take over
        call blank_count
        ld de,text_l6
        call report_msx2

        ld b,02h
        call set_r9
        call frame_count
        ld de,text_f5
        call report
        call blank_count
        ld de,text_b5
        call report_msx2
idle:   jr idle

msx2    equ 0C000h              ; nonzero on the MSX2 and MSX2+

; R#9 = B.
set_r9:
        ld a,b
        out (99h),a
        ld a,89h
        out (99h),a
        ret

; HL = passes from one frame flag to the next. A value written to R#9 takes effect at the next
; frame start: the flag of the frame it was written in and the next one pass first.
frame_count:
        in a,(99h)              ; drop a stale flag
        call wait_flag
        call wait_flag
        ld hl,0
fc_loop:
        inc hl
        in a,(99h)
        and 80h
        jr z,fc_loop
        ret

wait_flag:
        in a,(99h)
        and 80h
        jr z,wait_flag
        ret

; HL = passes from VR rising to VR falling (MSX2 only; status register 0 selected again after).
blank_count:
        ld hl,0
        ld a,(msx2)
        or a
        ret z
        ld a,2                  ; R#15 = 2: S#2
        out (99h),a
        ld a,8Fh
        out (99h),a
bc_clear:
        in a,(99h)
        and 40h
        jr nz,bc_clear
bc_set:
        in a,(99h)
        and 40h
        jr z,bc_set
bc_loop:
        inc hl
        in a,(99h)
        and 40h
        jr nz,bc_loop
        xor a                   ; R#15 = 0: S#0
        out (99h),a
        ld a,8Fh
        out (99h),a
        ret

; The report at DE, on the MSX2 and MSX2+ only.
report_msx2:
        ld a,(msx2)
        or a
        ret z
; The three-letter text at DE, then HL as four hex digits and a line feed.
report:
        ld b,3
rp_text:
        ld a,(de)
        out (91h),a
        inc de
        djnz rp_text
        ld a,h
        call hex_byte
        ld a,l
        call hex_byte
        ld a,0Ah
        out (91h),a
        ret

        include "printer.inc"

text_f6: db "F6 "
text_b6: db "B6 "
text_l6: db "L6 "
text_f5: db "F5 "
text_b5: db "B5 "

        ds 8000h - $, 0FFh
