/*
 * Test doubles for the player controller's interfaces. FakeSources hands out items from one deque
 * per source and logs each ask. FakeEngine records opens, prepares, stops, seeks and volumes
 * behind one mutex, and numbers each successful open. FakeView, FakePictures and FakeBrowser keep
 * what they were last told, or a list of it. FakeAdSync reports state the test sets. Tests fill
 * public fields before driving the controller and read records afterwards; FakeEngine's getters
 * copy its vectors out under the lock.
 */
#pragma once
// Fakes of the player controller's surroundings: sources that hand out
// queued items, an engine that records, a panel that records, an ad-sync link
// whose state the test sets. The engine and link are safe to use from the
// fade workers.
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "terminal/playback/PlayerInterfaces.h"

namespace kova::test {

class FakeSources final : public IPlaySources {
  public:
    // One queue per source. Each ask pops the front, and an empty queue gives a default-built
    // CurrentItem.
    std::deque<CurrentItem> songSheet, ads, pushed, plan;
    // What the next ad and plan answers ask besides their item.
    bool adDuckSoon = false;
    bool planStop = false;
    std::optional<int> planVolume;
    std::vector<std::string> asked;  // "sheet", "ad", "push", "plan" per call
    // The context of every AdItem call, in call order, so a test can check what the controller
    // passed.
    std::vector<SourceContext> adContexts;
    // Backs PlanSongsFinished. It starts at 0 and only CountPlanSongFinished raises it.
    int64_t finished = 0;
    // RequestCut stores the last kind and item here. CutPending stays true while the kind is not
    // None, and nothing in this class sets it back.
    CutKind cutKind = CutKind::None;
    int64_t cutId = 0;
    std::vector<int64_t> queuedAsPushed;
    // When false, QueuePlanItemAsPushed answers false and records nothing.
    bool planHasItem = true;
    std::string adModel;

    CurrentItem SongSheetItem(const SourceContext& /*ctx*/) override {
        asked.emplace_back("sheet");
        return Pop(songSheet);
    }
    CurrentItem AdItem(const SourceContext& ctx, bool& duckSoon) override {
        asked.emplace_back("ad");
        adContexts.push_back(ctx);
        // std::exchange hands over the flag and clears it, so one duck-soon request reaches a
        // single ad answer only.
        duckSoon = std::exchange(adDuckSoon, false);
        return Pop(ads);
    }
    CurrentItem PushedItem(const SourceContext& /*ctx*/) override {
        asked.emplace_back("push");
        return Pop(pushed);
    }
    // Like the real plan, offers an item only once the current one has ended.
    CurrentItem PlanItem(const SourceContext& ctx, PlanAsks& asks) override {
        asked.emplace_back("plan");
        // The stop and volume asks are one-shot: the next PlanItem call takes them and resets
        // them, whether or not it returns an item.
        asks.stop = std::exchange(planStop, false);
        asks.volume = std::exchange(planVolume, std::nullopt);
        return ctx.playState == PlayState::Ended ? Pop(plan) : CurrentItem{};
    }
    // Items reported as played: source and id.
    std::vector<std::pair<ItemSource, int64_t>> played;
    void ItemPlayed(ItemSource source, int64_t itemId, int64_t /*now*/) override {
        played.emplace_back(source, itemId);
    }
    int64_t PlanSongsFinished() const override { return finished; }
    void CountPlanSongFinished() override { ++finished; }
    bool CutPending() const override { return cutKind != CutKind::None; }
    void RequestCut(CutKind kind, int64_t itemId) override {
        cutKind = kind;
        cutId = itemId;
    }
    bool QueuePlanItemAsPushed(int64_t itemId) override {
        if (!planHasItem) {
            return false;
        }
        queuedAsPushed.push_back(itemId);
        return true;
    }
    std::string AdPlayModel() const override { return adModel; }
    AdOutlook AdAtEnd(const SourceContext& ctx) const override {
        // AdAtEnd is const, which is why endContexts is mutable: it still records each context it
        // is asked with.
        endContexts.push_back(ctx);
        return outlook;
    }
    AdOutlook outlook;  // Unknown unless a test says
    mutable std::vector<SourceContext> endContexts;

