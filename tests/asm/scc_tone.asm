; A 16 KB Konami-SCC test cartridge: channel 1 plays a square wave of period 253
; (3579545 / (32 * 254) = 440.4 Hz) at full volume, then the CPU idles forever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        include "page2_slot.inc"

        ; Konami SCC: bank 3Fh in 9000h opens the sound registers at 9800h.
        ld a,3Fh
        ld (9000h),a

        ; Channel 1 waveform: 16 samples high, 16 low.
        ld hl,9800h
        ld b,16
fill_hi: ld (hl),70h
        inc hl
        djnz fill_hi
        ld b,16
fill_lo: ld (hl),90h
        inc hl
        djnz fill_lo

        ld a,0FDh               ; period 0FDh: low byte, then high nibble 0
        ld (9880h),a
        xor a
        ld (9881h),a
        ld a,0Fh                ; volume 15
        ld (988Ah),a
        ld a,01h                ; channel 1 only
        ld (988Fh),a

idle:   jr idle

        ds 8000h - $, 0FFh
