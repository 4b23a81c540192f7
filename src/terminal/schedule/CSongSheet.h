#pragma once

namespace kova {

// The song-sheet queue.
class CSongSheet {};

}  // namespace kova
