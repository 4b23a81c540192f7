#include "terminal/playback/MediaEngine.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "base/CHandle.h"
#include "base/Log.h"
#include "platform/MessageTarget.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

// Each libvlc handle is owned by a holder that releases it with libvlc's own function.
using InstanceHandle = CHandle<libvlc_instance_t, libvlc_release>;
using PlayerHandle = CHandle<libvlc_media_player_t, libvlc_media_player_release>;
using MediaHandle = CHandle<libvlc_media_t, libvlc_media_release>;
using OutputListHandle = CHandle<libvlc_audio_output_t, libvlc_audio_output_list_release>;
using DeviceListHandle =
    CHandle<libvlc_audio_output_device_t, libvlc_audio_output_device_list_release>;
using TextHandle = CHandle<char, libvlc_free>;
using ListHandle = CHandle<libvlc_media_list_t, libvlc_media_list_release>;
using ListPlayerHandle = CHandle<libvlc_media_list_player_t, libvlc_media_list_player_release>;
using EqualizerHandle = CHandle<libvlc_equalizer_t, libvlc_audio_equalizer_release>;

// libvlc notices that an ended item's audio has drained only on its next
// idle wake-up, up to 100 ms later. Within this much of the end the watch
// wakes it every kEndPokeMs with a control that changes nothing; each poke
// also wakes libvlc's input thread, so not more often than that.
constexpr int64_t kEndNearMs = 400;
constexpr int64_t kEndPokeMs = 10;
// Its longest sleep while an item plays: the length libvlc knows may still
// change. An open, a seek or a resume wakes it anyway.
constexpr int64_t kEndFarMs = 4000;
// Its sleep while nothing plays yet (opening, paused, stopped).
constexpr int64_t kEndIdleMs = 1000;

constexpr std::array<libvlc_event_e, 4> kEvents = {
    libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPositionChanged, libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError};
static_assert(libvlc_MediaPlayerPlaying == 260 && libvlc_MediaPlayerPositionChanged == 268 &&
              libvlc_MediaPlayerEndReached == 265 && libvlc_MediaPlayerEncounteredError == 266);

// Index into the callback table, -1 for an event we do not route.
int CallbackIndex(int type) {
    switch (type) {
        case libvlc_MediaPlayerPlaying:
            return 0;
        case libvlc_MediaPlayerPositionChanged:
            return 1;
        case libvlc_MediaPlayerEndReached:
            return 2;
        case libvlc_MediaPlayerEncounteredError:
            return 3;
        default:
            return -1;
    }
}

std::vector<std::string> SplitAtSpaces(std::string_view text) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find(' ', pos), text.size());
        if (end > pos) {
            parts.emplace_back(text.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    return parts;
}

}  // namespace

struct MediaEngine::Impl {
    // What a player's events carry back to the dispatcher; lives as long as
    // the player it was attached to.
    struct EventSlot {
        EventSlot(Impl* owner, uint64_t number) : impl(owner), item(number) {}
        Impl* impl;
        uint64_t item;
        // The furthest position (0..1) libvlc reported, all of them, also
        // those not posted: the end event alone does not say how far it got.
        std::atomic<double> furthest{0.0};
    };

    // A player opened ahead, paused before its first sample, for the item
    // expected next.
    struct Spare {
        PlayerHandle player;
        std::unique_ptr<EventSlot> slot;
        std::string path;
        std::string device;  // the output device it was opened for
    };

