#pragma once
// The one wrapper over libvlc: one instance for the life of the play panel,
// one player per item. libvlc's own types stay in MediaEngine.cpp.
//
// Threads: every call comes from the GUI thread, except the end-of-item stop
// in video mode, which runs on a short worker (StopIfCurrent). The instance
// has one thread of ours that wakes libvlc near each item's end, so that the
// end is reported as soon as the audio has drained. Event
// callbacks run on libvlc's event threads and must only post and return:
// libvlc 3.0 deadlocks when a player is stopped, given a media or finally
// released from its own event thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class IMessageTarget;

// The window the player renders into in video mode (the GUI implements it).
class IVideoWindow {
  public:
    virtual ~IVideoWindow() = default;
    // X11 window id handed to libvlc; 0 when there is none (offscreen).
    virtual uint32_t NativeId() const = 0;
    virtual void Show() = 0;
    // Size of the window on screen in pixels; false when not known.
    virtual bool PixelSize(int& width, int& height) const = 0;
};

// Takes the decoded audio of the players instead of an output device
// (libvlc's amem), so that a benchmark sees what would be heard. Times are
// microseconds of std::chrono::steady_clock. Called on libvlc's threads.
class IAudioTap {
  public:
    virtual ~IAudioTap() = default;
    // frames of interleaved signed 16-bit samples due at ptsUs.
    virtual void Play(uint64_t item, const int16_t* samples, unsigned frames, int64_t ptsUs) = 0;
    // Audio queued for later than ptsUs is dropped.
    virtual void Flush(uint64_t item, int64_t ptsUs) = 0;
    // The item's audio is complete: return once it has been heard.
    virtual void Drain(uint64_t item) = 0;
};

// Decodes a file's sound track for measuring: as fast as it decodes, with
// no output and no picture. Has a libvlc instance of its own, made on first
// use. One caller at a time.
class AudioDecoder {
  public:
    static constexpr unsigned kRate = 48000;
    static constexpr unsigned kChannels = 2;
    // frames of interleaved 32-bit float samples at kRate and kChannels.
    using Sink = std::function<void(const float* samples, size_t frames)>;

