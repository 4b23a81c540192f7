#pragma once
// Where an item comes from and what the player is doing: shared by the
// schedule objects, the player and the hub.
namespace kova {

// Where an item came from. The numbers are those of the schedule's ticks,
// the status report and the logs.
enum class ItemSource : int {
    None = 0,
    Plan = 1,
    Ad = 2,
    Pushed = 3,
    SongSheet = 4,
};

// What the player is doing; the next tick chooses once an item has Ended
// (ended or stopped). The numbers are those the hub keeps and reports.
enum class PlayState : int {
    Opening = 0,
    Playing = 1,
    Paused = 2,
    Ended = 3,
};

// The number a source or state has where it leaves the player.
constexpr int ToInt(ItemSource source) {
    return static_cast<int>(source);
}
constexpr int ToInt(PlayState state) {
    return static_cast<int>(state);
}

// A number read back; anything unknown is no source / ended.
constexpr ItemSource ItemSourceFromInt(int value) {
    return value >= ToInt(ItemSource::Plan) && value <= ToInt(ItemSource::SongSheet)
               ? static_cast<ItemSource>(value)
               : ItemSource::None;
}
constexpr PlayState PlayStateFromInt(int value) {
    return value >= ToInt(PlayState::Opening) && value <= ToInt(PlayState::Paused)
               ? static_cast<PlayState>(value)
               : PlayState::Ended;
}

}  // namespace kova
