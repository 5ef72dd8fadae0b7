; A 16 KB test cartridge for the PSG: channel A (tone and noise off, so its output is its volume)
; has its volume R8 toggled between 15 and 0 by a timed loop of 455 cycles per period:
; 3579545 / 455 = 7867 cycles a second, the way sampled drums and voices are played.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,7                  ; mixer: tone and noise off on every channel, port B output
        out (0A0h),a
        ld a,0BFh
        out (0A1h),a
        ld a,8
        out (0A0h),a
        ld c,0A1h
        ; With the MSX's wait state in every opcode fetch, each half: ld a,n (7+1) +
        ; out (c),a (12+2) + ld b,n (7+1) + 13 x djnz (13+1) + djnz (8+1) = 221, plus jr (12+1)
        ; once a period: 455 cycles.
loop:   ld a,0Fh
        out (c),a
        ld b,14
hi:     djnz hi
        ld a,0
        out (c),a
        ld b,14
lo:     djnz lo
        jr loop

        ds 8000h - $, 0FFh
