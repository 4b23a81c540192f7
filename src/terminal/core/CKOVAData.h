#pragma once
// The terminal data hub: identity, last service status, saved state, settings,
// server addresses, the download queue and the requests to the heartbeat.
// One per process; every value has its getter, none is a public member.
#include <json/json.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Guarded.h"
#include "comm/HTTPTransact.h"
#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/System.h"
#include "terminal/core/HubScheduleHost.h"
#include "terminal/core/MediaCache.h"
#include "terminal/core/PlayReports.h"
#include "terminal/core/UpdateTiming.h"
#include "terminal/model/InitResult.h"
#include "terminal/model/PlayTypes.h"
#include "terminal/model/TerminalSettings.h"
#include "terminal/model/TerminalStatus.h"
#include "terminal/schedule/CAdPlan.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/CPush.h"
#include "terminal/schedule/CSongSheet.h"
#include "terminal/schedule/PlayReport.h"

namespace kova {

// A group the terminal can join.
struct GroupRecord {
    int64_t id = 0;
    std::string groupName;
    int64_t adminId = 0;
    int storeNumber = 0;
    int tmlNumber = 0;
};

// One queued media download.
struct DownloadEntry {
    std::string url;  // as the service gave it, percent-encoded
    std::string name;
    bool priority = false;
    uint64_t fileSize = 0;  // bytes, as the service gives them; 0: not given
};

// The item playing now, as the status report shows it. The player publishes
// all but the download progress.
struct PlayingSongRecord {
    std::string title;
    std::string positionText;  // "HH:MM:SS"
    bool online = false;       // played from the network, not the cache
    int downloadPercent = 0;   // last download progress (message 1030)
    PlayState playState = PlayState::Ended;
    int onlinePlays = 0;  // items played from the network since start
    // For the health snapshot.
    ItemSource source = ItemSource::None;  // of the current or last item
    int64_t itemId = 0;
    int64_t sinceMs = 0;  // when what plays (or that nothing plays) last changed
    int failuresInARow = 0;
    int64_t waitUntilMs = 0;               // end of the wait after failures; 0: none
    std::array<int64_t, 6> itemsPlayed{};  // by ItemSource, 5: a local plan's
    int64_t itemFailures = 0;              // since start
    int loudnessPending = 0;               // files waiting for a measurement
};

// What the play commands of the service start and stop; the shell wires the
// pushed list and the helper-program links in.
class IRemoteActions {
  public:
    virtual ~IRemoteActions() = default;
    virtual void FetchPushList(int64_t terminalId) = 0;
    // command: the whole command text, handed to the client.
    virtual void StartFarhand(const std::string& command) = 0;
    virtual void StopFarhand() = 0;
    virtual void OpenVoxlink() = 0;
    virtual void CloseVoxlink() = 0;
};

// What the hub needs from outside; tests give a temp folder and fakes.
struct HubEnvironment {
    std::string appDir;  // with trailing "/"
    ILegacyStore* legacyStore = nullptr;
    // Installs the log-in start entry; empty: nothing is installed.
    std::function<bool()> installAutostart;
    // Session settings of every request (tests shorten the time-outs).
    HttpSettings http;
    IClock* clock = nullptr;  // null: the system clock

    static HubEnvironment System();
};

struct PlanUrlSets;

class CKOVAData {
  public:
    explicit CKOVAData(HubEnvironment env);
    CKOVAData(const CKOVAData&) = delete;
    CKOVAData& operator=(const CKOVAData&) = delete;

    const std::string& AppDir() const { return m_env.appDir; }

    // --- window messages ---------------------------------------------------
    // The main window; until it is set, messages go nowhere.
    void SetMessageTarget(IMessageTarget* target);
    void PostMessage(int id, int64_t wParam = 0, int64_t lParam = 0, std::string text = {});
    int64_t SendMessage(int id, int64_t wParam = 0, int64_t lParam = 0, std::string text = {});

    // --- status record and saved state --------------------------------------
    TerminalStatus GetStatus() const { return m_status.Get(); }
    template <typename Fn>
    auto UpdateStatus(Fn&& fn) {
        return m_status.Update(std::forward<Fn>(fn));
    }

