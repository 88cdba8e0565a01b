#pragma once
// Variables read and written by lists of address descriptors (services 46,
// 70, 60 and 71, the 'P' group's sub-codes and the extra force buffer). A
// list is u8 code, u8, u32 count, then the entries (a write entry is
// followed by its value: size bytes, or one byte for a bit); a read list may
// end with the u32 project id its addresses belong to. `form` is the
// service code or 'P' sub-code: 5 and 46 (reads), 6 and 60 (writes) take
// area-word entries beside descriptors, every other form descriptors only.
//
// Every entry is measured before anything is read or written: a list that
// runs past its request is refused whole.

#include <cstdint>

// Answer: status 0, u32 time stamp (GetTime), then per entry u8 valid and
// the value (a bit as one byte 0 or 1; zeros when invalid). The status 50
// alone when an entry runs past the request, the bytes after the last entry
// are too few for a project id, or the values would not fit in
// `answerRoom`; 51 alone when the project id differs from the loaded
// program's. Returns the answer's length.
std::uint32_t ReadVarsByDescriptor(std::uint8_t *answer, const std::uint8_t *request,
                                   std::uint32_t length, std::uint8_t form,
                                   std::uint32_t answerRoom);

// *status: 0; 70 when an entry had no address that may be written (the
// others are written); 50 when an entry or its value runs past the request
// (nothing is written). Returns 2, the answer's length.
std::uint32_t WriteVarsByDescriptor(std::uint16_t *status, const std::uint8_t *request,
                                    std::uint32_t length, std::uint8_t form);

// The bytes of a write list's head and of those of its first entries that
// end within `limit`, their number in *entries; 0 when the list runs past
// `length`.
std::uint32_t VarWriteListCut(const std::uint8_t *request, std::uint32_t length, std::uint8_t form,
                              std::uint32_t limit, std::uint32_t *entries);
