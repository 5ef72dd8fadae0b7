; A 16 KB cartridge that shows how many frames have run: the display is blanked to its backdrop,
; dark red (colour 6) until 150 frames (S#0 bit 7 flags, polled with interrupts off) have passed
; since the cartridge started, light green (colour 3) after. Tests of real-time speed look at
; the colour against the wall clock.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        xor a                   ; R#1 = 00h: display blanked, no frame interrupt
        out (99h),a
        ld a,81h
        out (99h),a
        ld a,06h                ; R#7 = 6: dark red backdrop
        out (99h),a
        ld a,87h
        out (99h),a
        ld bc,150
        in a,(99h)              ; drop a stale flag
wait:   in a,(99h)
        and 80h
        jr z,wait
        dec bc
        ld a,b
        or c
        jr nz,wait
        ld a,03h                ; R#7 = 3: light green backdrop
        out (99h),a
        ld a,87h
        out (99h),a
idle:   jr idle

        ds 8000h - $, 0FFh