    explicit Impl(MediaEngine& owner) : self(owner) {}
    ~Impl() { CloseAll(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    MediaEngine& self;

    // Guards the libvlc handles and everything read with them. Never taken by
    // the event dispatcher: a stop under this lock waits for libvlc's event
    // thread, which must not wait for us in turn.
    mutable std::mutex playerMutex;
    // Torn down in this order from the bottom up: the players (stopped and
    // their events detached first), their event slots, the instance.
    InstanceHandle instance;
    std::unique_ptr<EventSlot> slot;
    PlayerHandle player;
    Spare spare;
    uint64_t lastItem = 0;
    uint64_t playerItem = 0;  // number of `player`
    VideoSettings video;
    std::vector<std::string> extraArgs;
    AudioDeviceMap audioDevices;
    std::string device;  // the output device of the last Open; empty: the default
    IAudioTap* tap = nullptr;
    unsigned tapRate = 0;
    unsigned tapChannels = 0;
    // Last level given to libvlc, -1 before the first: every player starts at
    // libvlc's default, so a new one gets it before it plays.
    int volumeLevel = -1;
    GainSource gainSource;
    static constexpr const char* kTwoPass = "--equalizer-2pass";
    bool twoPassEqualizer = false;  // the instance runs equalizers twice

    // Read by the dispatcher without the player lock; 0 while no player runs
    // or while the current one is being stopped.
    std::atomic<uint64_t> currentItem{0};

    // Wakes libvlc near the end of each item (WatchEnds); waits on playerMutex.
    std::thread endWatch;
    std::condition_variable endWatchWake;
    bool endWatchStop = false;

    // For dropping position reports (PositionWanted), on libvlc's threads
    // without the player lock: the current item's length as the end watch
    // last read it (0: not known) and how near the end reports count.
    std::atomic<int64_t> itemLengthMs{0};
    std::atomic<int64_t> positionDetailMs{0};

    // Only ever held to copy a callback, never around a libvlc call.
    std::mutex callbackMutex;
    std::array<EventCallback, 4> callbacks;

    static int64_t SteadyUs(int64_t vlcPts) {
        const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        return now + (vlcPts - libvlc_clock());
    }
    static void TapPlay(void* data, const void* samples, unsigned count, int64_t pts) {
        const auto* s = static_cast<const EventSlot*>(data);
        s->impl->tap->Play(s->item, static_cast<const int16_t*>(samples), count, SteadyUs(pts));
    }
    static void TapFlush(void* data, int64_t pts) {
        const auto* s = static_cast<const EventSlot*>(data);
        // libvlc 3 flushes with no time stamp (0 or -1): the flush is now.
        s->impl->tap->Flush(s->item, pts > 0 ? SteadyUs(pts) : SteadyUs(libvlc_clock()));
    }
    static void TapDrain(void* data) {
        const auto* s = static_cast<const EventSlot*>(data);
        s->impl->tap->Drain(s->item);
    }

    static void Dispatch(const libvlc_event_t* event, void* data) {
        auto* s = static_cast<EventSlot*>(data);
        const double position = event->type == libvlc_MediaPlayerPositionChanged
                                    ? event->u.media_player_position_changed.new_position
                                    : 0.0;
        // One thread raises a player's events: no lost update here.
        if (position > s->furthest.load(std::memory_order_relaxed)) {
            s->furthest.store(position, std::memory_order_relaxed);
        }
        s->impl->Deliver(event->type, s->item, position);
    }

    void Deliver(int type, uint64_t item, double position) {
        const int index = CallbackIndex(type);
        // A player on its way out still raises events; nobody wants them.
        if (index < 0 || item != currentItem.load()) {
            return;
        }
        if (type == libvlc_MediaPlayerPositionChanged && !PositionWanted(position)) {
            return;
        }
        EventCallback callback;
        {
            const std::lock_guard<std::mutex> lock(callbackMutex);
            callback = callbacks.at(static_cast<size_t>(index));
        }
        if (callback) {
            callback(self, item);
        }
    }

    // libvlc reports the position about four times a second, and each report
    // wakes the GUI thread, whose tick reads the position anyway: only those
    // that may be near the end, where a fade or a cut wants them, go on.
    bool PositionWanted(double position) const {
        const int64_t detail = positionDetailMs.load();
        const int64_t length = itemLengthMs.load();
        const auto remaining = static_cast<int64_t>((1.0 - position) * static_cast<double>(length));
        return detail > 0 && (length <= 0 || remaining <= detail);
    }

    // A new current player: its length is not known yet.
    void NewCurrentLocked(uint64_t item) {
        itemLengthMs.store(0);
        currentItem.store(item);
    }

    std::vector<std::string> Arguments() const {
        std::vector<std::string> args;
        if (video.videoMode) {
            switch (video.rotation) {
                case 0:
                    break;
                case 1:
                    args = {"--video-filter=transform", "--transform-type=90"};
                    break;
                case 2:
                    args = {"--video-filter=transform", "--transform-type=180"};
                    break;
                case 3:
                    args = {"--video-filter=transform", "--transform-type=270"};
                    break;
                default:
                    args = {"--video-filter=transform"};
                    break;
            }
        }
        // Read once per instance, before libvlc starts any thread of its own.
        // NOLINTNEXTLINE(concurrency-mt-unsafe)
        if (const char* env = std::getenv("KOVA_VLC_ARGS"); env != nullptr) {
            for (auto& arg : SplitAtSpaces(env)) {
                args.push_back(std::move(arg));
            }
        }
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        if (gainSource) {
            // Only players given a gain have an equalizer (ApplyGainLocked).
            args.emplace_back(kTwoPass);
        }
        return args;
    }

    void CreateInstanceLocked() {
        if (instance != nullptr) {
            return;
        }
        const auto args = Arguments();
        twoPassEqualizer = std::find(args.begin(), args.end(), kTwoPass) != args.end();
        std::vector<const char*> argv;
        argv.reserve(args.size());
        std::string joined;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
            joined += " " + arg;
        }
        LOG(INFO) << "MediaEngine::CreateInstance arguments:" << joined;
        instance.reset(
            libvlc_new(static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data()));
        if (instance == nullptr) {
            const char* err = libvlc_errmsg();
            LOG(ERROR) << "MediaEngine::CreateInstance libvlc_new error: "
                       << (err != nullptr ? err : "unknown");
            return;
        }
        if (!endWatch.joinable()) {
            endWatchStop = false;
            endWatch = std::thread([this] { WatchEnds(); });
        }
    }

    void WatchEnds() {
        std::unique_lock<std::mutex> lock(playerMutex);
        while (!endWatchStop) {
            // Asleep until the end is near; a new item or a seek wakes it.
            int64_t waitMs = kEndIdleMs;
            if (player != nullptr &&
                libvlc_media_player_get_state(player.get()) == libvlc_Playing) {
                const int64_t length = libvlc_media_player_get_length(player.get());
                const int64_t time = libvlc_media_player_get_time(player.get());
                if (length > 0) {
                    itemLengthMs.store(length);
                }
                if (length > 0 && time >= 0 && length - time <= kEndNearMs) {
                    libvlc_media_player_set_rate(player.get(),
                                                 libvlc_media_player_get_rate(player.get()));
                    waitMs = kEndPokeMs;
                } else if (length > 0 && time >= 0) {
                    waitMs = std::clamp(length - time - kEndNearMs, kEndPokeMs, kEndFarMs);
                }
            }
            endWatchWake.wait_for(lock, std::chrono::milliseconds(waitMs));
        }
    }

    // Everything goes, the watch first: it must not outlive the players.
    void CloseAll() {
        std::unique_lock<std::mutex> lock(playerMutex);
        endWatchStop = true;
        endWatchWake.notify_all();
        std::thread watch = std::move(endWatch);
        lock.unlock();
        if (watch.joinable()) {
            watch.join();
        }
        lock.lock();
        StopLocked();
        DropSpareLocked();
        instance.reset();
    }

    // The item's gain as the equalizer's preamp with flat bands: a stage of
    // its own, so the volume, fades and ducking work on top of it. Set
    // before the player starts, since adding the filter later restarts the
    // audio output. libvlc's equalizer passes its input at unity with the
    // preamp at 12 dB and takes at most 20; run twice (--equalizer-2pass,
    // set when the instance is made with a gain source) it covers +-12 dB
    // with the preamp at 12 + gain / 2.
    void ApplyGainLocked(libvlc_media_player_t* p, const std::string& path) {
        if (!gainSource) {
            return;
        }
        const double gain = gainSource(path);
        if (!std::isfinite(gain) || std::fabs(gain) < 0.05) {
            return;
        }
        constexpr double kUnityPreamp = 12.0;
        const double preamp =
            std::clamp(kUnityPreamp + (twoPassEqualizer ? gain / 2.0 : gain), -20.0, 20.0);
        const EqualizerHandle eq(libvlc_audio_equalizer_new());
        if (eq == nullptr ||
            libvlc_audio_equalizer_set_preamp(eq.get(), static_cast<float>(preamp)) != 0 ||
            libvlc_media_player_set_equalizer(p, eq.get()) != 0) {
            LOG(WARNING) << "MediaEngine gain not applied: " << path;
            return;
        }
        LOG(INFO) << "MediaEngine gain " << gain << " dB: " << path;
    }

    // Events to the slot, audio to the tap, the engine's volume.
    void SetUpPlayerLocked(libvlc_media_player_t* p, EventSlot* eventSlot) {
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(p);
        for (const auto type : kEvents) {
            if (libvlc_event_attach(events, type, &Impl::Dispatch, eventSlot) != 0) {
                LOG(ERROR) << "MediaEngine event attach error: " << type;
            }
        }
        if (tap != nullptr) {
            libvlc_audio_set_callbacks(p, &Impl::TapPlay, nullptr, nullptr, &Impl::TapFlush,
                                       &Impl::TapDrain, eventSlot);
            libvlc_audio_set_format(p, "S16N", tapRate, tapChannels);
        }
        if (volumeLevel >= 0) {
            libvlc_audio_set_volume(p, volumeLevel);
        }
    }

    static void ReleasePlayer(PlayerHandle& p, std::unique_ptr<EventSlot>& eventSlot) {
        if (p == nullptr) {
            return;
        }
        libvlc_media_player_stop(p.get());
        // Detaching waits for a callback in progress, so the slot can go.
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(p.get());
        for (const auto type : kEvents) {
            libvlc_event_detach(events, type, &Impl::Dispatch, eventSlot.get());
        }
        p.reset();
        eventSlot.reset();
    }

    void DropSpareLocked() {
        ReleasePlayer(spare.player, spare.slot);
        spare.path.clear();
    }

    static MediaHandle NewMedia(libvlc_instance_t* inst, const std::string& path, bool network) {
        return MediaHandle(network ? libvlc_media_new_location(inst, path.c_str())
                                   : libvlc_media_new_path(inst, path.c_str()));
    }

    void StopLocked() {
        if (player == nullptr) {
            return;
        }
        currentItem.store(0);
        ReleasePlayer(player, slot);
        playerItem = 0;
    }

    // The listed device with this description for a player that has not
    // played yet: its output opens on it, with no restart. A tap keeps the
    // audio whatever device is chosen.
    void UseDeviceLocked(libvlc_media_player_t* p, const std::string& description) const {
        if (description.empty() || tap != nullptr) {
            return;
        }
        for (const auto& [module, devices] : audioDevices) {
            if (const auto it = devices.find(description); it != devices.end()) {
                libvlc_audio_output_set(p, module.c_str());
                libvlc_audio_output_device_set(p, module.c_str(), it->second.c_str());
                return;
            }
        }
    }

    void SelectAudioDeviceLocked(const std::string& description) {
        if (player == nullptr) {
            return;
        }
        for (const auto& [module, devices] : audioDevices) {
            for (const auto& [desc, id] : devices) {
                if (desc != description) {
                    continue;
                }
                LOG(INFO) << "MediaEngine::SelectAudioDevice " << module << " " << id;
                libvlc_media_player_t* p = player.get();
                libvlc_media_player_stop(p);
                // Set before and after play: some outputs only take the device
                // once they are running.
                libvlc_audio_output_set(p, module.c_str());
                libvlc_audio_output_device_set(p, module.c_str(), id.c_str());
                libvlc_media_player_play(p);
                libvlc_audio_output_set(p, module.c_str());
                libvlc_audio_output_device_set(p, module.c_str(), id.c_str());
                return;
            }
        }
    }
};

MediaEngine::MediaEngine() : m_impl(std::make_unique<Impl>(*this)) {}

MediaEngine::~MediaEngine() {
    Close();
}

void MediaEngine::SetVideo(const VideoSettings& settings) {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->video = settings;
}

void MediaEngine::SetExtraArguments(std::vector<std::string> args) {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->extraArgs = std::move(args);
}

void MediaEngine::SetAudioTap(IAudioTap* tap, unsigned rate, unsigned channels) {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->tap = tap;
    m_impl->tapRate = rate;
    m_impl->tapChannels = channels;
}

void MediaEngine::SetGainSource(GainSource source) {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->gainSource = std::move(source);
}

void MediaEngine::Foresee(const std::string& path) {
    GainSource source;
    {
        const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
        source = m_impl->gainSource;
    }
    if (source && !path.empty() && !IsNetworkLocation(path)) {
        (void)source(path);
    }
}

void MediaEngine::SetCallbacks(EventCallback onPlaying, EventCallback onPositionChanged,
                               EventCallback onEndReached, EventCallback onError) {
    const std::lock_guard<std::mutex> lock(m_impl->callbackMutex);
    m_impl->callbacks = {std::move(onPlaying), std::move(onPositionChanged),
                         std::move(onEndReached), std::move(onError)};
}

void MediaEngine::PostEventsTo(IMessageTarget* target) {
    auto poster = [target](int id) -> EventCallback {
        return [target, id](MediaEngine& engine, uint64_t item) {
            if (target != nullptr) {
                target->Post(Message{id,
                                     static_cast<int64_t>(reinterpret_cast<intptr_t>(&engine)),
                                     static_cast<int64_t>(item),
                                     {}});
            }
        };
    };
    SetCallbacks(poster(msg::kEnginePlaying), poster(msg::kEnginePosition), poster(msg::kEngineEnd),
                 poster(msg::kEngineError));
}

std::vector<std::string> MediaEngine::InstanceArguments() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    return m_impl->Arguments();
}

