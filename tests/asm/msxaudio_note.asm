; A 16 KB MSX-AUDIO test cartridge, all through ports 0C0h (address/status) and 0C1h (data).
;  1. FM channel 0 plays F-number 580 in block 4 at multiple 1 for about 0.8 s:
;     580 * (3579545 / 72) / 2^16 = 440.0 Hz.
;  2. The note is keyed off and about 0.2 s of silence follow.
;  3. 32 bytes of ADPCM go into sample memory (16 bytes of nibble 7, rising; 16 of nibble 0Fh,
;     falling: one square-like period) and play with repeat at delta-N 511Ah. The unit plays
;     the 63 nibbles from the start nibble up to the high nibble of the end byte, so the period
;     lasts 63 nibbles: 511Ah * (3579545 / 72) / 2^16 / 63 = 250.0 Hz.
;  4. The CPU idles with interrupts off.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld hl,fm_setup
        call write_table

        ld e,80                 ; about 0.8 s of the note
        call delay
        ld d,0B0h               ; key off, same pitch
        ld e,12h
        call write_reg
        ld e,20                 ; about 0.2 s of silence
        call delay

        ld hl,adpcm_prepare
        call write_table
        ld a,0Fh                ; every data write now goes to sample memory
        out (0C0h),a
        ld hl,sample
        ld b,sample_end - sample
next_byte:
        in a,(0C0h)             ; wait for the buffer-ready flag
        and 08h
        jr z,next_byte
        ld a,(hl)
        out (0C1h),a
        inc hl
        djnz next_byte

        ld hl,adpcm_play
        call write_table

idle:   jr idle

; Register/value pairs from HL up to a register number of 0 (a register the chip ignores).
write_table:
        ld d,(hl)
        ld a,d
        or a
        ret z
        inc hl
        ld e,(hl)
        inc hl
        call write_reg
        jr write_table

; Register D = E.
write_reg:
        ld a,d
        out (0C0h),a
        ld a,e
        out (0C1h),a
        ret

; About E * 10 ms: 1193 rounds of 30 T-states at 3.58 MHz each (26, and the MSX's wait state
; in each of the four opcode fetches).
delay:
        ld bc,1193
delay_inner:
        dec bc
        ld a,b
        or c
        jr nz,delay_inner
        dec e
        jr nz,delay
        ret

fm_setup:
        db 20h, 21h             ; modulator: sustained, multiple 1
        db 23h, 21h             ; carrier: sustained, multiple 1
        db 40h, 3Fh             ; modulator at total level 63: nearly a pure sine
        db 43h, 00h             ; carrier at full level
        db 60h, 0F0h            ; attack 15, decay 0
        db 63h, 0F0h
        db 80h, 0Fh             ; sustain level 0, release 15
        db 83h, 0Fh
        db 0C0h, 00h            ; FM connection, no feedback
        db 0A0h, 44h            ; F-number 580 = 244h: low byte
        db 0B0h, 32h            ; key on, block 4, F-number bits 8..9 = 2
        db 0

adpcm_prepare:
        db 07h, 01h             ; reset the unit
        db 07h, 60h             ; memory transfer
        db 08h, 00h
        db 09h, 00h             ; start address 0
        db 0Ah, 00h
        db 0Bh, 07h             ; end address 7: bytes 0..31
        db 0Ch, 00h
        db 0

adpcm_play:
        db 07h, 01h             ; end of the transfer
        db 10h, 1Ah             ; delta-N 511Ah
        db 11h, 51h
        db 12h, 0C0h            ; volume
        db 07h, 90h             ; start, repeat
        db 0

sample:
        ds 16, 77h
        ds 16, 0FFh
sample_end:

        ds 8000h - $, 0FFh
