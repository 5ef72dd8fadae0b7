; A 16 KB test cartridge: PSG channel A plays a tone under envelope shape 0 (one decay, then
; silence), and every frame the volume register is rewritten with 10h, as players that refresh
; every register each interrupt do. After 90 frames register 13 is written once more (a new
; decay); then the volume rewrites go on for ever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld hl,setup
        ld b,(setup_end - setup) / 2
        call psg_table
        ld b,90
first:  call frame
        djnz first
        ld a,13                 ; the new decay
        ld e,0
        call psg_write
again:  call frame
        jr again

; Waits for the next frame (the VDP's frame flag, polled), then rewrites the volume of A.
frame:
        in a,(99h)
        and 80h
        jr z,frame
        ld a,8
        ld e,10h
        ; fall through

; Register a := e.
psg_write:
        out (0A0h),a
        ld a,e
        out (0A1h),a
        ret

; b pairs of (register, value) from hl.
psg_table:
        ld a,(hl)
        inc hl
        ld e,(hl)
        inc hl
        call psg_write
        djnz psg_table
        ret

setup:
        db 0, 00h, 1, 01h       ; tone A period 100h: 437 Hz
        db 7, 0BEh              ; tone A only
        db 11, 00h, 12, 08h     ; envelope period 800h: 32 steps in 0.29 s
        db 8, 10h               ; A follows the envelope
        db 13, 0                ; shape 0: one decay, then silence
setup_end:

        ds 8000h - $, 0FFh