void MediaEngine::CreateInstance() {
    KOVA_SCOPE_LOG("MediaEngine::CreateInstance");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->CreateInstanceLocked();
}

bool MediaEngine::IsNetworkLocation(std::string_view path) {
    std::string lower(path);
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const std::string_view prefix : {"http", "https", "ftp", "rtsp"}) {
        if (lower.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string MediaEngine::LibraryVersion() {
    return libvlc_get_version();
}

bool MediaEngine::PlayListForReference(const std::vector<std::string>& paths, uint64_t item,
                                       int timeoutMs) {
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> lock(d.playerMutex);
    d.CreateInstanceLocked();
    if (d.instance == nullptr || paths.empty()) {
        return false;
    }
    const ListHandle list(libvlc_media_list_new(d.instance.get()));
    for (const std::string& path : paths) {
        const MediaHandle media(libvlc_media_new_path(d.instance.get(), path.c_str()));
        libvlc_media_list_add_media(list.get(), media.get());
    }
    const PlayerHandle player(libvlc_media_player_new(d.instance.get()));
    Impl::EventSlot slot{&d, item};
    if (d.tap != nullptr) {
        libvlc_audio_set_callbacks(player.get(), &Impl::TapPlay, nullptr, nullptr, &Impl::TapFlush,
                                   &Impl::TapDrain, &slot);
        libvlc_audio_set_format(player.get(), "S16N", d.tapRate, d.tapChannels);
    }
    // Declared last, so released first: it holds the player and the list.
    const ListPlayerHandle listPlayer(libvlc_media_list_player_new(d.instance.get()));
    libvlc_media_list_player_set_media_player(listPlayer.get(), player.get());
    libvlc_media_list_player_set_media_list(listPlayer.get(), list.get());
    lock.unlock();

    libvlc_media_list_player_play(listPlayer.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ended = false;
    // Its state is the current item's, ended for a moment between items too:
    // the list is over once it stays ended.
    int endedPolls = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const libvlc_state_t state = libvlc_media_list_player_get_state(listPlayer.get());
        endedPolls = state == libvlc_Ended || state == libvlc_Error ? endedPolls + 1 : 0;
        if (endedPolls >= 25) {
            ended = true;
            break;
        }
    }
    libvlc_media_list_player_stop(listPlayer.get());
    return ended;
}

bool MediaEngine::Prepare(const std::string& path) {
    KOVA_SCOPE_LOG("MediaEngine::Prepare");
    Impl& d = *m_impl;
    const std::lock_guard<std::mutex> lock(d.playerMutex);
    if (d.spare.player != nullptr && d.spare.path == path) {
        return true;
    }
    d.DropSpareLocked();
    // A video item would show its first frame; a stream would hold a
    // connection open for an item that may never play.
    if (path.empty() || d.instance == nullptr || d.video.videoMode || IsNetworkLocation(path)) {
        return false;
    }
    const MediaHandle media = Impl::NewMedia(d.instance.get(), path, false);
    if (media == nullptr) {
        return false;
    }
    // Opened, decoded up to its first sample and held there.
    libvlc_media_add_option(media.get(), ":start-paused");
    d.spare.player.reset(libvlc_media_player_new_from_media(media.get()));
    if (d.spare.player == nullptr) {
        return false;
    }
    d.spare.slot = std::make_unique<Impl::EventSlot>(&d, ++d.lastItem);
    d.spare.path = path;
    d.spare.device = d.device;
    d.SetUpPlayerLocked(d.spare.player.get(), d.spare.slot.get());
    d.UseDeviceLocked(d.spare.player.get(), d.device);
    d.ApplyGainLocked(d.spare.player.get(), path);
    libvlc_media_player_play(d.spare.player.get());
    LOG(INFO) << "MediaEngine::Prepare " << path;
    return true;
}

std::string MediaEngine::PreparedPath() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    return m_impl->spare.player != nullptr ? m_impl->spare.path : std::string();
}

bool MediaEngine::Open(const std::string& audioDevice, const std::string& path) {
    KOVA_SCOPE_LOG("MediaEngine::Open");
    Impl& d = *m_impl;
    {
        const std::lock_guard<std::mutex> lock(d.playerMutex);
        d.CreateInstanceLocked();
        if (path.empty() || d.instance == nullptr) {
            LOG(ERROR) << "MediaEngine::Open " << (path.empty() ? "empty path" : "no instance");
            return false;
        }
        if (d.spare.player != nullptr) {
            // Only one that has reached its pause: an unpause before that
            // would be overtaken by the pause. One opened for another device
            // would play on the wrong one; a spare that failed must fail
            // again where its error is heard.
            if (d.spare.path == path && d.spare.device == audioDevice &&
                libvlc_media_player_get_state(d.spare.player.get()) == libvlc_Paused) {
                LOG(INFO) << "MediaEngine::Open prepared " << path;
                // The next item starts before the last one's player goes:
                // its stop takes longer than the start.
                PlayerHandle old = std::move(d.player);
                std::unique_ptr<Impl::EventSlot> oldSlot = std::move(d.slot);
                d.player = std::move(d.spare.player);
                d.slot = std::move(d.spare.slot);
                d.spare.path.clear();
                d.playerItem = d.slot->item;
                d.NewCurrentLocked(d.playerItem);
                if (d.volumeLevel >= 0) {
                    libvlc_audio_set_volume(d.player.get(), d.volumeLevel);
                }
                libvlc_media_player_set_pause(d.player.get(), 0);
                libvlc_audio_set_mute(d.player.get(), 0);
                Impl::ReleasePlayer(old, oldSlot);
                d.endWatchWake.notify_all();
                return true;
            }
            d.DropSpareLocked();
        }
        d.device = audioDevice;
        const bool network = IsNetworkLocation(path);
        LOG(INFO) << "MediaEngine::Open " << (network ? "location " : "path ") << path;
        d.StopLocked();

        // The player takes its own reference; ours goes at the end of the scope.
        const MediaHandle media = Impl::NewMedia(d.instance.get(), path, network);
        if (media == nullptr) {
            LOG(ERROR) << "MediaEngine::Open media error: " << path;
            return false;
        }
        if (network) {
            libvlc_media_add_option(media.get(), ":network-caching=65535");
            libvlc_media_add_option(media.get(), ":prefetch-buffer-size=65535");
            libvlc_media_add_option(media.get(), ":prefetch-read-size=65535");
        }
        d.player.reset(libvlc_media_player_new_from_media(media.get()));
        if (d.player == nullptr) {
            LOG(ERROR) << "MediaEngine::Open player error: " << path;
            return false;
        }

        const uint64_t item = ++d.lastItem;
        d.slot = std::make_unique<Impl::EventSlot>(&d, item);
        d.playerItem = item;
        d.NewCurrentLocked(item);
        // Attached before play: a missing file fails faster than a later
        // attach, and its error would be lost.
        libvlc_media_player_t* player = d.player.get();
        d.SetUpPlayerLocked(player, d.slot.get());
        if (!network) {
            d.ApplyGainLocked(player, path);
        }
        IVideoWindow* window = d.video.window;
        libvlc_media_player_set_xwindow(player, window != nullptr ? window->NativeId() : 0);
        d.UseDeviceLocked(player, audioDevice);
        libvlc_media_player_play(player);
        libvlc_audio_set_mute(player, 0);

        if (d.video.videoMode) {
            if (window != nullptr) {
                window->Show();
            }
            libvlc_set_fullscreen(player, 1);
            int width = 0;
            int height = 0;
            if (d.video.stretchToWindow > 0 && window != nullptr &&
                window->PixelSize(width, height)) {
                const std::string ratio = std::to_string(width) + ":" + std::to_string(height);
                libvlc_video_set_aspect_ratio(player, ratio.c_str());
            }
        }
        d.endWatchWake.notify_all();
    }
    return true;
}

void MediaEngine::KeepPositionDetail(int64_t ms) {
    m_impl->positionDetailMs.store(ms);
}

void MediaEngine::Stop() {
    KOVA_SCOPE_LOG("MediaEngine::Stop");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->StopLocked();
}

bool MediaEngine::StopIfCurrent(uint64_t item) {
    KOVA_SCOPE_LOG("MediaEngine::StopIfCurrent");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player == nullptr || item != m_impl->playerItem) {
        LOG(INFO) << "MediaEngine::StopIfCurrent item " << item << " no longer playing";
        return false;
    }
    m_impl->StopLocked();
    return true;
}

