#include "terminal/playback/PlayerController.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "base/Log.h"
#include "base/Text.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

// A file whose position stands still for 5 s while it should play (a wedged
// decoder, a sound device gone) is reopened once, then skipped.
constexpr int kStallTicks = 10;
// A network stream whose time stands still has stalled in its download; the
// cached items can play meanwhile. About 15 s at one tick per 500 ms.
constexpr int kNetworkStallTicks = 31;
constexpr int kImagePlaying = 4;
constexpr int kImagePaused = 0;
// How long before the end the next file is opened: time enough to open it
// on a busy machine, and before the seamless switch jumps to the end.
constexpr int64_t kPrepareAheadMs = 3000;

// Files opened ahead: sound only. A video file would open its window (and
// show its first frame) while the item before it still plays.
bool IsAudioFile(const std::string& path) {
    static constexpr std::array<std::string_view, 9> kAudio = {
        ".mp3", ".wav", ".wma", ".aac", ".m4a", ".flac", ".ogg", ".ape", ".amr"};
    std::string lower = path;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return std::any_of(kAudio.begin(), kAudio.end(),
                       [&](std::string_view suffix) { return lower.ends_with(suffix); });
}

bool IsMusicSource(ItemSource source) {
    return source == ItemSource::Plan || source == ItemSource::Pushed ||
           source == ItemSource::SongSheet;
}

}  // namespace

PlayerController::PlayerController(IPlayerHost& host, Parts parts)
    : m_host(host),
      m_parts(WithStandIns(parts)),
      m_chooser(host, *m_parts.sources, *m_parts.engine, *m_parts.adSync),
      m_ramps(host, *m_parts.engine, *m_parts.adSync, m_workers) {}

PlayerController::~PlayerController() {
    StopWorkers();
}

PlayerController::Parts PlayerController::WithStandIns(Parts parts) {
    if (parts.view == nullptr) {
        parts.view = &m_nullView;
    }
    if (parts.pictures == nullptr) {
        parts.pictures = &m_nullPictures;
    }
    if (parts.adSync == nullptr) {
        parts.adSync = &m_nullAdSync;
    }
    return parts;
}

void PlayerController::SetPanelTarget(IMessageTarget* target) {
    m_ramps.SetTarget(target);
}

void PlayerController::SetState(PlayState state) {
    m_state = state;
    m_host.PublishPlayState(state);
}

ItemChooser::PlayerNow PlayerController::Now() const {
    return {m_state, m_adClock, m_ramps.DuckMoving()};
}

bool PlayerController::CurrentIsMusic() const {
    return IsMusicSource(Current().source);
}

// --- settings -------------------------------------------------------------------------

void PlayerController::ShowSettings(const TerminalSettings& settings) {
    m_volumeShown = settings.volumeShown;
    m_playModeShown = settings.playModeShown;
    m_parts.view->ShowVolumeControls(settings.volumeShown);
    m_parts.view->ShowPlayPause(settings.playPauseShown);
    m_parts.view->ShowPreviousNext(settings.prevNextShown);
    m_parts.view->ShowPlayModeButton(settings.playModeShown);
}

void PlayerController::Initialise() {
    KOVA_SCOPE_LOG("PlayerController::Initialise");
    const auto held = m_host.Settings();
    const TerminalSettings& settings = *held;
    if (settings.controlVolume >= 0) {
        m_host.SetVolume(settings.controlVolume);
    }
    m_parts.view->ShowVolume(m_host.Volume());
    if (settings.pullProgress.value_or(false)) {
        m_parts.view->EnableProgress(true);
    }
    if (!m_host.AudioDevice().empty()) {
        m_parts.engine->ListAudioDevices();
    }
    ShowSettings(settings);
    m_playModeImage = PlayModeImageFor(m_host.GetPlayMode());
    m_parts.view->SetPlayModeImage(m_playModeImage);
    m_parts.adSync->Start();
    // The first items play before init with the service has ended: until
    // then time-spaced ads count from here.
    RestartAdClock();
}

void PlayerController::ApplyPanelSettings() {
    KOVA_SCOPE_LOG("PlayerController::ApplyPanelSettings");
    const auto held = m_host.Settings();
    const TerminalSettings& settings = *held;
    ShowSettings(settings);
    m_host.SetVolume(settings.controlVolume >= 0 ? settings.controlVolume : 100);
    // The slider follows, or its next draw would take the old level back.
    m_parts.view->ShowVolume(m_host.Volume());
    ApplyVolume();
    m_parts.adSync->Start();
    if (settings.pullProgress.has_value()) {
        m_parts.view->EnableProgress(*settings.pullProgress);
    }
}