  private:
    // Takes the deque by reference so the item leaves the test's queue. An empty queue yields a
    // default-built item instead of failing.
    static CurrentItem Pop(std::deque<CurrentItem>& q) {
        if (q.empty()) {
            return {};
        }
        CurrentItem p = q.front();
        q.pop_front();
        return p;
    }
};

// Builds a file item whose title is its path. Unlike Remote, it leaves isLocation and
// durationSeconds at their defaults.
inline CurrentItem Local(const std::string& path, int64_t id = 1) {
    CurrentItem p;
    p.pathOrLocation = path;
    p.title = path;
    p.itemId = id;
    return p;
}

// Marks the item as a location. For example, Remote("u", 5) gives id 5 and duration 0, because
// seconds defaults to 0.
inline CurrentItem Remote(const std::string& location, int64_t id = 1, int64_t seconds = 0) {
    CurrentItem p;
    p.isLocation = true;
    p.pathOrLocation = location;
    p.title = location;
    p.itemId = id;
    p.durationSeconds = seconds;
    return p;
}

class FakeEngine final : public IPlayerEngine {
  public:
    // Every open is logged. It counts as a prepared start only when it names the path the last
    // successful Prepare kept, and any open then drops that path, so reopening the same path does
    // not count twice. On success the item number grows by one (the first open gives 1) and time
    // resets to 0. On failure the current item becomes 0 and lastItem keeps its value.
    bool Open(const std::string& /*audioDevice*/, const std::string& path) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        opened.push_back(path);
        if (!prepared.empty() && prepared == path) {
            ++preparedStarts;
        }
        prepared.clear();
        if (!openOk) {
            item = 0;
            return false;
        }
        item = ++lastItem;
        time = 0;
        return true;
    }
    bool Prepare(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        prepareCalls.push_back(path);
        // A failed prepare clears the kept path, so the next Open cannot count as a prepared
        // start.
        prepared = prepareOk ? path : std::string();
        return prepareOk;
    }
    void Stop() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++stops;
        item = 0;
    }
    // Compares with the number the latest successful Open gave. After another Open, the older
    // number no longer matches and no stop is counted.
    bool StopIfCurrent(uint64_t which) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (which != item) {
            return false;
        }
        ++stops;
        item = 0;
        return true;
    }
    // Pause, Resume and the device list are counted on atomics, not under the mutex.
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    int64_t GetTime() const override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return time;
    }
    int64_t GetLength() const override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return length;
    }
    // Only records the seek. GetTime keeps returning what SetPosition or Open last set.
    void SetTime(int64_t ms) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        setTimes.push_back(ms);
    }
    void SetVolume(int volume) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        volumes.push_back(volume);
    }
    uint64_t CurrentItem() const override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return item;
    }
    bool VideoMode() const override { return video; }
    ItemEnd EndOfItem() const override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return end;
    }
    // Test hook: sets what EndOfItem reports for every later call.
    void SetEnd(const ItemEnd& e) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        end = e;
    }
    void ListAudioDevices() override { ++deviceLists; }
    // Stored in an atomic without the lock.
    void KeepPositionDetail(int64_t ms) override { positionDetail = ms; }
    void Foresee(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        foreseen.push_back(path);
    }
    std::vector<std::string> Foreseen() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return foreseen;
    }

    // Test hook for what GetTime and GetLength report. A later successful Open resets the time to
    // 0 but keeps the length.
    void SetPosition(int64_t t, int64_t len) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        time = t;
        length = len;
    }
    std::vector<std::string> Opened() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return opened;
    }
    std::vector<int64_t> SetTimes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return setTimes;
    }
    std::vector<int> Volumes() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return volumes;
    }
    // Clears only the seek and volume records. Opens, prepares, foreseen paths and the stop count
    // remain.
    void ClearRecords() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        setTimes.clear();
        volumes.clear();
    }
    int Stops() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return stops;
    }
    std::vector<std::string> PrepareCalls() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return prepareCalls;
    }
    // Opens that started the file prepared for them.
    int PreparedStarts() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return preparedStarts;
    }

    // Open, Prepare and VideoMode read these plain flags without taking m_mutex.
    bool openOk = true;
    bool prepareOk = true;
    bool video = false;
    std::atomic<int> pauses{0}, resumes{0}, deviceLists{0};
    // Holds -1 until KeepPositionDetail is first called.
    std::atomic<int64_t> positionDetail{-1};

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> opened;
    std::vector<std::string> prepareCalls;
    std::vector<std::string> foreseen;
    std::string prepared;
    int preparedStarts = 0;
    std::vector<int64_t> setTimes;
    std::vector<int> volumes;
    int64_t time = 0;
    int64_t length = 0;
    ItemEnd end;  // how every item ends: played to its end unless a test says
    // Number of the open item, or 0 after a stop or a failed open. lastItem counts successful
    // opens.
    uint64_t item = 0;
    uint64_t lastItem = 0;
    int stops = 0;
};