void MediaEngine::Close() {
    KOVA_SCOPE_LOG("MediaEngine::Close");
    m_impl->CloseAll();
}

uint64_t MediaEngine::CurrentItem() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    return m_impl->player != nullptr ? m_impl->playerItem : 0;
}

void MediaEngine::Pause() {
    KOVA_SCOPE_LOG("MediaEngine::Pause");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player != nullptr) {
        // Not libvlc_media_player_pause: that one toggles, and a second pause
        // would resume.
        libvlc_media_player_set_pause(m_impl->player.get(), 1);
    }
}

void MediaEngine::Resume() {
    KOVA_SCOPE_LOG("MediaEngine::Resume");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player != nullptr) {
        libvlc_media_player_play(m_impl->player.get());
        m_impl->endWatchWake.notify_all();
    }
}

int64_t MediaEngine::GetTime() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player == nullptr) {
        return 0;
    }
    // -1 while libvlc has no input (opening, ended): reported as 0.
    return std::max<int64_t>(0, libvlc_media_player_get_time(m_impl->player.get()));
}

int64_t MediaEngine::GetLength() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player == nullptr) {
        return 0;
    }
    return std::max<int64_t>(0, libvlc_media_player_get_length(m_impl->player.get()));
}

void MediaEngine::SetTime(int64_t ms) {
    KOVA_SCOPE_LOG("MediaEngine::SetTime");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player != nullptr) {
        libvlc_media_player_set_time(m_impl->player.get(), ms);
        m_impl->endWatchWake.notify_all();
    }
}

