#pragma once

namespace digitprep {

// What became of a bitmap a run looked at: its line made, not found, or not readable.
enum class BitmapStatus { Ok, Missing, Failed };

} // namespace digitprep
