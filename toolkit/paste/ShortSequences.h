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

// The other way: encodes the longest start of [from, end) whose units are
// all below U+0800 into out as UTF-8, 32 units at a time; moves out on and
// returns where it stopped. out must have room for 2 * (end - from) bytes.
// Where the processor cannot do it fast it encodes nothing.
const char16_t *encodeShortSequences(const char16_t *from, const char16_t *end, char *&out);

} // namespace paste