void MediaEngine::SetVolume(int volume) {
    KOVA_SCOPE_LOG("MediaEngine::SetVolume");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (volume < 0) {
        return;
    }
    // libvlc's 100 is quiet next to the shop's other sources; full scale is 125.
    m_impl->volumeLevel = static_cast<int>(volume * 1.25);
    if (m_impl->player != nullptr &&
        libvlc_audio_set_volume(m_impl->player.get(), m_impl->volumeLevel) != 0) {
        LOG(WARNING) << "MediaEngine::SetVolume libvlc refused " << m_impl->volumeLevel;
    }
}

MediaEngine::EndFacts MediaEngine::EndOfItem() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    EndFacts facts;
    libvlc_media_player_t* player = m_impl->player.get();
    if (player == nullptr || m_impl->slot == nullptr) {
        return facts;
    }
    libvlc_media_t* media = libvlc_media_player_get_media(player);
    if (media == nullptr) {
        return facts;
    }
    // libvlc's counts are final only a moment after the end event (a short
    // item's are all 0 then); the tracks the input found are known at once.
    libvlc_media_stats_t stats{};
    const bool counted = libvlc_media_get_stats(media, &stats) != 0;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned trackCount = libvlc_media_tracks_get(media, &tracks);
    if (tracks != nullptr) {
        libvlc_media_tracks_release(tracks, trackCount);
    }
    int64_t length = libvlc_media_player_get_length(player);
    if (length <= 0) {
        length = libvlc_media_get_duration(media);
    }
    libvlc_media_release(media);
    facts.decoded =
        trackCount > 0 || (counted && (stats.i_decoded_audio > 0 || stats.i_decoded_video > 0));
    // Sound decoded but none of it reached an output: the output failed.
    facts.heard = !(counted && stats.i_decoded_audio > 0 && stats.i_played_abuffers == 0 &&
                    stats.i_decoded_video == 0);
    facts.lengthMs = std::max<int64_t>(length, 0);
    const auto furthest =
        static_cast<int64_t>(m_impl->slot->furthest.load() * static_cast<double>(facts.lengthMs));
    facts.reachedMs = std::max({furthest, libvlc_media_player_get_time(player), int64_t{0}});
    return facts;
}