// --- the tick -----------------------------------------------------------------------------

void PlayerController::PlayStep() {
    // The step before still waits for its duck: as then, no tick meanwhile.
    if (m_deferred) {
        return;
    }
    const PlayState state = m_state;
    if ((state == PlayState::Playing || state == PlayState::Opening) &&
        m_kind == MediaKind::Media) {
        const int64_t t = m_parts.engine->GetTime();
        const CurrentItem cur = Current();
        WatchStall(state, t);
        if (state == PlayState::Playing && m_state == PlayState::Playing) {
            if (m_failures.CheckPlayed(m_host.NowMs())) {
                m_unplayable.Played(cur.isLocation ? std::string() : cur.pathOrLocation);
                FileReport();
                ForeseeNext(t);
            }
            FollowPosition(t);
        }
    }
    if (state == PlayState::Paused) {
        m_stallCount = 0;
        return;
    }
    if (state == PlayState::Ended) {
        m_stallTime = 0;
        m_stallCount = 0;
    }

    const PlayState now = m_state;
    if (now == PlayState::Ended) {
        m_host.SetPlayingSong({}, {}, false);
    } else if (now == PlayState::Playing) {
        const CurrentItem cur = Current();
        m_host.SetPlayingSong(cur.title, m_timeText, cur.isLocation);
    }
    {
        const CurrentItem cur = Current();
        m_host.PublishItem(cur.source, cur.itemId, m_failures.InARow(), m_failures.WaitUntilMs());
    }

    // After failures in a row nothing new is tried until the wait is over or
    // something new may play.
    if (m_state == PlayState::Ended && m_failures.Waiting(m_host.NowMs(), m_host.NewMediaCount())) {
        return;
    }
    Choice choice = m_chooser.ChooseNextItem(Now());
    // The ad plan announced the helper's next ad: the music ducks first, and
    // what was chosen plays after that, when the announcement time is over.
    if (choice.duckSoon && m_ramps.Announce()) {
        m_deferred = std::move(choice);
        return;
    }
    Carry(choice);
}

void PlayerController::WatchStall(PlayState state, int64_t t) {
    const CurrentItem cur = Current();
    // A stream that opens or buffers has no time yet: its ticks count on
    // until it plays, so a server that stops sending cannot hold it for ever.
    const bool streamOpening = cur.isLocation && state != PlayState::Playing;
    if (t != m_stallTime && !streamOpening) {
        m_stallTime = t;
        m_stallCount = 0;
        return;
    }
    if (++m_stallCount < (cur.isLocation ? kNetworkStallTicks : kStallTicks)) {
        return;
    }
    m_stallCount = 0;
    if (streamOpening) {
        LOG(ERROR) << "PlayerController::PlayStep " << cur.pathOrLocation
                   << " did not start within 15 s, skipped as failed";
        ItemFailed();
        return;
    }
    if (cur.isLocation) {
        LOG(ERROR) << "PlayerController::PlayStep time stands at " << t << " ms, stop";
        ItemFailed();
        return;
    }
    if (!m_stallReopened) {
        LOG(ERROR) << "PlayerController::PlayStep stall: the position of " << cur.pathOrLocation
                   << " stands at " << t << " ms for 5 s, reopened there";
        m_stallReopened = true;
        if (!PlayItem(PrepareText(cur.pathOrLocation, false), cur.title, t)) {
            ItemFailed();
        }
        return;
    }
    LOG(ERROR) << "PlayerController::PlayStep stall: the position of " << cur.pathOrLocation
               << " stands at " << t << " ms again after its reopen, skipped as failed";
    ItemFailed();
}

void PlayerController::ItemFailed() {
    StopItem();
    Finished(true, UnplayableFiles::Fault::Unclear);
}

void PlayerController::OnAnnounced(const VolumeRamps::Step& step) {
    if (!m_ramps.TakeAnnouncement(step)) {
        return;
    }
    m_ramps.OnDuck(1);
    if (m_deferred) {
        const Choice choice = std::move(*m_deferred);
        m_deferred.reset();
        Carry(choice);
    }
}

