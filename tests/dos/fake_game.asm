; A stand-in DOS game: copies its command tail, a bar and LEV1.MAP into
; RESULT.TXT, so a test can see what DOSBox gave it.
        org 100h
start:  mov ah, 3Ch
        xor cx, cx
        mov dx, result
        int 21h
        jc quit
        mov [outHandle], ax
        mov bx, ax
        mov ah, 40h
        xor ch, ch
        mov cl, [80h]
        mov dx, 81h
        int 21h
        mov ah, 40h
        mov bx, [outHandle]
        mov cx, 1
        mov dx, bar
        int 21h
        mov ax, 3D00h
        mov dx, level
        int 21h
        jc done
        mov [inHandle], ax
copy:   mov ah, 3Fh
        mov bx, [inHandle]
        mov cx, 512
        mov dx, buffer
        int 21h
        jc closein
        or ax, ax
        jz closein
        mov cx, ax
        mov ah, 40h
        mov bx, [outHandle]
        mov dx, buffer
        int 21h
        jmp copy
closein: mov ah, 3Eh
        mov bx, [inHandle]
        int 21h
done:   mov ah, 3Eh
        mov bx, [outHandle]
        int 21h
quit:   mov ax, 4C00h
        int 21h
result  db "RESULT.TXT", 0
level   db "LEV1.MAP", 0
bar     db "|"
outHandle dw 0
inHandle dw 0
buffer:
