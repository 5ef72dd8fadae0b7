; A 16 KB cartridge that stores 5 in register 0 of the clock chip's block 2 (a user setting kept
; in cmos.rom), then idles forever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,13                 ; mode register: block 2, timer and alarm off
        out (0B4h),a
        ld a,02h
        out (0B5h),a
        xor a                   ; register 0 of block 2
        out (0B4h),a
        ld a,05h
        out (0B5h),a
idle:   jr idle

        ds 8000h - $, 0FFh