void PlayerController::Carry(const Choice& choice) {
    if (choice.volume) {
        SetVolumeLevel(*choice.volume);
    }
    if (choice.stop) {
        StopItem();
    }
    const CurrentItem& item = choice.item;
    if (!item.Found()) {
        return;
    }
    m_unreported.reset();
    if (choice.picked) {
        m_unreported = item;
    }
    const bool isLocation = item.isLocation;
    const std::string& raw = item.pathOrLocation;
    const std::string text = PrepareText(raw, isLocation);
    m_kind = ClassifyMedia(raw, m_host.MediaExtensions(), m_host.PictureExtensions());

    switch (m_kind) {
        case MediaKind::WebPage:
            // A page whose browser did not start shows nothing: the item
            // stays ended so that the next tick goes on.
            if (m_parts.browser != nullptr && m_parts.browser->OpenKiosk(text)) {
                SetState(PlayState::Playing);
                FileReport();
            } else {
                LOG(ERROR) << "PlayerController::PlayStep no browser for " << text;
                SetState(PlayState::Ended);
                m_failures.Opened(m_host.NowMs());
                Finished(true, UnplayableFiles::Fault::Unclear);
            }
            break;
        case MediaKind::Picture:
            if (!choice.stop) {
                m_parts.view->HideVideoWindow();
                SetState(PlayState::Playing);
                m_parts.pictures->ShowPicture(text, item.durationSeconds);
                // Something played: a file that fails again is at fault itself.
                m_unplayable.Played({});
                FileReport();
            }
            break;
        case MediaKind::Media: {
            m_parts.pictures->Hide();
            const CurrentItem cur = Current();
            if (m_parts.adSync->Connected() && cur.adDelegated == 2) {
                LOG(INFO) << "PlayerController::PlayStep ad to the ad-sync helper: " << text;
                m_parts.adSync->SendAd(text);
                FileReport();
                break;
            }
            m_stallReopened = false;
            if (PlayItem(text, item.title, item.position)) {
                m_guess.Started(cur.source, isLocation ? std::string() : text, item.position > 0);
            }
            if (cur.source == ItemSource::Plan || cur.source == ItemSource::Ad) {
                m_parts.view->MarkPlaying(cur.source, item.itemId);
            }
            break;
        }
    }
}

PlayerController::Status PlayerController::GetStatus() const {
    Status status;
    status.state = m_state;
    const CurrentItem cur = Current();
    status.source = cur.source;
    status.title = cur.title;
    status.fromNetwork = cur.isLocation;
    status.failuresInARow = m_failures.InARow();
    status.waitLeftMs = m_failures.WaitLeftMs(m_host.NowMs());
    status.fileAtFault = m_lastFault == UnplayableFiles::Fault::File;
    if (status.state == PlayState::Playing || status.state == PlayState::Paused) {
        status.elapsedMs = std::max<int64_t>(m_parts.engine->GetTime(), 0);
        status.lengthMs = std::max<int64_t>(m_parts.engine->GetLength(), 0);
    }
    return status;
}

std::string PlayerController::PrepareText(const std::string& pathOrLocation, bool isLocation) {
    return isLocation ? UrlUTF8Decode(pathOrLocation) : pathOrLocation;
}

// --- playing ------------------------------------------------------------------------------

bool PlayerController::PlayItem(const std::string& text, const std::string& title,
                                int64_t startMs) {
    KOVA_SCOPE_LOG("PlayerController::PlayItem");
    SetState(PlayState::Opening);
    m_parts.engine->KeepPositionDetail(PositionDetailMs());
    m_failures.Opened(m_host.NowMs());
    if (!m_parts.engine->Open(m_host.AudioDevice(), text)) {
        LOG(ERROR) << "PlayerController::PlayItem open error: " << text;
        SetState(PlayState::Ended);
        Finished(true, UnplayableFiles::Fault::Unclear);
        return false;
    }
    if (startMs > 0) {
        m_parts.engine->SetTime(startMs);
    }
    m_parts.view->ShowTitle(title);
    if (m_firstPlay || !m_volumeShown) {
        m_firstPlay = false;
        ApplyVolume();
    }
    if (CurrentIsMusic()) {
        m_ramps.MusicStarted();
    }
    return true;
}

void PlayerController::StopItem() {
    KOVA_SCOPE_LOG("PlayerController::StopItem");
    // Stopped before it counted as played: not a play, and not a failure.
    m_unreported.reset();
    m_failures.Stopped();
    SetState(PlayState::Ended);
    m_parts.engine->Stop();
}

void PlayerController::StopIfPlaying() {
    if (m_state == PlayState::Playing) {
        StopItem();
    }
}

