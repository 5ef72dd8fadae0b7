; A 16 KB cartridge that plays one sustained note on the FM chip through its ports 7Ch
; (register number) and 7Dh (data), then idles forever: channel 0, built-in instrument 10
; (sustained at full level) at full volume, F-number 290 (122h) in block 4, keyed on. The note sounds at
; F-number * (3579545 / 72) / 2^(19 - block) = 290 * 49715.9 / 32768 = 440.0 Hz.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld hl,writes
        ld b,(writes_end - writes) / 2
next:   ld a,(hl)               ; register number
        out (7Ch),a
        inc hl
        ld a,(hl)               ; value
        out (7Dh),a
        inc hl
        djnz next
idle:   jr idle

writes:
        db 30h, 0A0h            ; channel 0: instrument 10, volume 0 (the loudest)
        db 10h, 22h             ; F-number bits 0..7
        db 20h, 19h             ; key on (bit 4), block 4 (bits 1..3), F-number bit 8
writes_end:

        ds 8000h - $, 0FFh