int MediaEngine::GetVolume() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    return m_impl->player != nullptr ? libvlc_audio_get_volume(m_impl->player.get()) : -1;
}

MediaEngine::PlayerState MediaEngine::State() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player == nullptr) {
        return PlayerState::None;
    }
    switch (libvlc_media_player_get_state(m_impl->player.get())) {
        case libvlc_Opening:
        case libvlc_Buffering:
            return PlayerState::Opening;
        case libvlc_Playing:
            return PlayerState::Playing;
        case libvlc_Paused:
            return PlayerState::Paused;
        case libvlc_Stopped:
            return PlayerState::Stopped;
        case libvlc_Ended:
            return PlayerState::Ended;
        case libvlc_Error:
            return PlayerState::Error;
        case libvlc_NothingSpecial:
            break;
    }
    return PlayerState::None;
}

std::string MediaEngine::VideoAspectRatio() const {
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    if (m_impl->player == nullptr) {
        return {};
    }
    const TextHandle ratio(libvlc_video_get_aspect_ratio(m_impl->player.get()));
    return ratio != nullptr ? ratio.get() : "";
}

void MediaEngine::ListAudioDevices(AudioDeviceMap& out) {
    KOVA_SCOPE_LOG("MediaEngine::ListAudioDevices");
    Impl& d = *m_impl;
    const std::lock_guard<std::mutex> lock(d.playerMutex);
    if (d.instance == nullptr) {
        return;
    }
    d.audioDevices.clear();
    const OutputListHandle modules(libvlc_audio_output_list_get(d.instance.get()));
    for (const auto* m = modules.get(); m != nullptr; m = m->p_next) {
        if (m->psz_name == nullptr) {
            continue;
        }
        std::map<std::string, std::string> devices;
        const DeviceListHandle list(
            libvlc_audio_output_device_list_get(d.instance.get(), m->psz_name));
        for (const auto* dev = list.get(); dev != nullptr; dev = dev->p_next) {
            if (dev->psz_description == nullptr || dev->psz_device == nullptr) {
                continue;
            }
            // A device that has no description of its own is not offered.
            if (std::string_view(dev->psz_description) == dev->psz_device) {
                continue;
            }
            devices.emplace(dev->psz_description, dev->psz_device);
        }
        if (!devices.empty()) {
            d.audioDevices.emplace(m->psz_name, std::move(devices));
        }
    }
    out = d.audioDevices;
}