// Keeps the last value each show or set call gave. The exceptions are HideVideoWindow, which is
// counted, and MarkPlaying, which is listed in call order.
class FakeView final : public IPlayPanelView {
  public:
    void ShowTitle(const std::string& t) override { title = t; }
    void ShowTime(const std::string& t) override { time = t; }
    void ShowProgress(int p) override { progress = p; }
    void ShowVolume(int v) override { volume = v; }
    void EnableProgress(bool e) override { progressEnabled = e; }
    void ShowVolumeControls(bool s) override { volumeShown = s; }
    void ShowPlayPause(bool s) override { playPauseShown = s; }
    void ShowPreviousNext(bool s) override { prevNextShown = s; }
    void ShowPlayModeButton(bool s) override { playModeShown = s; }
    void SetPlayPauseImage(int s) override { playPauseImage = s; }
    void SetPlayModeImage(int s) override { playModeImage = s; }
    void HideVideoWindow() override { ++videoHidden; }
    void MarkPlaying(ItemSource source, int64_t id) override { marked.emplace_back(source, id); }

    std::string title, time;
    // Each -1 stays until its matching call is made.
    int progress = -1, volume = -1, playPauseImage = -1, playModeImage = -1, videoHidden = 0;
    bool progressEnabled = false, volumeShown = false, playPauseShown = false,
         prevNextShown = false, playModeShown = false;
    std::vector<std::pair<ItemSource, int64_t>> marked;
};

// Lists each picture shown, with its seconds, and counts hides.
class FakePictures final : public IPictureWindow {
  public:
    void ShowPicture(const std::string& path, int64_t seconds) override {
        shown.emplace_back(path, seconds);
    }
    void Hide() override { ++hidden; }
    std::vector<std::pair<std::string, int64_t>> shown;
    int hidden = 0;
};

class FakeBrowser final : public IWebBrowser {
  public:
    // Records every location and answers with starts, so a test can make the kiosk fail to start.
    bool OpenKiosk(const std::string& location) override {
        opened.push_back(location);
        return starts;
    }
    std::vector<std::string> opened;
    bool starts = true;
};

class FakeAdSync final : public IAdSyncLink {
  public:
    bool Connected() const override { return connected; }
    // The ratio is fixed at 0.5. Only the connection and duck mode are test-set.
    double DuckRatio() const override { return 0.5; }
    DuckMode GetDuckMode() const override { return duckMode; }
    void SendAd(const std::string& path) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ads.push_back(path);
    }
    // Keeps only the last volume; it is -1 until SendVolume is called.
    void SendVolume(int v) override { lastVolume = v; }
    void NotifyPlayState(bool playing) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        states.push_back(playing);
    }
    void Start() override { ++starts; }
    void StopAd() override { ++adsStopped; }

    // The flags and counters are atomics, while ads and states are appended under m_mutex. Those
    // two lists have no locking getter, so tests read the fields directly.
    std::atomic<bool> connected{false};
    std::atomic<DuckMode> duckMode{DuckMode::AdEnded};
    std::atomic<int> lastVolume{-1};
    std::atomic<int> starts{0};
    std::atomic<int> adsStopped{0};
    std::vector<std::string> ads;
    std::vector<bool> states;

  private:
    std::mutex m_mutex;
};

}  // namespace kova::test
