#pragma once
// Where an item comes from and what the player is doing: shared by the
// schedule objects, the player and the hub.
namespace kova {

// Where an item came from.
enum ItemSource : int {
    kSourceNone = 0,
    kSourcePlan = 1,
    kSourceAd = 2,
    kSourcePushed = 3,
    kSourceSongSheet = 4,
};

// Play state kept in the hub: 0 opening, 1 playing, 2 paused, 3 ended or
// stopped (the next tick chooses).
enum PlayState : int {
    kOpening = 0,
    kPlaying = 1,
    kPaused = 2,
    kEnded = 3,
};

}  // namespace kova
