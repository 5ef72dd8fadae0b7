; A 16 KB cartridge for the V9958's horizontal scroll. It shows a graphic 4 picture (blue, with
; a white bar at x 0..7 and a yellow one at x 128..135 on every line) in four states of 120
; frames each, over and over. The border colour tells a screenshot which state it shows:
;   red      no scroll
;   green    R#27 = 3: the picture three pixels to the right
;   cyan     R#26 = 2: the picture sixteen pixels to the left
;   magenta  R#27 = 3 and R#25 MSK: as green, the leftmost eight pixels in the border colour
; The older chips have no R#25..R#27: there every state shows the picture where it is.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

start:
        di
        ld hl,setup             ; value, register pairs
        ld b,(setup_end - setup) / 2
        call registers

        xor a                   ; the palette from entry 0
        out (99h),a
        ld a,80h + 16
        out (99h),a
        ld hl,palette
        ld bc,32 * 256 + 9Ah
        otir

        xor a                   ; VRAM from 00000h: R#14 = 0, then the address
        out (99h),a
        ld a,80h + 14
        out (99h),a
        xor a
        out (99h),a
        ld a,40h
        out (99h),a
        ld d,192                ; 192 rows of 128 bytes
fill:   ld hl,row
        ld bc,128 * 256 + 98h
        otir
        dec d
        jr nz,fill

        ld a,60h                ; R#1: display on, frame interrupt on
        out (99h),a
        ld a,81h
        out (99h),a

cycle:  ld hl,states
        ld e,4
state:  di                      ; the interrupt handler's status read would split a pair
        ld b,4
        call registers
        ld b,120
hold:   ei
        halt
        djnz hold
        dec e
        jr nz,state
        jr cycle

; Writes B value, register pairs from HL on; HL ends past them.
registers:
        ld a,(hl)
        out (99h),a
        inc hl
        ld a,(hl)
        or 80h
        out (99h),a
        inc hl
        djnz registers
        ret

setup:  db 06h, 0               ; graphic 4
        db 20h, 1               ; display off while the picture is written, frame interrupt on
        db 1Fh, 2               ; name table at 00000h (page 0)
        db 0Ah, 8               ; 64 KB VRAM, sprites off
        db 00h, 9               ; 192 lines, 60 Hz
        db 00h, 7               ; black border until the first state
        db 00h, 18              ; no adjust
        db 00h, 23              ; no vertical scroll
        db 00h, 25
        db 00h, 26
        db 00h, 27
setup_end:

; Border, R#25, R#26 and R#27 of each state.
states: db 08h, 7,  00h, 25, 00h, 26, 00h, 27
        db 02h, 7,  00h, 25, 00h, 26, 03h, 27
        db 06h, 7,  00h, 25, 02h, 26, 00h, 27
        db 0Dh, 7,  02h, 25, 00h, 26, 03h, 27

; 0RRR0BBB, 00000GGG per entry: 2 green, 4 blue, 6 cyan, 8 red, 10 yellow, 13 magenta,
; 15 white, the others black.
palette:
        db 00h, 0,  00h, 0,  00h, 7,  00h, 0
        db 07h, 0,  00h, 0,  07h, 7,  00h, 0
        db 70h, 0,  00h, 0,  70h, 7,  00h, 0
        db 00h, 0,  77h, 0,  00h, 0,  77h, 7

; One row: two pixels a byte, high nibble first.
row:    ds 4, 0FFh
        ds 60, 44h
        ds 4, 0AAh
        ds 60, 44h

        ds 8000h - $, 0FFh
