; A 16 KB cartridge that times loops against the VDP's frame and reports on the printer port
; (91h), one line each, then idles:
;  "P5 xxxx" (three lines): passes of a loop of five opcode fetches and 37 T-states on a bare
;            Z80 (INC DE; INC HL; IN A,(99h); OR A; JP P) from one frame flag to the next, in
;            hex: with the MSX's wait state in each fetch a pass takes 42, so 59736 / 42 = 1422
;            passes at 60 Hz (1614 at 37);
;  "DD xxxx" (three lines): the same with a DD prefix before the JP P, which it does not change
;            (41 T-states, six fetches: 47 a pass, 1271 passes);
;  "JR ok", "JP ok": a loop of one DD JR jumping to itself, then one of FD JP, each left when the
;            frame interrupt's hook (H.TIMI) has run three times and changes the jump: printed
;            only when the loop ends the CPU's budgets, so the machine goes on and interrupts.
        org 4000h
        db "AB"
        dw start
        ds 12, 0

h_timi    equ 0FD9Fh
irq_count equ 0C100h
patch_at  equ 0C102h            ; the byte the third interrupt writes, and its value
patch_val equ 0C104h
ram_loop  equ 0C000h

start:
        di
        ld b,3
p5_frames:
        push bc
        call sync
        ld de,0
p5_pass:
        inc de                  ; 6
        inc hl                  ; 6
        in a,(99h)              ; 11: the frame flag in bit 7
        or a                    ; 4
        jp p,p5_pass            ; 10
        ld hl,text_p5
        call report
        pop bc
        djnz p5_frames

        ld b,3
dd_frames:
        push bc
        call sync
        ld de,0
dd_pass:
        inc de
        inc hl
        in a,(99h)
        or a
        db 0DDh
        jp p,dd_pass            ; 10 + 4 for the prefix
        ld hl,text_dd
        call report
        pop bc
        djnz dd_frames

        ; The frame interrupt's hook counts; the third call writes the patch.
        ld a,0C3h
        ld (h_timi),a
        ld hl,timi
        ld (h_timi + 1),hl

        ld hl,dd_jr             ; DD JR $-1, then JP jr_left
        ld de,ram_loop
        ld bc,dd_jr_end - dd_jr
        ldir
        ld hl,ram_loop + 2      ; JR's displacement becomes 0
        xor a
        call arm
        jp ram_loop
jr_left:
        di
        ld hl,text_jr
        call print_text

        ld hl,fd_jp             ; FD JP ram_loop, then JP jp_left
        ld de,ram_loop
        ld bc,fd_jp_end - fd_jp
        ldir
        ld hl,ram_loop + 2      ; the JP's target becomes ram_loop + 4
        ld a,4
        call arm
        jp ram_loop
jp_left:
        di
        ld hl,text_jp
        call print_text
idle:   jr idle

; The patch (HL, A) armed, interrupts on. Returns with interrupts on.
arm:
        ld (patch_at),hl
        ld (patch_val),a
        xor a
        ld (irq_count),a
        in a,(99h)              ; drop a stale frame flag
        ei
        ret

timi:
        ld a,(irq_count)
        inc a
        ld (irq_count),a
        cp 3
        ret nz
        ld hl,(patch_at)
        ld a,(patch_val)
        ld (hl),a
        ret

; Returns just after a frame flag was seen, a stale flag dropped first.
sync:
        in a,(99h)
sync_wait:
        in a,(99h)
        or a
        jp p,sync_wait
        ret

; The two-letter text at HL, a space, DE as four hex digits and a line feed.
report:
        ld a,(hl)
        out (91h),a
        inc hl
        ld a,(hl)
        out (91h),a
        ld a,' '
        out (91h),a
        ld a,d
        call hex_byte
        ld a,e
        call hex_byte
        ld a,0Ah
        out (91h),a
        ret

        include "printer.inc"

dd_jr:
        db 0DDh, 18h, 0FDh      ; DD JR $-1: back to the DD
        jp jr_left
dd_jr_end:
fd_jp:
        db 0FDh, 0C3h           ; FD JP ram_loop
        dw ram_loop
        jp jp_left
fd_jp_end:

text_p5: db "P5"
text_dd: db "DD"
text_jr: db "JR ok", 0Ah, 0
text_jp: db "JP ok", 0Ah, 0

        ds 8000h - $, 0FFh