void PlayerController::PauseItem() {
    if (m_state != PlayState::Playing) {
        return;
    }
    KOVA_SCOPE_LOG("PlayerController::PauseItem");
    SetState(PlayState::Paused);
    m_parts.engine->Pause();
    m_parts.adSync->NotifyPlayState(false);
    m_playPauseImage = kImagePaused;
    m_parts.view->SetPlayPauseImage(m_playPauseImage);
}

void PlayerController::ResumeItem() {
    // Only a paused item resumes: "playing" without a player would keep the
    // tick from choosing anything until the stall watch gives up.
    if (m_state != PlayState::Paused) {
        return;
    }
    KOVA_SCOPE_LOG("PlayerController::ResumeItem");
    SetState(PlayState::Playing);
    m_parts.engine->Resume();
    m_parts.adSync->NotifyPlayState(true);
    m_playPauseImage = kImagePlaying;
    m_parts.view->SetPlayPauseImage(m_playPauseImage);
}

void PlayerController::TogglePlayPause() {
    if (m_parts.engine->CurrentItem() == 0) {
        return;
    }
    if (m_playPauseImage == kImagePlaying) {
        PauseItem();
    } else {
        ResumeItem();
    }
}

void PlayerController::CutSong(CutKind kind, int64_t itemId) {
    KOVA_SCOPE_LOG("PlayerController::CutSong");
    const int64_t now = m_host.NowSeconds();
    const int64_t since = now - m_lastCutTime;
    // A clock set back by the service must not lock the buttons until it
    // catches up again: only a recent cut in the same direction of time counts.
    if (since >= 0 && since <= 1) {
        LOG(INFO) << "PlayerController::CutSong too soon, dropped";
        return;
    }
    if (!m_parts.sources->CutPending() && Current().source == ItemSource::Plan) {
        bool record = true;
        if (kind == CutKind::ToItem && m_host.Settings()->doubleClickQueuesItem &&
            m_parts.sources->QueuePlanItemAsPushed(itemId)) {
            record = false;
        }
        if (record && kind != CutKind::None) {
            m_parts.sources->RequestCut(kind, kind == CutKind::ToItem ? itemId : 0);
        }
        StopItem();
    }
    m_lastCutTime = now;
}

// --- volume and play mode -----------------------------------------------------------------

void PlayerController::SetVolumeLevel(int volume) {
    KOVA_SCOPE_LOG("PlayerController::SetVolumeLevel");
    m_host.SetVolume(volume);
    m_parts.view->ShowVolume(volume);
    ApplyVolume();
}

void PlayerController::OnVolumeSlider(int position) {
    if (position != m_host.Volume()) {
        m_host.SetVolume(position);
        ApplyVolume();
    }
}

void PlayerController::OnSeek(int position) {
    if (!m_host.Settings()->pullProgress.value_or(false)) {
        return;
    }
    const int64_t length = m_parts.engine->GetLength();
    m_parts.engine->SetTime(static_cast<int64_t>(position) * length / 100);
}

int PlayerController::PlayModeImageFor(PlayMode mode) {
    switch (mode) {
        case PlayMode::Rand:
            return 2;
        case PlayMode::Single:
            return 1;
        default:
            return 0;
    }
}

void PlayerController::CyclePlayMode() {
    const PlayMode mode = m_host.GetPlayMode();
    const PlayMode next = mode == PlayMode::Order  ? PlayMode::Rand
                          : mode == PlayMode::Rand ? PlayMode::Single
                                                   : PlayMode::Order;
    m_host.SetPlayMode(next);
    m_playModeImage = PlayModeImageFor(next);
    m_parts.view->SetPlayModeImage(m_playModeImage);
}

void PlayerController::SetPlayModeRemote(PlayMode mode) {
    if (m_playModeShown) {
        LOG(INFO) << "PlayerController::SetPlayModeRemote " << ToInt(mode)
                  << " ignored: the play-mode button is shown";
        return;
    }
    m_host.SetPlayMode(mode);
    m_playModeImage = PlayModeImageFor(mode);
    m_parts.view->SetPlayModeImage(m_playModeImage);
}

// --- messages -------------------------------------------------------------------------------

bool PlayerController::EventIsStale(const Message& message) const {
    // The engine numbers its players; a message queued by a player that has
    // since been replaced says nothing about the current one.
    return message.lParam != 0 &&
           static_cast<uint64_t>(message.lParam) != m_parts.engine->CurrentItem();
}

