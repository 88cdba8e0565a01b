/* The breakpoint trap's way out of the signal handler and back into the
   interrupted PLC code, and the call into PLC code. Layout of the frame:
   host/kernel/trap.h (TrapFrame). */

#define FRAME_REGS 108 /* pushal block: edi esi ebp esp ebx edx ecx eax */
#define FRAME_ESP (FRAME_REGS + 12)
#define RESUME_BYTES 40 /* pushal block, eflags, resume address */

        .text

/* void host_trap_enter(TrapFrame *frame): leaves the signal handler's stack
   for the frame on the interrupted stack. */
        .globl host_trap_enter
        .hidden host_trap_enter
        .type host_trap_enter, @function
host_trap_enter:
        movl 4(%esp), %esp
        /* %esp -> TrapFrame */
        movl %esp, %ebx
        cld
        fninit                  /* the halt logic starts with an empty x87 stack */
        andl $-16, %esp
        subl $12, %esp
        pushl %ebx
        call host_trap_dispatch
        testl %eax, %eax
        jnz 1f
        frstor (%ebx)
        /* Put the registers, the flags and the resume address right below
           the interrupted stack pointer (they are there already when the
           frame was built on it) and pop them. */
        movl FRAME_ESP(%ebx), %edi
        subl $RESUME_BYTES, %edi
        leal FRAME_REGS(%ebx), %esi
        movl $RESUME_BYTES / 4, %ecx
        rep movsl
        subl $RESUME_BYTES, %edi
        movl %edi, %esp
        popal
        popfl
        ret
1:      call host_trap_unwind
        ud2
        .size host_trap_enter, . - host_trap_enter

/* uint32_t host_plc_invoke(uint32_t entry, const uint32_t *args,
   uint32_t count) */
        .globl host_plc_invoke
        .hidden host_plc_invoke
        .type host_plc_invoke, @function
host_plc_invoke:
        pushl %ebp
        movl %esp, %ebp
        pushl %esi
        pushl %edi
        pushl %ebx
        movl 16(%ebp), %ecx
        leal 0(,%ecx,4), %eax
        subl %eax, %esp
        andl $-16, %esp
        movl 12(%ebp), %esi
        movl %esp, %edi
        cld
        rep movsl
        call *8(%ebp)
        leal -12(%ebp), %esp
        popl %ebx
        popl %edi
        popl %esi
        popl %ebp
        ret
        .size host_plc_invoke, . - host_plc_invoke

        .section .note.GNU-stack, "", @progbits
