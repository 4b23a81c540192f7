#pragma once
// Where an item comes from and what the player is doing: shared by the
// schedule objects, the player and the hub. The numbers are those of the
// status report, the logs, the settings and the ad-sync helper's messages;
// they are turned into numbers only where they leave the terminal.
namespace kova {

// Where an item came from. The numbers are those of the status report and
// the logs.
enum class ItemSource : int {
    None = 0,
    Plan = 1,
    Ad = 2,
    Pushed = 3,
    SongSheet = 4,
};

// What the player is doing; the next tick chooses once an item has Ended
// (ended or stopped). The numbers are those the status report shows.
enum class PlayState : int {
    Opening = 0,
    Playing = 1,
    Paused = 2,
    Ended = 3,
};

// The plan's order; any other number plays as Order. The numbers are those
// of "playmode" and the status report.
enum class PlayMode : int {
    Order = 1,
    Rand = 2,
    Single = 3,
};

// The operator's cut of the playing plan item.
enum class CutKind : int {
    None = 0,
    Previous = 1,
    Next = 2,
    ToItem = 3,  // the item whose id comes with the cut
};

// What the ad-sync helper says of its ad (its own numbers on the wire).
enum class DuckMode : int {
    HelperPlays = 0,  // the helper plays an ad
    StaysDucked = 1,  // the music stays down
    AdEnded = 3,      // the music comes back up
};

// Where the music's ducking ramp goes.
enum class DuckDirection : int {
    None = 0,
    Down = 1,
    Up = 2,
};

// The number a value has where it leaves the player.
constexpr int ToInt(ItemSource v) {
    return static_cast<int>(v);
}
constexpr int ToInt(PlayState v) {
    return static_cast<int>(v);
}
constexpr int ToInt(PlayMode v) {
    return static_cast<int>(v);
}
constexpr int ToInt(CutKind v) {
    return static_cast<int>(v);
}
constexpr int ToInt(DuckMode v) {
    return static_cast<int>(v);
}
constexpr int ToInt(DuckDirection v) {
    return static_cast<int>(v);
}

// A number read back; anything unknown is no source / ended / ORDER.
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
constexpr PlayMode PlayModeFromInt(int value) {
    return value == ToInt(PlayMode::Rand) || value == ToInt(PlayMode::Single)
               ? static_cast<PlayMode>(value)
               : PlayMode::Order;
}
constexpr CutKind CutKindFromInt(int value) {
    return value >= ToInt(CutKind::Previous) && value <= ToInt(CutKind::ToItem)
               ? static_cast<CutKind>(value)
               : CutKind::None;
}

}  // namespace kova
