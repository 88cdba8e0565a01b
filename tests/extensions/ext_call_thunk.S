/* ExtThunkCall(routine, words, count, popsDouble, result): see
   ext_call_thunk.h. The argument area always has room for eight words; the
   thunk's own state lies just above it, where a callee never writes. */
        .text
        .globl  ExtThunkCall
        .type   ExtThunkCall, @function
ExtThunkCall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        fnclex
        movl    24(%ebp), %edi          /* result */
        fnstsw  16(%edi)
        movl    8(%ebp), %eax           /* routine */
        movl    12(%ebp), %esi          /* words */
        movl    16(%ebp), %ecx          /* count */
        /* esp = 16n + 4, with 32 bytes of arguments and 16 of state above */
        movl    %esp, %edx
        subl    $80, %edx
        andl    $-16, %edx
        addl    $4, %edx
        movl    %edx, %esp
        movl    %ebp, 32(%esp)
        movl    %edi, 36(%esp)
        movl    20(%ebp), %edx
        movl    %edx, 40(%esp)          /* popsDouble */
        xorl    %edx, %edx
1:      cmpl    %ecx, %edx
        jae     2f
        movl    (%esi,%edx,4), %ebx
        movl    %ebx, (%esp,%edx,4)
        incl    %edx
        jmp     1b
2:      movl    $0x0B0B0B0B, %ebx
        movl    $0x05050505, %esi
        movl    $0x0D0D0D0D, %edi
        movl    $0x0E0E0E0E, %ebp
        call    *%eax
        movl    %eax, 44(%esp)
        xorl    %edx, %edx
        cmpl    $0x0B0B0B0B, %ebx
        jne     3f
        orl     $1, %edx
3:      cmpl    $0x05050505, %esi
        jne     4f
        orl     $2, %edx
4:      cmpl    $0x0D0D0D0D, %edi
        jne     5f
        orl     $4, %edx
5:      cmpl    $0x0E0E0E0E, %ebp
        jne     6f
        orl     $8, %edx
6:      movl    36(%esp), %edi          /* result */
        movl    %edx, 12(%edi)
        movl    44(%esp), %eax
        movl    %eax, 8(%edi)
        cmpl    $0, 40(%esp)
        je      7f
        fstpl   0(%edi)
7:      fnstsw  18(%edi)
        movl    32(%esp), %ebp
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   ExtThunkCall, .-ExtThunkCall
        .section .note.GNU-stack,"",@progbits
