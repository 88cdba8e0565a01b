/* Position-independent machine code that the tests copy into a code memory
   and run as PLC code. Each snippet lies between its start and end labels;
   the stop labels mark the 2-byte stop places (66 90) that the tests patch
   to CD 70. */

        .text

/* void regs(uint32_t out[26]): loads known registers, flags, x87 control
   word (rounding toward zero) and three x87 values, stops, and stores the
   state seen before (out[9..17]) and after (out[0..8]) the stop place
   (pushal order, then eflags), the three x87 values (out[18..23], doubles),
   the x87 status word after popping them (out[24]) and the control word
   after the stop (out[25]). */
        .globl snippet_regs_start, snippet_regs_stop, snippet_regs_end
snippet_regs_start:
        pushl %ebp
        movl %esp, %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        pushl $0x0F7F
        fldcw (%esp)
        addl $4, %esp
        fld1
        fldpi
        fldl2e
        movl $0x11111111, %eax
        movl $0x22222222, %ebx
        movl $0x33333333, %ecx
        movl $0x44444444, %edx
        movl $0x55555555, %esi
        movl $0x66666666, %edi
        stc
        std
        pushfl
        pushal
snippet_regs_stop:
        .byte 0x66, 0x90
        pushfl
        pushal
        cld
        movl 8(%ebp), %edi
        movl %esp, %esi
        movl $18, %ecx
        rep movsl
        addl $72, %esp
        fstpl (%edi)
        fstpl 8(%edi)
        fstpl 16(%edi)
        fnstsw 24(%edi)
        fnstcw 28(%edi)
        pushl $0x037F
        fldcw (%esp)
        leal -12(%ebp), %esp
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        ret
snippet_regs_end:

/* uint32_t loop(uint32_t n): passes a stop place n times with a value in
   EBX and pi on the x87 stack; returns EBX, and 0 when ST(0) lost pi. */
        .globl snippet_loop_start, snippet_loop_stop, snippet_loop_end
snippet_loop_start:
        pushl %ebp
        movl %esp, %ebp
        pushl %ebx
        movl 8(%ebp), %ecx
        movl $0x5A5AA5A5, %ebx
        fldpi
1:
snippet_loop_stop:
        .byte 0x66, 0x90
        decl %ecx
        jnz 1b
        movl %ebx, %eax
        fldpi
        fucompp
        fnstsw %ax
        sahf
        movl %ebx, %eax
        je 2f
        xorl %eax, %eax
2:      popl %ebx
        popl %ebp
        ret
snippet_loop_end:

/* void control_word(uint16_t *out): the x87 control word PLC code runs with. */
        .globl snippet_cw_start, snippet_cw_end
snippet_cw_start:
        movl 4(%esp), %eax
        fnstcw (%eax)
        ret
snippet_cw_end:

/* uint32_t null_read(void): reads address 0. */
        .globl snippet_null_start, snippet_null_end
snippet_null_start:
        movl 0, %eax
        ret
snippet_null_end:

        .section .note.GNU-stack, "", @progbits