void MediaEngine::SelectAudioDevice(const std::string& description) {
    KOVA_SCOPE_LOG("MediaEngine::SelectAudioDevice");
    const std::lock_guard<std::mutex> lock(m_impl->playerMutex);
    m_impl->SelectAudioDeviceLocked(description);
}

// libvlc's own audio callbacks (amem) are paced to real time; its stream
// output to memory (smem) with time-sync off is not, so a file decodes as fast
// as the CPU allows. smem takes its callbacks as numbers in the option text.
struct AudioDecoder::Impl {
    InstanceHandle instance;

    struct Run {
        const Sink* sink;
        std::atomic<uint64_t> frames{0};
        std::vector<float> buffer;
    };

    static void PreRender(void* data, uint8_t** buffer, size_t size) {
        auto* run = static_cast<Run*>(data);
        run->buffer.resize((size + sizeof(float) - 1) / sizeof(float));
        *buffer = reinterpret_cast<uint8_t*>(run->buffer.data());
    }
    static void PostRender(void* data, uint8_t* /*buffer*/, unsigned channels, unsigned rate,
                           unsigned frames, unsigned bits, size_t size, int64_t /*pts*/) {
        auto* run = static_cast<Run*>(data);
        if (channels != kChannels || rate != kRate || bits != 32 ||
            size < static_cast<size_t>(frames) * kChannels * sizeof(float)) {
            return;
        }
        (*run->sink)(run->buffer.data(), frames);
        run->frames.fetch_add(frames);
    }
};