    AudioDecoder();
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Feeds the whole sound track to sink (on a thread of libvlc's). False
    // when libvlc could not decode any sound, or once stop was set.
    bool Decode(const std::string& path, const Sink& sink, const std::atomic<bool>& stop);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Output module name -> device description -> device identifier.
using AudioDeviceMap = std::map<std::string, std::map<std::string, std::string>>;

class MediaEngine {
  public:
    // What libvlc says the current player is doing.
    enum class PlayerState { None, Opening, Playing, Paused, Stopped, Ended, Error };

    // `item` is the number Open gave the player that raised the event.
    using EventCallback = std::function<void(MediaEngine& engine, uint64_t item)>;

    struct VideoSettings {
        bool videoMode = false;
        int rotation = 0;                // 0 none, 1 = 90 degrees, 2 = 180, 3 = 270
        int stretchToWindow = 1;         // > 0: aspect ratio forced to the window's
        IVideoWindow* window = nullptr;  // not owned; may be null
    };

    MediaEngine();
    ~MediaEngine();  // Close
    MediaEngine(const MediaEngine&) = delete;
    MediaEngine& operator=(const MediaEngine&) = delete;

    // videoMode and rotation shape the instance, so they count from the next
    // CreateInstance; the window and stretch from the next Open.
    void SetVideo(const VideoSettings& settings);
    // libvlc arguments added after those of KOVA_VLC_ARGS (tests, headless use).
    void SetExtraArguments(std::vector<std::string> args);

    // Players opened later hand their audio to tap (null: the instance's
    // output) as signed 16-bit samples at this rate and channel count.
    void SetAudioTap(IAudioTap* tap, unsigned rate, unsigned channels);

    // Gain in dB for a path, asked for each item as its player is made (by
    // Open, or by Prepare for an item opened ahead); applied in the signal
    // path on top of the volume. Empty: no gain. Set before CreateInstance:
    // the instance is made for it (gains above +8 dB need that).
    using GainSource = std::function<double(const std::string& path)>;
    void SetGainSource(GainSource source);
    // A file likely to play soon: the gain source hears of it now, so that
    // its gain can be known by the time its player is made.
    void Foresee(const std::string& path);

    // Null callbacks are ignored. Safe to call while a player runs.
    void SetCallbacks(EventCallback onPlaying, EventCallback onPositionChanged,
                      EventCallback onEndReached, EventCallback onError);
    // Installs callbacks that post 1032 (Playing), 1033 (PositionChanged),
    // 1034 (EndReached) and 1035 (EncounteredError) to target with
    // wParam = this engine's address and lParam = the item number. A null
    // target posts nothing. The target must outlive the engine's players.
    void PostEventsTo(IMessageTarget* target);

    // The arguments CreateInstance passes to libvlc_new.
    std::vector<std::string> InstanceArguments() const;
    void CreateInstance();

    // Plays path (UTF-8 file path or network location) from the start and
    // returns true when a player was created. The previous player is stopped
    // and released first. audioDevice: description to switch to, empty = keep.
    // A path that Prepare opened ahead starts from that player at once.
    bool Open(const std::string& audioDevice, const std::string& path);
    // Opens a local file ahead on a second player, paused before its first
    // sample, for an Open expected soon; a different path drops it. Nothing
    // in video mode or for a network location (false). Its events are held
    // back until it plays.
    bool Prepare(const std::string& path);
    // What Prepare holds; empty when nothing.
    std::string PreparedPath() const;
    void Stop();
    // Stops the player only when it is still the one Open numbered `item`:
    // an end-of-item stop that arrives late never stops the next item.
    bool StopIfCurrent(uint64_t item);
    void Close();

    // Number of the current player (from 1 on, never reused); 0 when none.
    uint64_t CurrentItem() const;

    void Pause();
    void Resume();
    // Within this many milliseconds of an item's end, or while its length is
    // unknown, every position report is posted; none before that, and none
    // at all with 0 (the default).
    void KeepPositionDetail(int64_t ms);
    // Milliseconds; 0 when there is no player or libvlc does not know yet.
    int64_t GetTime() const;
    int64_t GetLength() const;
    void SetTime(int64_t ms);
    // 0..100, sent to libvlc x1.25 (100 -> 125); negative values are ignored.
    // The level also applies to the players of later items.
    void SetVolume(int volume);
    // What the current player got through, for judging an item at its end:
    // whether anything came out of the file and reached the output, and how
    // far it got. An output that runs ahead of real time (a file, a dummy)
    // ends an item a second or so before its position does, so reachedMs
    // lags there; the judge allows for that.
    struct EndFacts {
        bool decoded = true;    // the input found sound or picture in it
        bool heard = true;      // decoded sound reached the output
        int64_t lengthMs = 0;   // 0: not known
        int64_t reachedMs = 0;  // the furthest position reported
    };
    EndFacts EndOfItem() const;
    // libvlc's volume of the current player; -1 when there is none.
    int GetVolume() const;
    PlayerState State() const;
    // Aspect ratio text set on the current player ("1920:1080"); empty when none.
    std::string VideoAspectRatio() const;

    // Rebuilds the device map from libvlc and copies it to out; without an
    // instance out is left as it is.
    void ListAudioDevices(AudioDeviceMap& out);
    // Switches the current player to the listed device with this description
    // (restarting the item); nothing happens when it is not listed.
    void SelectAudioDevice(const std::string& description);

    // Measuring reference: plays the files one after the other with libvlc's
    // own list player, its audio to the tap as item `item`, and returns once
    // the list has ended or timeoutMs passed (false then). No events posted.
    bool PlayListForReference(const std::vector<std::string>& paths, uint64_t item, int timeoutMs);

    // A location (not a file path): starts with http, https, ftp or rtsp,
    // compared without case.
    static bool IsNetworkLocation(std::string_view path);

    // The version text of the libvlc the program runs with.
    static std::string LibraryVersion();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kova
