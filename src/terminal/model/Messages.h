#pragma once
// Numbers of the messages the core posts or sends to the main window and the
// play panel; the numbers are part of the terminal's own protocol and stay.
namespace kova::msg {

inline constexpr int kTray = 1025;
inline constexpr int kTick = 1026;
inline constexpr int kDoModal = 1027;
inline constexpr int kUpdatePlan = 1028;
inline constexpr int kUpdateName = 1029;
inline constexpr int kDownloadProgress = 1030;
// Play panel: the media engine's events.
inline constexpr int kEnginePlaying = 1032;
inline constexpr int kEnginePosition = 1033;
inline constexpr int kEngineEnd = 1034;
inline constexpr int kEngineError = 1035;
inline constexpr int kRestart = 1036;
inline constexpr int kCutSong = 1037;
inline constexpr int kDuck = 1040;
inline constexpr int kCustomize = 1041;
inline constexpr int kVolumeStep = 1042;
inline constexpr int kSetVolume = 1043;
inline constexpr int kPictureDone = 1044;
inline constexpr int kSetPlayMode = 1045;
inline constexpr int kPanel = 1047;
inline constexpr int kSelectAudioDevice = 1048;
inline constexpr int kEnrolled = 1049;
inline constexpr int kVoiceCall = 1050;

}  // namespace kova::msg
