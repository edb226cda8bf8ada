#pragma once

#include <QString>

namespace paste {

// One large text buffer that the program has done with (the panel's undo
// history let it go), kept for the next large paste to decode into. Its
// pages are already the program's: fresh memory costs the kernel a fault
// and a cleared page for every page, which takes longer than decoding
// into it. Only a buffer of one to sixteen million characters is kept, one
// at a time: an idle program holds at most 32 MB more.
// Both may be called on any thread.
void keepSpare(QString &&buffer);
// The buffer kept, or an empty string; it is no longer kept.
QString takeSpare();

} // namespace paste
