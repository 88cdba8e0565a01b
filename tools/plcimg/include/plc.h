/* PLC programs written in C for the soft PLC: what the image builder
   (plcimg) expects of them.

   - The program's cycle is `void PLC_PRG(void)`. Every global function is a
     POU with its own slot in the POU table; helpers that are not POUs are
     static (and best inlined). Task POUs are global functions named in the
     task configuration.
   - PLC segments: PLC_M/PLC_I/PLC_Q(type, byte offset) are the variables of
     the M, I and Q segments. Ordinary globals live in the GV segment;
     PLC_RETAIN puts a variable into the retain segment.
   - Calls to other POUs and to library entries go through POU-table slots:
     PLC_POU_SLOT(name) declares name_slot, the slot of POU `name`;
     PLC_IMPORT(type, name, (params)) declares library entry `name`, bound by
     name when the program is downloaded.
   - PLC_STOP() is a stop place (the 2-byte no-op 66 90) where a breakpoint
     can be patched in; PLC_CAPTURE(v) is one with v in EAX,
     PLC_CAPTURE_REAL(v) one with the REAL v in ST(0). */
#ifndef PLC_H
#define PLC_H

#include <stddef.h>
#include <stdint.h>

extern uint8_t plc_m[], plc_i[], plc_q[];

#define PLC_M(type, offset) (*(volatile type *)(plc_m + (offset)))
#define PLC_I(type, offset) (*(volatile type *)(plc_i + (offset)))
#define PLC_Q(type, offset) (*(volatile type *)(plc_q + (offset)))

#define PLC_RETAIN __attribute__((section(".plc_retain")))

#define PLC_POU_SLOT(name) extern __typeof__(&name) name##_slot __asm__("__plc_pou_ref_" #name)
#define PLC_IMPORT(type, name, params) extern type(*name) params __asm__("__plc_import_" #name)

#define PLC_STOP_RECORD_                                                                           \
  "661: .byte 0x66, 0x90\n\t.pushsection .plc.stops, \"\", @progbits\n\t.long 661b\n\t.popsection"
#define PLC_STOP() __asm__ volatile(PLC_STOP_RECORD_ ::: "memory")
#define PLC_CAPTURE(v) __asm__ volatile(PLC_STOP_RECORD_ ::"a"((uint32_t)(v)) : "memory")
#define PLC_CAPTURE_REAL(v) __asm__ volatile(PLC_STOP_RECORD_ ::"t"((float)(v)) : "memory")

void PLC_PRG(void);

#endif