bool PlayerController::HandleMessage(const Message& message) {
    switch (message.id) {
        case msg::kEnginePlaying:
            if (!EventIsStale(message)) {
                SetState(PlayState::Playing);
                m_playPauseImage = kImagePlaying;
                m_parts.view->SetPlayPauseImage(m_playPauseImage);
            }
            return true;
        case msg::kEnginePosition:
            if (!EventIsStale(message)) {
                OnPositionChanged();
            }
            return true;
        case msg::kEngineEnd:
            if (!EventIsStale(message)) {
                OnEndReached(static_cast<uint64_t>(message.lParam));
            }
            return true;
        case msg::kEngineError:
            if (!EventIsStale(message)) {
                LOG(ERROR) << "PlayerController engine error on item " << message.lParam;
                SetState(PlayState::Ended);
                Finished(true, UnplayableFiles::Fault::Unclear);
            }
            return true;
        case msg::kDuck:
            m_ramps.OnDuck(message.wParam);
            return true;
        case msg::kVolumeStep:
            if (const VolumeRamps::Step step = VolumeRamps::Decode(message);
                step.kind == VolumeRamps::Step::Kind::Announce) {
                OnAnnounced(step);
            } else {
                m_ramps.OnStep(message);
            }
            return true;
        default:
            return false;
    }
}

std::string PlayerController::FormatTime(int64_t ms) {
    // Twice a second on the GUI thread: no printf machinery.
    const int64_t s = std::max<int64_t>(ms, 0) / 1000;
    std::string text;
    const auto twoDigits = [&text](int64_t v) {
        if (v < 10) {
            text += '0';
        }
        text += std::to_string(v);
    };
    twoDigits(s / 3600);
    text += ':';
    twoDigits(s / 60 % 60);
    text += ':';
    twoDigits(s % 60);
    return text;
}

void PlayerController::OnPositionChanged() {
    FollowPosition(m_parts.engine->GetTime());
}

void PlayerController::FollowPosition(int64_t t) {
    const int64_t length = m_parts.engine->GetLength();
    if (t != 0) {
        // Several calls a second, one new text: each shown text is a repaint.
        if (std::string text = FormatTime(t); text != m_timeText) {
            m_timeText = std::move(text);
            m_host.SetPlayingPosition(m_timeText);
            m_parts.view->ShowTime(m_timeText);
        }
    }
    // An unknown length (a stream) has no end to switch or fade towards.
    if (length == 0) {
        return;
    }
    m_parts.view->ShowProgress(static_cast<int>(t * 100 / length));
    PrepareNext(t, length);
    // The switch ends an item shorter than its time within the first
    // second: on purpose, so it played and is no failure.
    if (CurrentIsMusic() && m_ramps.MusicPosition(t, length)) {
        m_failures.CountPlayed();
        FileReport();
    }
}

int64_t PlayerController::PositionDetailMs() const {
    // The tick follows the position twice a second, which serves the shown
    // time and the look-ahead; a seamless cut and a fade watch their last
    // seconds more closely.
    const auto s = m_host.Settings();
    if (!s->seamless.open && !s->gradient.open && !s->switchAndGradient) {
        return 0;
    }
    const int64_t seconds =
        int64_t{std::max(0, s->seamless.seconds)} + int64_t{std::max(0, s->gradient.seconds)};
    return kPrepareAheadMs + (seconds + 2) * 1000;
}

void PlayerController::PrepareNext(int64_t timeMs, int64_t lengthMs) {
    const uint64_t item = m_parts.engine->CurrentItem();
    if (item == 0 || item == m_preparedFor || m_kind != MediaKind::Media ||
        m_parts.engine->VideoMode()) {
        return;
    }
    const auto s = m_host.Settings();
    int64_t ahead = kPrepareAheadMs;
    if (s->seamless.open || s->switchAndGradient) {
        ahead += (int64_t{s->seamless.seconds} + 1) * 1000;
    }
    if (lengthMs - timeMs > ahead) {
        return;
    }
    m_preparedFor = item;
    if (const std::string next = GuessNext(timeMs, lengthMs); IsAudioFile(next)) {
        m_parts.engine->Prepare(next);
    }
}

std::string PlayerController::GuessNext(int64_t timeMs, int64_t lengthMs) {
    // An ad the ad plan will give wins over what followed last time: ads come
    // by count or by the clock, not after the same song each round.
    const AdOutlook ad = m_chooser.AdAtEnd(Now(), lengthMs - timeMs);
    return ad.kind == AdOutlook::Kind::Ad
               ? ad.file  // empty while it plays from the network: nothing to open
               : m_guess.Guess(Current(), ResumeList(), ad.kind == AdOutlook::Kind::None,
                               m_chooser.PlanFileAtEnd(Now(), lengthMs - timeMs));
}

