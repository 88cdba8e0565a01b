// EnterImage(entry, stackTop): the last step of the hand-over. The target
// starts on its own stack, which holds only the stack top itself, with a
// freshly reset FPU and every general register but ESP cleared.
        .text
        .globl  EnterImage
        .type   EnterImage, @function
EnterImage:
        movl    4(%esp), %eax           // entry
        movl    8(%esp), %ecx           // stack top
        movl    %ecx, %esp
        pushl   %ecx                    // the word the target finds above its frame
        pushl   %eax                    // consumed by the ret below
        fninit
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        ret
        .size   EnterImage, .-EnterImage
        .section .note.GNU-stack,"",@progbits