    SavedState GetSavedState() const { return m_saved.Get(); }
    // Changes the saved state and writes "SaveData.ini".
    void UpdateSavedState(const std::function<void(SavedState&)>& fn);

    bool ReadSaveData();
    void WriteSaveData();
    bool ReadRegedit();
    bool WriteRegedit();
    void SaveCode(const std::string& code);
    // Enrolled while the saved shop code is not empty.
    bool IsEnrolled() const { return !GetSavedState().shopcode.empty(); }

    // --- settings document ("Config.ini") ------------------------------------
    // Reading and writing the document publish a new settings record.
    void ReadConfig();
    // Writes the document whole; on success it becomes the hub's document.
    bool WriteConfig(const Json::Value& doc);
    // The record of the current document; holders keep theirs unchanged
    // while a newer one is published.
    std::shared_ptr<const TerminalSettings> Settings() const { return m_settings.Get(); }
    Json::Value GetConfig() const;
    // One member (null when absent): the tick reads settings without copying
    // the whole document.
    Json::Value ConfigMember(const char* key) const;
    void ApplyCustomize(const std::string& text);
    void ApplyServiceSettings(const Json::Value& obj);
    void SetPlayMode(int mode);
    void SetAudioOutputDevice(const std::string& name);
    std::string AudioDevice() const { return m_audioDevice.Get(); }

    // --- other files -------------------------------------------------------
    void ReadServerIni();
    ServerAddresses GetServers() const { return m_servers.Get(); }
    template <typename Fn>
    void UpdateServers(Fn&& fn) {
        m_servers.Update(std::forward<Fn>(fn));
    }
    void ReadVerINI();
    std::string SoftVersion() const { return m_softVersion.Get(); }
    void ReadScreenSelection();
    bool WriteScreenSelection(int screen);

    // --- media folder ------------------------------------------------------
    void InitSaveMusicPath();
    void SetSaveMusicPath(const std::string& path);
    std::string GetSaveFolder() const { return m_cache.Folder(); }
    // The media folder's one owner: every file made or deleted there.
    MediaCache& Cache() { return m_cache; }
    static float GetFreeDiskByName(const std::string& path);
    float GetSaveDiskFree() const;

    void AutoRun();
    void GlobalUserOffline();

    const std::vector<std::string>& MediaExtensions() const { return mediaExtensions; }
    const std::vector<std::string>& PictureExtensions() const { return pictureExtensions; }

    // --- cloud API ---------------------------------------------------------------
    InitResult Init();
    bool DistributionID();
    bool Regedit(const std::string& shopName, std::string& message);
    bool Login(const std::string& shopName, std::string& message);
    void GetlistByTerminalId(std::vector<GroupRecord>& groups);
    bool AddTerminal(int32_t groupId, std::string& message);
    // After Init: fetches the plans the result wants, loads the others.
    void GetPlan(InitResult result);
    // After enrolment: both plans fetched with the ids the service last named.
    void RefreshPlans();
    // "host:port" into one of the server addresses; anything else changes nothing.
    void SplitHostPort(const std::string& text, ServerAddress ServerAddresses::*which);
    // Takes the "data" of an init reply: settings, service time, code, servers,
    // fade times and the terminal record "trs". Anything but an object is ignored.
    // The service time, the terminal's code and the two server addresses of
    // an init reply, as both init calls take them; true when a code came.
    bool ApplyInitIdentity(const Json::Value& data);
    void ApplyInitData(const Json::Value& data);
    // Where a terminal record came from: only a status reply may carry a
    // command in the shop name. Elsewhere (init, register, login) the name ends
    // at "&": a login reply that echoes "Shop&plan" would log in again for ever.
    enum class RecordOrigin { Status, Other };
    // Takes the service's terminal record ("data" of init, register, login, status).
    void ApplyStatusRecord(const Json::Value& data, RecordOrigin origin);
    // --- status heartbeat and remote commands --------------------------------
    InitResult Status(bool withNetInfo);
    std::string StatusText();
    // Runs the command a shop name carries and returns the name without it.
    std::string ShopNameCMD(const std::string& name);
    // Every schedule object's filed report goes here, and on to the service.
    PlayReports& Reports() { return m_reports; }
    // A newer version that waits for a quiet shop (the heartbeat's check
    // sets it; the settings panel shows it). Any thread.
    UpdateWait& PendingUpdate() { return m_pendingUpdate; }
    // From now on each filed report goes to Reports() at once (the running
    // terminal; without it a report waits in its object's slot).
    void SendReportsAsFiled();
    PlayOutbox& Outbox() { return m_reports.Outbox(); }
    bool PlayCMDReset();
    bool LastVersion(bool force);
    // The same; reached tells a service that answered from one that could not
    // be asked, so that a failed check is not shown as "up to date".
    bool LastVersion(bool force, bool& reached);
    // Set before the workers start; null: play commands are only logged.
    void SetRemoteActions(IRemoteActions* actions) { m_remote = actions; }
    // Both plans compared with what the service wants: WantBoth, WantPlan,
    // WantAdPlan or NothingToFetch.
    InitResult ComparePlans();
    const HttpSettings& Http() const { return m_env.http; }
    // Every request of the hub's settings ends soon, as failed: the terminal
    // stops and its workers must not wait out a connect or a silent server.
    void CancelRequests() { m_cancel->store(true); }
    IClock& Clock() const { return *m_env.clock; }

