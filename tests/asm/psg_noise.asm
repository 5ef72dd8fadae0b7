; A 16 KB test cartridge: PSG channel A plays noise alone at volume 15, for 40 frames each at
; register 6 = 5, 4, 3, 2, 1, 0, 20h and 23h, with 15 silent frames (volume 0) before each; then
; it idles in silence.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld a,7                  ; noise A only
        ld e,0B7h
        call psg_write
        ld hl,periods
        ld b,periods_end - periods
next:   push bc
        ld a,8                  ; silence between the runs
        ld e,0
        call psg_write
        ld b,15
        call frames
        ld a,6
        ld e,(hl)
        inc hl
        call psg_write
        ld a,8
        ld e,0Fh
        call psg_write
        ld b,40
        call frames
        pop bc
        djnz next
        ld a,8
        ld e,0
        call psg_write
idle:   jr idle

; Waits for b frames (the VDP's frame flag, polled).
frames:
        in a,(99h)
        and 80h
        jr z,frames
        djnz frames
        ret

; Register a := e.
psg_write:
        out (0A0h),a
        ld a,e
        out (0A1h),a
        ret

periods:
        db 5, 4, 3, 2, 1, 0, 20h, 23h
periods_end:

        ds 8000h - $, 0FFh
