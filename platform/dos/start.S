/* Start-up of tarvik15.com and the one DOS call that cannot be inline assembly (EXEC).
 *
 * DOS enters a .COM at PSP:0100h with CS = DS = ES = SS = the PSP's segment. The C++ code
 * assumes a flat segment: DS = ES = SS = CS, the upper half of ESP clear, the direction flag
 * clear, .bss zeroed. */
        .code16

        .section .text.start, "ax"
        .globl _start
_start:
        cld
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        /* PSP:0002h is the segment behind the memory DOS gave the program: image, .bss and
         * the stack must fit below it before the stack moves there. */
        movw    $__program_paragraphs, %bx
        addw    %ax, %bx
        cmpw    %bx, 0x0002
        jb      .Lno_memory

        cli
        movw    %ax, %ss
        movl    $__stack_top, %esp
        sti

        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        shrw    $1, %cx
        xorw    %ax, %ax
        rep stosw

        /* Give the rest of the memory back (ES = PSP): the 32 and 64 KB buffers (AH=48h) and
         * a child process (AH=4Bh) need it. */
        movw    $__program_paragraphs, %bx
        movb    $0x4A, %ah
        int     $0x21
        jc      .Lno_memory

        calll   TarvikDosStart
        movb    $0x4C, %ah
        int     $0x21

.Lno_memory:
        movb    $0x40, %ah
        movw    $2, %bx
        movw    $(.Lno_memory_text_end - .Lno_memory_text), %cx
        movw    $.Lno_memory_text, %dx
        int     $0x21
        movw    $0x4CFF, %ax
        int     $0x21
.Lno_memory_text:
        .ascii  "Not enough memory\r\n"
.Lno_memory_text_end:

/* int TarvikDosExec(const char* program, const void* parameterBlock)
 * INT 21h AH=4Bh AL=00h: load and run a program. Returns 0 when the child ran, else the DOS
 * error code. DOS 2 comes back from EXEC with every register but CS:IP lost, so SS:ESP is kept
 * in the code segment and DS, ES and SS are set from CS again. */
        .section .text.TarvikDosExec, "ax"
        .globl TarvikDosExec
TarvikDosExec:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %edx
        movl    24(%esp), %ebx
        movl    %esp, %cs:.Lexec_saved_esp
        movw    $0x4B00, %ax
        int     $0x21
        movw    %cs, %cx
        movw    %cx, %ss
        movl    %cs:.Lexec_saved_esp, %esp
        movw    %cx, %ds
        movw    %cx, %es
        cld
        jc      .Lexec_failed
        xorl    %eax, %eax
        jmp     .Lexec_done
.Lexec_failed:
        movzwl  %ax, %eax
.Lexec_done:
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

        .section .bss.TarvikDosExec, "aw", @nobits
        .balign 4
.Lexec_saved_esp:
        .long   0

        .section .note.GNU-stack, "", @progbits
