; A 16 KB test cartridge for the PSG: all three channels at volume 15 with tone and noise off,
; a constant level (the loudest the PSG gives), then the CPU idles forever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,7
        out (0A0h),a
        ld a,0BFh               ; tone and noise off on every channel, port B output
        out (0A1h),a
        ld b,3
        ld d,8
vol:    ld a,d
        out (0A0h),a
        ld a,0Fh
        out (0A1h),a
        inc d
        djnz vol

idle:   jr idle

        ds 8000h - $, 0FFh
