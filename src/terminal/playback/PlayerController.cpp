#include "terminal/playback/PlayerController.h"

#include <json/json.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"

namespace kova {

namespace {

constexpr int kStallTicks = 500;
constexpr int kOnlineRestartCount = 999;
constexpr int kImagePlaying = 4;
constexpr int kImagePaused = 0;
constexpr int kDuckSteps = 5;

// Panel settings also count a non-empty array or object as on.
bool SettingOn(const Json::Value& value) {
    if ((value.isArray() || value.isObject()) && !value.empty()) {
        return true;
    }
    return IsOn(value);
}

bool IsMusicSource(int source) {
    return source == kSourcePlan || source == kSourcePushed || source == kSourceSongSheet;
}

// "controlvolume" -> volume 0..100, or -1 when it is not open.
int ControlVolume(const Json::Value& config) {
    if (!config.isObject()) {
        return -1;
    }
    const Json::Value& cv = config["controlvolume"];
    if (!cv.isObject() || !SettingOn(cv["open"])) {
        return -1;
    }
    const Json::Value& v = cv["value"];
    double value = 0.0;
    if (v.isNumeric()) {
        value = v.asDouble();
    } else if (v.isString()) {
        value = static_cast<double>(LeadingInt64(v.asString()));
    }
    return static_cast<int>(value / 15.0 * 100.0);
}

}  // namespace

PlayerController::PlayerController(CKOVAData& hub, Parts parts)
    : m_hub(hub), m_parts(parts), m_duckDirection(hub.AdPlan().duckDirection) {
    if (m_parts.view == nullptr) {
        m_parts.view = &m_nullView;
    }
    if (m_parts.pictures == nullptr) {
        m_parts.pictures = &m_nullPictures;
    }
    if (m_parts.adSync == nullptr) {
        m_parts.adSync = &m_nullAdSync;
    }
}

PlayerController::~PlayerController() {
    StopWorkers();
}

void PlayerController::SetPanelTarget(IMessageTarget* target) {
    m_panelTarget = target;
}

void PlayerController::SetStepTimes(int fadeStepMs, int duckStepMs, int duckSettleMs) {
    m_fadeStepMs = fadeStepMs;
    m_duckStepMs = duckStepMs;
    m_duckSettleMs = duckSettleMs;
}

int64_t PlayerController::NowSeconds() const {
    return m_hub.Clock().NowSeconds();
}

// --- settings -------------------------------------------------------------------------

void PlayerController::ReadVisibility() {
    const Json::Value config = m_hub.GetConfig();
    auto on = [&](const char* key) { return config.isObject() && SettingOn(config[key]); };
    m_volumeShown = on("volumeset");
    m_playPauseShown = on("playandpause");
    m_prevNextShown = !on("hidepnsong");
    m_playModeShown = !on("hideplaymode");
    m_parts.view->ShowVolumeControls(m_volumeShown);
    m_parts.view->ShowPlayPause(m_playPauseShown);
    m_parts.view->ShowPreviousNext(m_prevNextShown);
    m_parts.view->ShowPlayModeButton(m_playModeShown);
}

void PlayerController::Initialise() {
    KOVA_SCOPE_LOG("PlayerController::Initialise");
    const Json::Value config = m_hub.GetConfig();
    if (const int v = ControlVolume(config); v >= 0) {
        m_hub.volume = v;
    }
    m_parts.view->ShowVolume(m_hub.volume);
    if (config.isObject() && config.isMember("pullprogress") && SettingOn(config["pullprogress"])) {
        m_progressEnabled = true;
        m_parts.view->EnableProgress(true);
    }
    if (!m_hub.AudioDevice().empty()) {
        m_parts.engine->ListAudioDevices();
    }
    ReadVisibility();
    m_playModeImage = PlayModeImageFor(m_hub.GetStatus().playMode);
    m_parts.view->SetPlayModeImage(m_playModeImage);
    m_parts.adSync->Start();
}

void PlayerController::ApplyPanelSettings() {
    KOVA_SCOPE_LOG("PlayerController::ApplyPanelSettings");
    ReadVisibility();
    const Json::Value config = m_hub.GetConfig();
    const int v = ControlVolume(config);
    m_hub.volume = v >= 0 ? v : 100;
    // The slider follows, or its next draw would take the old level back.
    m_parts.view->ShowVolume(m_hub.volume);
    ApplyVolume();
    m_parts.adSync->Start();
    if (config.isObject() && config.isMember("pullprogress")) {
        m_progressEnabled = SettingOn(config["pullprogress"]);
        m_parts.view->EnableProgress(m_progressEnabled);
    }
}

// --- the tick -----------------------------------------------------------------------------

void PlayerController::PlayStep() {
    const int state = m_hub.playState;
    if (state == kPlaying && m_kind == MediaKind::Media) {
        const int64_t t = m_parts.engine->GetTime();
        if (t == m_stallTime) {
            if (m_stallCount++ >= kStallTicks) {
                LOG(ERROR) << "PlayerController::PlayStep time stands at " << t << " ms, stop";
                StopItem();
            }
        } else {
            m_stallTime = t;
            m_stallCount = 0;
        }
    }
    if (state == kPaused) {
        return;
    }
    if (state == kEnded) {
        m_stallTime = 0;
        m_stallCount = 0;
    }

    const int now = m_hub.playState;
    if (now == kEnded) {
        m_hub.playingSong.Update([](PlayingSongRecord& r) {
            r.title.clear();
            r.positionText.clear();
            r.online = false;
        });
    } else if (now == kPlaying) {
        const CurrentItem cur = Current();
        m_hub.playingSong.Update([&](PlayingSongRecord& r) {
            r.title = cur.title;
            r.positionText = m_timeText;
            r.online = cur.isLocation;
        });
    }

    const Choice choice = ChooseNextItem();
    if (choice.stop) {
        StopItem();
    }
    const bool isLocation = !choice.location.empty();
    if (choice.path.empty() && !isLocation) {
        return;
    }
    const std::string& raw = isLocation ? choice.location : choice.path;
    const std::string text = PrepareText(raw, isLocation);
    m_kind = ClassifyMedia(raw, m_hub.MediaExtensions(), m_hub.PictureExtensions());

    switch (m_kind) {
        case MediaKind::WebPage:
            m_hub.playState = kPlaying;
            if (m_parts.browser != nullptr) {
                m_parts.browser->OpenKiosk(text);
            } else {
                LOG(ERROR) << "PlayerController::PlayStep no browser for " << text;
            }
            break;
        case MediaKind::Picture:
            if (!choice.stop) {
                m_parts.view->HideVideoWindow();
                m_hub.playState = kPlaying;
                m_parts.pictures->ShowPicture(text, choice.durationSeconds);
            }
            break;
        case MediaKind::Media: {
            m_parts.pictures->Hide();
            const CurrentItem cur = Current();
            if (m_parts.adSync->Connected() && cur.adDelegated == 2) {
                LOG(INFO) << "PlayerController::PlayStep ad to the ad-sync helper: " << text;
                m_parts.adSync->SendAd(text);
                break;
            }
            PlayItem(text, choice.title, choice.startMs);
            if (cur.source == kSourcePlan || cur.source == kSourceAd) {
                m_parts.view->MarkPlaying(cur.source, choice.itemId);
            }
            break;
        }
    }
}

PlayerController::Choice PlayerController::ChooseNextItem() {
    Choice out;
    SourceContext ctx;
    ctx.terminalId = m_hub.GetStatus().terminalId;
    ctx.current = Current();
    ctx.currentSource = ctx.current.source;
    ctx.playState = m_hub.playState;
    ctx.playMode = m_hub.GetStatus().playMode;
    ctx.planSongsFinished = m_parts.sources->PlanSongsFinished();
    ctx.lastAdEndTime = m_hub.lastAdEndTime;
    ctx.now = NowSeconds();

    auto take = [&](const SourcePick& pick) {
        out.path = pick.path;
        out.location = pick.path.empty() ? pick.location : std::string();
        out.title = pick.title;
        out.itemId = pick.itemId;
        out.durationSeconds = pick.durationSeconds;
    };

    const int source = ctx.currentSource;
    const int state = ctx.playState;
    if (SourcePick pick = m_parts.sources->SongSheetItem(ctx); pick.Found()) {
        if (source == kSourcePlan && m_parts.engine->GetTime() > 0) {
            SaveResumePoint(kSourcePlan);
        }
        MakeCurrent(kSourceSongSheet, pick);
        take(pick);
    } else if (!(source == kSourceSongSheet && (state == kOpening || state == kPlaying))) {
        if (SourcePick ad = m_parts.sources->AdItem(ctx); ad.Found()) {
            // A delegated ad leaves the music playing; AdSyncAdEnded takes the
            // record back when the helper is done.
            if (m_parts.engine->GetTime() > 0 &&
                (source == kSourcePlan || source == kSourcePushed)) {
                SaveResumePoint(source);
            }
            MakeCurrent(kSourceAd, ad);
            take(ad);
        } else if (state == kEnded && !ResumeList().empty()) {
            CurrentItem rec;
            {
                const std::lock_guard<std::mutex> lock(m_itemMutex);
                rec = m_resume.front();
                m_resume.pop_front();
                m_current = rec;
                m_current.adDelegated = 0;
            }
            LOG(INFO) << "PlayerController::ChooseNextItem resume " << rec.title << " at "
                      << rec.position << " ms";
            (rec.isLocation ? out.location : out.path) = rec.pathOrLocation;
            out.title = rec.title;
            out.itemId = rec.itemId;
            out.startMs = rec.position;
        } else if (SourcePick pushed = m_parts.sources->PushedItem(ctx); pushed.Found()) {
            if (source == kSourcePlan && m_parts.engine->GetTime() > 0) {
                SaveResumePoint(kSourcePlan);
            }
            MakeCurrent(kSourcePushed, pushed);
            take(pushed);
        } else {
            bool stop = false;
            const SourcePick plan = m_parts.sources->PlanItem(ctx, stop);
            out.stop = stop;
            if (plan.Found()) {
                MakeCurrent(kSourcePlan, plan);
                take(plan);
            }
        }
    }

    if (!out.location.empty()) {
        const int before = m_hub.onlinePlayCount++;
        if (before > kOnlineRestartCount) {
            LOG(INFO) << "RESTART OnLinePlayCount:" << before + 1;
            m_hub.SendMessage(msg::kRestart);
        }
    }
    return out;
}

void PlayerController::SaveResumePoint(int source) {
    const int64_t t = m_parts.engine->GetTime();
    const std::lock_guard<std::mutex> lock(m_itemMutex);
    m_current.position = t;
    CurrentItem copy = m_current;
    copy.source = source;
    copy.adDelegated = 0;
    m_resume.push_back(copy);
    LOG(INFO) << "PlayerController::SaveResumePoint " << copy.title << " at " << t << " ms";
}

void PlayerController::MakeCurrent(int source, const SourcePick& pick) {
    const bool delegated = source == kSourceAd && m_parts.adSync->Connected();
    const std::lock_guard<std::mutex> lock(m_itemMutex);
    if (delegated) {
        m_current.adDelegated = 2;
    } else {
        m_current.source = source;
        m_current.adDelegated = 0;
    }
    m_current.position = 0;
    m_current.isLocation = pick.path.empty();
    m_current.pathOrLocation = m_current.isLocation ? pick.location : pick.path;
    m_current.title = pick.title;
    m_current.itemId = pick.itemId;
}

std::string PlayerController::PrepareText(const std::string& pathOrLocation, bool isLocation) {
    return isLocation ? UrlUTF8Decode(pathOrLocation) : pathOrLocation;
}

// --- playing ------------------------------------------------------------------------------

bool PlayerController::PlayItem(const std::string& text, const std::string& title,
                                int64_t startMs) {
    KOVA_SCOPE_LOG("PlayerController::PlayItem");
    m_hub.playState = kOpening;
    if (!m_parts.engine->Open(m_hub.AudioDevice(), text)) {
        LOG(ERROR) << "PlayerController::PlayItem open error: " << text;
        m_hub.playState = kEnded;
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
    GradientCheck(0);
    return true;
}

void PlayerController::StopItem() {
    KOVA_SCOPE_LOG("PlayerController::StopItem");
    m_hub.playState = kEnded;
    m_parts.engine->Stop();
}

void PlayerController::PauseItem() {
    if (m_hub.playState != kPlaying) {
        return;
    }
    KOVA_SCOPE_LOG("PlayerController::PauseItem");
    m_hub.playState = kPaused;
    m_parts.engine->Pause();
    m_parts.adSync->NotifyPlayState(false);
    m_playPauseImage = kImagePaused;
    m_parts.view->SetPlayPauseImage(m_playPauseImage);
}

void PlayerController::ResumeItem() {
    // Only a paused item resumes: "playing" without a player would keep the
    // tick from choosing anything until the stall watch gives up.
    if (m_hub.playState != kPaused) {
        return;
    }
    KOVA_SCOPE_LOG("PlayerController::ResumeItem");
    m_hub.playState = kPlaying;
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

void PlayerController::CutSong(int kind, int64_t itemId) {
    KOVA_SCOPE_LOG("PlayerController::CutSong");
    const int64_t now = NowSeconds();
    const int64_t since = now - m_lastCutTime;
    // A clock set back by the service must not lock the buttons until it
    // catches up again: only a recent cut in the same direction of time counts.
    if (since >= 0 && since <= 1) {
        LOG(INFO) << "PlayerController::CutSong too soon, dropped";
        return;
    }
    if (!m_parts.sources->CutPending() && Current().source == kSourcePlan) {
        bool record = true;
        if (kind == 3) {
            const Json::Value config = m_hub.GetConfig();
            if (config.isObject() && SettingOn(config["doubleclickcutsongchangeplayorder"]) &&
                m_parts.sources->QueuePlanItemAsPushed(itemId)) {
                record = false;
            }
        }
        if (record && (kind == 1 || kind == 2 || kind == 3)) {
            m_parts.sources->RequestCut(kind, kind == 3 ? itemId : 0);
        }
        StopItem();
    }
    m_lastCutTime = now;
}

// --- volume and play mode -----------------------------------------------------------------

void PlayerController::ApplyVolume() {
    const int v = m_hub.volume;
    m_parts.adSync->SendVolume(v);
    m_parts.engine->SetVolume(v);
    if (m_parts.adSync->Connected() && m_parts.adSync->DuckMode() == 1) {
        m_parts.engine->SetVolume(static_cast<int>(v * m_parts.adSync->DuckRatio()));
    }
}

void PlayerController::SetVolumeLevel(int volume) {
    KOVA_SCOPE_LOG("PlayerController::SetVolumeLevel");
    m_hub.volume = volume;
    m_parts.view->ShowVolume(volume);
    ApplyVolume();
}

void PlayerController::OnVolumeSlider(int position) {
    if (position != m_hub.volume) {
        m_hub.volume = position;
        ApplyVolume();
    }
}

void PlayerController::OnSeek(int position) {
    const Json::Value config = m_hub.GetConfig();
    if (!config.isObject() || !SettingOn(config["pullprogress"])) {
        return;
    }
    const int64_t length = m_parts.engine->GetLength();
    m_parts.engine->SetTime(static_cast<int64_t>(position) * length / 100);
}

int PlayerController::PlayModeImageFor(int mode) {
    switch (mode) {
        case 2:
            return 2;
        case 3:
            return 1;
        default:
            return 0;
    }
}

void PlayerController::CyclePlayMode() {
    const int mode = m_hub.GetStatus().playMode;
    const int next = mode == 1 ? 2 : mode == 2 ? 3 : 1;
    m_hub.SetPlayMode(next);
    m_playModeImage = PlayModeImageFor(next);
    m_parts.view->SetPlayModeImage(m_playModeImage);
}

void PlayerController::SetPlayModeRemote(int mode) {
    if (m_playModeShown) {
        LOG(INFO) << "PlayerController::SetPlayModeRemote " << mode
                  << " ignored: the play-mode button is shown";
        return;
    }
    m_hub.SetPlayMode(mode);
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
        case msg::kEngineOpening:  // Playing
            if (!EventIsStale(message)) {
                m_hub.playState = kPlaying;
                m_playPauseImage = kImagePlaying;
                m_parts.view->SetPlayPauseImage(m_playPauseImage);
            }
            return true;
        case msg::kEngineOpening + 1:  // PositionChanged
            if (!EventIsStale(message)) {
                OnPositionChanged();
            }
            return true;
        case msg::kEngineOpening + 2:  // EndReached
            if (!EventIsStale(message)) {
                OnEndReached(static_cast<uint64_t>(message.lParam));
            }
            return true;
        case msg::kEngineLast:  // EncounteredError
            if (!EventIsStale(message)) {
                LOG(ERROR) << "PlayerController engine error on item " << message.lParam;
                m_hub.playState = kEnded;
            }
            return true;
        case msg::kDuck:
            OnDuck(message.wParam);
            return true;
        case msg::kVolumeStep:
            OnVolumeStep(message.wParam, message.lParam);
            return true;
        default:
            return false;
    }
}

std::string PlayerController::FormatTime(int64_t ms) {
    const int64_t s = ms / 1000;
    std::array<char, 32> buf{};
    (void)std::snprintf(buf.data(), buf.size(), "%02d:%02d:%02d", static_cast<int>(s / 3600),
                        static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
    return buf.data();
}

void PlayerController::OnPositionChanged() {
    const int64_t t = m_parts.engine->GetTime();
    const int64_t length = m_parts.engine->GetLength();
    if (t != 0) {
        m_timeText = FormatTime(t);
        m_hub.playingSong.Update([&](PlayingSongRecord& r) { r.positionText = m_timeText; });
        m_parts.view->ShowTime(m_timeText);
    }
    // An unknown length (a stream) has no end to switch or fade towards.
    if (length == 0) {
        return;
    }
    m_parts.view->ShowProgress(static_cast<int>(t * 100 / length));
    if (!IsMusicSource(Current().source)) {
        return;
    }
    const int64_t r = (length - t) / 1000;
    if ((m_hub.seamlessOpen || m_hub.switchAndGradient) && r >= 1 && r <= m_hub.seamlessSeconds) {
        m_parts.engine->SetTime(length);
    }
    GradientCheck(r);
}

void PlayerController::OnEndReached(uint64_t item) {
    KOVA_SCOPE_LOG("PlayerController::OnEndReached");
    const CurrentItem cur = Current();
    if (cur.source == kSourcePlan) {
        m_parts.sources->CountPlanSongFinished();
    }
    if (!m_parts.adSync->Connected() && cur.source == kSourceAd &&
        m_parts.sources->AdPlayModel() == "3") {
        m_hub.lastAdEndTime = NowSeconds();
    }
    m_hub.playState = kEnded;
    if (m_parts.engine->VideoMode() && item != 0) {
        // The stop waits for the video output; the GUI thread goes on meanwhile.
        IPlayerEngine* engine = m_parts.engine;
        StartWorker([engine, item] { engine->StopIfCurrent(item); });
    }
}

// --- fades and ducking ----------------------------------------------------------------------

void PlayerController::GradientCheck(int64_t remainingSeconds) {
    const bool gradient = m_hub.gradientOpen;
    const bool both = m_hub.switchAndGradient;
    if ((!gradient && !both) || !IsMusicSource(Current().source) || m_gradientDirection != 0) {
        return;
    }
    int direction = 0;
    if (remainingSeconds == 0) {
        direction = 1;
    } else if ((gradient && remainingSeconds == m_hub.gradientSeconds) ||
               (both && remainingSeconds == m_hub.seamlessSeconds + m_hub.gradientSeconds)) {
        direction = 2;
    }
    if (direction == 0) {
        return;
    }
    // Position events come several times a second: one fade per item and way.
    const uint64_t item = m_parts.engine->CurrentItem();
    if (item == m_fadeItem && direction == m_fadeWay) {
        return;
    }
    m_fadeItem = item;
    m_fadeWay = direction;
    m_gradientDirection = direction;
    StartFade(direction);
}

void PlayerController::StartFade(int direction) {
    const uint64_t generation = ++m_fadeGeneration;
    const int volume = m_hub.volume;
    const int seconds = m_hub.gradientSeconds;
    StartWorker([this, direction, generation, volume, seconds] {
        m_gradientDirection = 0;
        const double step = seconds > 0 ? volume * 0.5 / (2.0 * seconds * 1.5) : 0.0;
        double level = direction == 1 ? static_cast<int>(volume * 0.5) : volume;
        for (int i = 0; i < 2 * seconds - 1; ++i) {
            // A newer fade (the next item's fade in) takes over.
            if (m_fadeGeneration != generation) {
                return;
            }
            level = direction == 1 ? level + step : level - step;
            if (!SendStep(static_cast<int>(level), 1) || !WorkerSleep(m_fadeStepMs)) {
                return;
            }
        }
        if (direction == 1 && m_fadeGeneration == generation) {
            SendStep(volume, 1);
        }
    });
}

void PlayerController::OnVolumeStep(int64_t wParam, int64_t lParam) {
    if (lParam == 1) {
        if (wParam >= 0) {
            m_parts.engine->SetVolume(static_cast<int>(wParam));
        }
        return;
    }
    if (lParam != 0) {
        return;
    }
    const double a = m_parts.adSync->DuckRatio();
    const double b = m_hub.volume;
    const double d = (1.0 - a) * b / kDuckSteps;
    const double e = static_cast<double>(wParam + 1);
    double level = b;
    if (m_duckDirection == 1) {
        level = b - d * e;
    } else if (m_duckDirection == 2) {
        level = a * b + e * d;
    }
    if (level >= 0) {
        m_parts.engine->SetVolume(static_cast<int>(level));
    }
}

void PlayerController::OnDuck(int64_t wParam) {
    if (!m_parts.adSync->Connected()) {
        return;
    }
    if (wParam == 1) {
        m_duckDirection = 1;
        StartDuck();
        return;
    }
    switch (m_parts.adSync->DuckMode()) {
        case 1:
            std::this_thread::sleep_for(std::chrono::milliseconds(m_duckSettleMs.load()));
            ApplyVolume();
            break;
        case 3:
            m_duckDirection = 2;
            StartDuck();
            break;
        default:
            break;
    }
}

void PlayerController::StartDuck() {
    // A newer duck ends the older one's steps, so the older one cannot reset
    // the direction under the newer one.
    const uint64_t generation = ++m_duckGeneration;
    StartWorker([this, generation] {
        if (m_duckDirection <= 0) {
            return;
        }
        for (int w = 0; w < kDuckSteps; ++w) {
            if (m_duckGeneration != generation || !SendStep(w, 0) || !WorkerSleep(m_duckStepMs)) {
                return;
            }
        }
        if (m_duckGeneration == generation) {
            m_duckDirection = 0;
        }
    });
}

// --- ad-sync -------------------------------------------------------------------------------------

void PlayerController::AdSyncAdEnded() {
    KOVA_SCOPE_LOG("PlayerController::AdSyncAdEnded");
    {
        const std::lock_guard<std::mutex> lock(m_itemMutex);
        if (!m_resume.empty()) {
            const CurrentItem rec = m_resume.front();
            m_resume.pop_front();
            m_current.source = rec.source;
            m_current.adDelegated = 0;
            m_current.isLocation = rec.isLocation;
            m_current.pathOrLocation = rec.pathOrLocation;
            m_current.title = rec.title;
            m_current.itemId = rec.itemId;
        }
    }
    if (m_parts.sources->AdPlayModel() == "3") {
        m_hub.lastAdEndTime = NowSeconds();
    }
}

void PlayerController::ClearAdDelegation() {
    const std::lock_guard<std::mutex> lock(m_itemMutex);
    m_current.adDelegated = 0;
}

CurrentItem PlayerController::Current() const {
    const std::lock_guard<std::mutex> lock(m_itemMutex);
    return m_current;
}

std::vector<CurrentItem> PlayerController::ResumeList() const {
    const std::lock_guard<std::mutex> lock(m_itemMutex);
    return {m_resume.begin(), m_resume.end()};
}

// --- workers -------------------------------------------------------------------------------------

void PlayerController::StartWorker(std::function<void()> fn) {
    const std::lock_guard<std::mutex> lock(m_workerMutex);
    if (m_stopping) {
        return;
    }
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([fn = std::move(fn), done] {
        fn();
        done->store(true);
    });
    m_workers.push_back(Worker{std::move(thread), done});
}

bool PlayerController::WorkerSleep(int ms) {
    std::unique_lock<std::mutex> lock(m_workerMutex);
    return !m_workerCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping; });
}

bool PlayerController::SendStep(int64_t wParam, int64_t lParam) {
    {
        const std::lock_guard<std::mutex> lock(m_workerMutex);
        if (m_stopping) {
            return false;
        }
    }
    IMessageTarget* target = m_panelTarget;
    if (target == nullptr) {
        return false;
    }
    target->Send(Message{msg::kVolumeStep, wParam, lParam, {}});
    return true;
}

void PlayerController::StopWorkers() {
    std::list<Worker> workers;
    {
        const std::lock_guard<std::mutex> lock(m_workerMutex);
        m_stopping = true;
        workers.swap(m_workers);
    }
    m_workerCv.notify_all();
    for (auto& w : workers) {
        if (w.thread.joinable()) {
            w.thread.join();
        }
    }
}

}  // namespace kova