    // --- media download queue and cache ------------------------------------------
    // fileSize (0: unknown) is what a complete download of the item holds.
    void AddDownLoadMusic(const std::string& url, const std::string& name, bool priority,
                          uint64_t fileSize = 0);
    std::optional<DownloadEntry> PickDownLoad();
    // The first priority entry allowed, else the first entry allowed.
    std::optional<DownloadEntry> PickDownLoad(
        const std::function<bool(const DownloadEntry&)>& allowed);
    // Which entries may be fetched now: all inside "downloadwindow" (or
    // without one); outside it, those due to play within the next hour.
    std::function<bool(const DownloadEntry&)> DownloadsAllowedNow();
    void RemoveDownLoad(const std::string& url);
    // A location whose body passed its cap (or found no room) is not queued
    // again for kRefusedDownloadSeconds.
    void RefuseDownload(const std::string& url);
    static constexpr int64_t kRefusedDownloadSeconds = 3600;
    void DownloadStep();
    // Blocks the download worker while the queue is empty, until an entry
    // comes or stopped() holds after WakeDownLoadWaiter.
    void WaitForDownLoad(const std::function<bool()>& stopped);
    void WakeDownLoadWaiter();
    // Cache file of a media URL; isLocal for an absolute local path, which is
    // its own file. Empty when the URL names no safe file in the media folder.
    std::string LocalPathForUrl(const std::string& url, bool& isLocal) const {
        return m_cache.PathForUrl(url, isLocal);
    }
    // Queues the item unless it is local (and local counts) or already cached
    // (IsCachedFile with fileSize).
    void RequestDownloadIfMissing(const std::string& url, const std::string& name, bool priority,
                                  bool skipLocal = true, uint64_t fileSize = 0);
    size_t QueueLength() const;
    std::vector<DownloadEntry> QueueSnapshot() const;
    // The URL being fetched now (as queued); empty between downloads.
    std::string DownloadingUrl() const { return m_downloading.Get(); }
    // URLs of every item of the installed plan and ad plan: the cleaner keeps their files.
    void GetAllPlayListMusicUrl(std::vector<std::string>& out);

    // --- schedule objects ----------------------------------------------------
    // Tests replace the plan objects that init and status consult.
    void SetPlanObjects(IPlanObject* plan, IPlanObject* adPlan);
    CPlan& Plan() { return m_plan; }
    CAdPlan& AdPlan() { return m_adPlan; }
    CPush& Push() { return m_push; }
    CSongSheet& SongSheet() { return m_songSheet; }
    // An announcement file (name, absolute path) becomes the only pushed
    // item, so the player takes it next. Any thread.
    void PlayAnnouncementFile(const std::string& name, const std::string& fullPath);
    // What the schedule objects reach the hub through.
    IScheduleHost& ScheduleHost() { return m_scheduleHost; }