void PlayerController::ForeseeNext(int64_t timeMs) {
    // Early in the item, so that a file never measured yet can be by the
    // time it is opened ahead (its gain is set when its player is made).
    const int64_t length = m_parts.engine->GetLength();
    if (m_kind != MediaKind::Media || length <= 0) {
        return;
    }
    if (const std::string next = GuessNext(timeMs, length); !next.empty()) {
        m_parts.engine->Foresee(next);
    }
}

void PlayerController::OnEndReached(uint64_t item) {
    KOVA_SCOPE_LOG("PlayerController::OnEndReached");
    const CurrentItem cur = Current();
    // Judged by what the engine got through, not by the wall clock: an
    // output that runs ahead ends a short item within a second of its open.
    const ItemEnd end = m_parts.engine->EndOfItem();
    const PlayFailures::EndVerdict verdict = PlayFailures::Judge(end);
    UnplayableFiles::Fault fault = UnplayableFiles::Fault::Unclear;
    switch (verdict) {
        case PlayFailures::EndVerdict::Played:
            break;
        case PlayFailures::EndVerdict::NothingDecoded:
            LOG(ERROR) << "PlayerController::OnEndReached nothing could be decoded from "
                       << cur.pathOrLocation;
            fault = UnplayableFiles::Fault::File;
            break;
        case PlayFailures::EndVerdict::NotHeard:
            LOG(ERROR) << "PlayerController::OnEndReached no sound of " << cur.pathOrLocation
                       << " reached the output";
            fault = UnplayableFiles::Fault::Output;
            break;
        case PlayFailures::EndVerdict::CutShort:
            LOG(ERROR) << "PlayerController::OnEndReached " << cur.pathOrLocation << " ended at "
                       << end.reachedMs << " of " << end.lengthMs << " ms";
            fault = UnplayableFiles::Fault::File;
            break;
    }
    // An item that did not play counts as no song.
    if (!Finished(verdict != PlayFailures::EndVerdict::Played, fault) &&
        cur.source == ItemSource::Plan) {
        m_parts.sources->CountPlanSongFinished();
    }
    if (m_chooser.EndSetsAdTime(cur.source)) {
        RestartAdClock();
    }
    SetState(PlayState::Ended);
    if (m_parts.engine->VideoMode() && item != 0) {
        // The stop waits for the video output; the GUI thread goes on meanwhile.
        IPlayerEngine* engine = m_parts.engine;
        m_workers.Start([engine, item] { engine->StopIfCurrent(item); });
    }
    // The next item starts now rather than on the next tick: the same step,
    // so the same sources, reports and guards decide it.
    PlayStep();
}

bool PlayerController::Finished(bool failed, UnplayableFiles::Fault fault) {
    const CurrentItem cur = Current();
    const std::string file = cur.isLocation ? std::string() : cur.pathOrLocation;
    if (!m_failures.Ended(failed)) {
        m_unplayable.Played(file);
        FileReport();  // a short item may end before any tick saw it
        return false;
    }
    m_unreported.reset();
    m_host.CountItem(cur.source, false);
    m_lastFault = fault;
    if (m_unplayable.Failed(file, fault)) {
        LOG(ERROR) << "PlayerController: " << file << " failed again, asked to be fetched again";
        m_host.DiscardUnplayable(file);
    }
    return true;
}

void PlayerController::FileReport() {
    if (m_unreported) {
        m_host.CountItem(m_unreported->source, true);
        m_parts.sources->ItemPlayed(m_unreported->source, m_unreported->itemId,
                                    m_host.NowSeconds());
        m_unreported.reset();
    }
}

// --- ad-sync -------------------------------------------------------------------------------------

void PlayerController::EndDuckedAd() {
    if (m_parts.adSync->Connected() && m_parts.adSync->GetDuckMode() == DuckMode::StaysDucked) {
        m_parts.adSync->StopAd();
    }
}

void PlayerController::AdSyncAdEnded() {
    KOVA_SCOPE_LOG("PlayerController::AdSyncAdEnded");
    m_chooser.TakeBackInterrupted();
    if (m_parts.sources->AdPlayModel() == "3") {
        RestartAdClock();
    }
}

}  // namespace kova
