; A 16 KB FM cartridge for the rhythm volumes (ports 7Ch/7Dh). Forever, in turn, about 0.3 s
; each: the hi-hat and tom volumes (high nibbles of registers 37h and 38h) set loud (0), then
; quiet (0Fh), always written while rhythm mode is off; then rhythm mode on with the hi-hat and
; the tom keyed again every 3 frames. The snare and cymbal volumes (low nibbles) stay quiet and
; those drums are never keyed. Counted in VDP frames, interrupts off.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld hl,pitches
        call write_table
loop:
        ld e,0Fh                ; hi-hat and tom at volume 0
        call phase
        ld e,0FFh               ; and at volume 15
        call phase
        jr loop

; One phase with the hi-hat and tom volumes in E's high nibble.
phase:
        ld d,0Eh                ; rhythm mode off
        push de
        ld e,00h
        call write_reg
        pop de
        ld d,37h
        call write_reg
        ld d,38h
        call write_reg
        ld b,6
ph_hit:
        ld d,0Eh
        ld e,20h                ; rhythm on, drums released
        call write_reg
        ld e,25h                ; tom (bit 2) and hi-hat (bit 0) keyed
        call write_reg
        ld c,3
        call wait_frames
        djnz ph_hit
        ret

wait_frames:
        in a,(99h)
        and 80h
        jr z,wait_frames
        dec c
        jr nz,wait_frames
        ret

; Register/value pairs from HL up to a register number of 0FFh.
write_table:
        ld d,(hl)
        ld a,d
        cp 0FFh
        ret z
        inc hl
        ld e,(hl)
        inc hl
        call write_reg
        jr write_table

write_reg:
        ld a,d
        out (7Ch),a
        ld a,e
        out (7Dh),a
        ret

pitches:
        db 16h, 20h, 26h, 05h   ; as a driver sets the drum channels
        db 17h, 50h, 27h, 05h
        db 18h, 0C0h, 28h, 01h
        db 0FFh

        ds 8000h - $, 0FFh