    // --- identity and service values ------------------------------------------
    // The cache limit in MB: seeded from the settings, changed by the service.
    int SaveMusicSizeMb() const { return m_saveMusicSizeMb.load(); }
    // Milliseconds of the service's clock as the last init reply gave it; 0 before.
    int64_t ServiceTimeMs() const { return m_serviceTimeMs.load(); }
    std::string Logo() const { return m_logo.Get(); }
    std::string CompanyName() const { return m_companyName.Get(); }
    std::string GroupName() const { return m_groupName.Get(); }
    // The group the terminal joined, as the partition dialog names it.
    void SetGroupName(const std::string& name) { m_groupName.Set(name); }
    LatestVersion GetLatestVersion() const { return m_latestVersion.Get(); }
    // The status call's last outcome, for the offline mark: when the service
    // last answered (ms since 1970, 0: not this run) and whether the latest
    // call reached it.
    int64_t LastContactMs() const { return m_lastContactMs.load(); }
    bool ServiceReached() const { return m_serviceReached.load(); }

    // --- screen and volume -------------------------------------------------------
    // The display chosen in "selscreen.ini" (125: none), read at start.
    int SelectedScreen() const { return m_selectedScreen.load(); }
    void SetSelectedScreen(int screen) { m_selectedScreen = screen; }
    // The music's volume 0..100 as the player last set it.
    int Volume() const { return m_volume.load(); }
    void SetVolume(int volume) { m_volume = volume; }

    // --- requests to the heartbeat ---------------------------------------------
    // The next heartbeat round sends the status, whatever its interval.
    void RequestStatus() { m_statusRequested = true; }
    bool TakeStatusRequest() { return m_statusRequested.exchange(false); }
    // After enrolment: the next heartbeat round fetches both plans. Taken
    // before the fetch, so a request made during one gets a fetch of its own.
    void RequestPlanRefresh() { m_planRefreshRequested = true; }
    bool TakePlanRefresh() { return m_planRefreshRequested.exchange(false); }

    // --- download counters -------------------------------------------------------
    // Downloads started this run; the run restarts past its limit.
    int DownloadAttempts() const { return m_downloadAttempts.load(); }
    // The queue's length when the download worker last looked at it.
    int QueueSizeAtLastPick() const { return m_queueSizeAtLastPick.load(); }
    // Entries the download window held back, as last logged.
    int DownloadsHeld() const { return m_windowHeld.load(); }

    // --- what may play -------------------------------------------------------------
    // Changes whenever something new may play (a plan installed, a pushed
    // item, a finished download): the player's wait after failures ends on it.
    uint64_t NewMediaCount() const { return m_newMedia.load(); }
    void NoteNewMedia() { ++m_newMedia; }
    // A downloaded file that the engine could not play is deleted, once per
    // run, so that the next pick fetches it again; other paths (the shop's
    // own files) are never touched.
    void DiscardUnplayable(const std::string& path) { m_cache.DiscardUnplayable(path); }
    // Called on the download worker with each file a download leaves
    // complete (the player measures its loudness at once); empty: none.
    void SetDownloadFinished(std::function<void(const std::string& path)> hook) {
        m_downloadFinished.Set(std::move(hook));
    }

    // --- the item playing ---------------------------------------------------------
    // Published by the player (through its host) and the download progress; read
    // by the status report and the panels.
    PlayingSongRecord PlayingSong() const { return m_playingSong.Get(); }
    void PublishPlayingSong(const std::function<void(PlayingSongRecord&)>& change) {
        m_playingSong.Update(change);
    }

  private:
    std::string FilePath(const char* name) const { return m_env.appDir + name; }
    // Register and login: post, judge, take the terminal record.
    bool EnrolRequest(const char* op, const std::string& path, const std::string& body,
                      const std::string& shopName, std::string& message);
    // Values that start from the settings and have other writers later.
    void SeedFromSettings(const TerminalSettings& settings);
    // Caller holds m_configMutex, so records are published in document order.
    void PublishSettingsLocked();

    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    HubEnvironment m_env;
    std::atomic<IMessageTarget*> m_target;
    NullMessageTarget m_nullTarget;