AudioDecoder::AudioDecoder() : m_impl(std::make_unique<Impl>()) {}
AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::Decode(const std::string& path, const Sink& sink,
                          const std::atomic<bool>& stop) {
    if (m_impl->instance == nullptr) {
        const std::array<const char*, 5> args = {"--no-video", "--vout=dummy", "--aout=adummy",
                                                 "--quiet", "--no-sub-autodetect-file"};
        m_impl->instance.reset(libvlc_new(static_cast<int>(args.size()), args.data()));
        if (m_impl->instance == nullptr) {
            LOG(ERROR) << "AudioDecoder libvlc_new error";
            return false;
        }
    }
    const MediaHandle media(libvlc_media_new_path(m_impl->instance.get(), path.c_str()));
    if (media == nullptr) {
        return false;
    }
    Impl::Run run{&sink, {}, {}};
    const std::string sout =
        ":sout=#transcode{acodec=fl32,samplerate=" + std::to_string(kRate) +
        ",channels=" + std::to_string(kChannels) + "}:smem{audio-prerender-callback=" +
        std::to_string(reinterpret_cast<uintptr_t>(&Impl::PreRender)) +
        ",audio-postrender-callback=" +
        std::to_string(reinterpret_cast<uintptr_t>(&Impl::PostRender)) +
        ",audio-data=" + std::to_string(reinterpret_cast<uintptr_t>(&run)) + ",no-time-sync}";
    libvlc_media_add_option(media.get(), sout.c_str());
    libvlc_media_add_option(media.get(), ":no-sout-video");
    libvlc_media_add_option(media.get(), ":no-sout-spu");
    libvlc_media_add_option(media.get(), ":no-video");
    const PlayerHandle player(libvlc_media_player_new_from_media(media.get()));
    if (player == nullptr) {
        return false;
    }
    libvlc_media_player_play(player.get());
    // A file that stops giving sound without ending is given up after this.
    constexpr auto kStall = std::chrono::seconds(30);
    auto lastProgress = std::chrono::steady_clock::now();
    uint64_t lastFrames = 0;
    bool ended = false;
    while (!stop.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const libvlc_state_t state = libvlc_media_player_get_state(player.get());
        if (state == libvlc_Ended || state == libvlc_Error || state == libvlc_Stopped) {
            ended = state != libvlc_Error;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (const uint64_t f = run.frames.load(); f != lastFrames) {
            lastFrames = f;
            lastProgress = now;
        } else if (now - lastProgress > kStall) {
            LOG(WARNING) << "AudioDecoder no progress: " << path;
            break;
        }
    }
    // Joins libvlc's threads: no callback runs after this.
    libvlc_media_player_stop(player.get());
    return ended && !stop.load() && run.frames.load() > 0;
}

}  // namespace kova
