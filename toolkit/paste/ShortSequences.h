#pragma once

namespace paste {

// Decodes the longest start of [from, end) that is well-formed UTF-8 of one-
// and two-byte sequences alone (ASCII and the Latin, Greek and Cyrillic
// letters: most texts) into out, a unit for each sequence, 32 bytes at a
// time; moves out on and returns where it stopped, at the start of a
// sequence, for a general decoder to go on from. `from` must be the start of
// a sequence, and out must have room for end - from units. Notes a NUL or a
// CR in nulOrCr. Where the processor cannot do it fast (no AVX-512 with
// VBMI2) it decodes nothing.
const char *decodeShortSequences(const char *from, const char *end, char16_t *&out, bool &nulOrCr);

} // namespace paste