    Guarded<TerminalStatus> m_status;
    Guarded<SavedState> m_saved;
    std::mutex m_saveFileMutex;  // one writer of "SaveData.ini" at a time
    Guarded<ServerAddresses> m_servers;
    Guarded<std::string> m_softVersion;
    MediaCache m_cache;
    Guarded<std::string> m_audioDevice;

    mutable std::mutex m_configMutex;  // the document and its file
    Json::Value m_config;
    Guarded<std::shared_ptr<const TerminalSettings>> m_settings{
        std::make_shared<const TerminalSettings>()};

    std::vector<std::string> mediaExtensions;
    std::vector<std::string> pictureExtensions;

    void RunCommand(const std::string& command);
    void RunPopup(const std::string& text);
    void ResetPlan(IPlanObject& plan);

    // Remote commands that act at most once per run.
    enum class OnceCommand : unsigned { Upgrade, Storage, Plan, AdPlan, Popup };
    // True the first time per run for each kind.
    bool TakeOnce(OnceCommand kind);

    std::atomic<int> m_saveMusicSizeMb{3072};
    std::atomic<int64_t> m_serviceTimeMs{0};
    Guarded<std::string> m_logo, m_companyName, m_groupName;
    Guarded<LatestVersion> m_latestVersion;
    Guarded<PlayingSongRecord> m_playingSong;
    std::atomic<int> m_selectedScreen{125};
    std::atomic<int> m_volume{100};
    std::atomic<int64_t> m_lastContactMs{0};
    std::atomic<bool> m_serviceReached{true};  // no mark before the first call
    std::atomic<bool> m_statusRequested{false};
    std::atomic<bool> m_planRefreshRequested{false};
    std::atomic<unsigned> m_onceTaken{0};  // one bit per OnceCommand

    std::atomic<IRemoteActions*> m_remote{nullptr};
    int m_statusTextCalls = 0;  // heartbeat thread only
    float m_lastDiskFree = 0.0F;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queued;  // an entry came, or a stop
    std::deque<DownloadEntry> m_queue;
    std::unordered_set<std::string> m_queuedUrls;  // of m_queue: a large plan queues in linear time
    std::map<std::string, int64_t> m_refusedUntil;  // under m_queueMutex: url, seconds since 1970
    std::atomic<int> m_downloadAttempts{0};
    std::atomic<uint64_t> m_newMedia{0};
    Guarded<std::set<std::string>> m_discarded;
    Guarded<std::string> m_downloading;
    Guarded<std::function<void(const std::string& path)>> m_downloadFinished;
    std::atomic<int> m_queueSizeAtLastPick{0};
    std::atomic<int> m_windowHeld{0};            // entries the window held back, as last logged
    std::atomic<uint64_t> m_queueGeneration{0};  // changes with every entry added or removed
    // Download worker only: what a closed window held, for as long as it holds.
    // Weak pointers: a new plan or settings record never reuses an old
    // one's identity while it is remembered here.
    struct IdleKey {
        uint64_t queueGeneration = 0;
        std::weak_ptr<const void> plan;
        std::weak_ptr<const void> settings;
        int64_t minute = -1;
        bool Same(const IdleKey& o) const;
    };
    std::optional<IdleKey> m_idleKey;
    std::shared_ptr<const PlanUrlSets> m_dueUrls;
    std::weak_ptr<const void> m_dueUrlsModel;
    int64_t m_dueUrlsMinute = -1;

    HubScheduleHost m_scheduleHost{*this};
    PlayReports m_reports;
    UpdateWait m_pendingUpdate;
    CPlan m_plan;
    CAdPlan m_adPlan;
    std::atomic<IPlanObject*> m_planObject{&m_plan};
    std::atomic<IPlanObject*> m_adPlanObject{&m_adPlan};
    CPush m_push;
    CSongSheet m_songSheet;
};

}  // namespace kova
