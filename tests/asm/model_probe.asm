; A 16 KB cartridge that shows which model it runs on: it reads the BIOS's MSX version byte at
; 002Dh (0 MSX1, 1 MSX2, 2 MSX2+), blanks the screen and paints the border red, green or blue
; (white for any other value), then idles forever.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,(002Dh)
        cp 3
        jr c,known
        ld a,3
known:  ld e,a
        ld d,0
        ld hl,colours
        add hl,de
        ld a,(hl)
        out (99h),a             ; register 7: border colour
        ld a,87h
        out (99h),a
        ld a,80h                ; register 1: 16 KB, display blanked
        out (99h),a
        ld a,81h
        out (99h),a
idle:   jr idle

colours:
        db 8, 2, 4, 15          ; medium red, medium green, dark blue, white

        ds 8000h - $, 0FFh
