#pragma once

namespace digitprep {

// What became of a bitmap a run looked at: its line made, not found, not readable, or an entry of
// a class folder passed over unread.
enum class BitmapStatus { Ok, Missing, Failed, Skipped };

} // namespace digitprep
