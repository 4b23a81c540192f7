/*
 * Tests for announcing order numbers: the sentence and cache file names built from a call, the
 * call settings file, record file names, and the speech path end to end. `SpeechTest` fixtures run
 * a hub against a TLS speech simulator with a fake clock and a fake local voice. `CallWorker` and
 * `RecordWorker` are driven through them, and each test checks three things afterwards: the
 * simulator's logged requests, the files left in the program folder, and the hub's push list.
 * `LogText` captures log output so a test can check that the speech token never appears in it.
 */
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>

#include "CloudSimHarness.h"
#include "SimHub.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "platform/Files.h"
#include "terminal/core/Announcements.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/LocalVoice.h"
#include "terminal/core/SpeechClient.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Builds a call from the default settings. Repetitions is the stored play count plus one, so the
// default count of 2 gives 3, which is why the default sentence repeats three times and the cache
// names carry `_3_`.
CallRequest Call(const std::string& number) {
    const CallSettings d = DefaultCallSettings();
    CallRequest c;
    c.number = number;
    c.front = d.front;
    c.behind = d.behind;
    c.repetitions = d.playCount + 1;
    c.voiceIndex = d.voice;
    c.speed = d.speed;
    c.pit = d.pit;
    c.volume = d.volume;
    return c;
}

// A local voice that writes a marker file, or fails; it counts its calls.
class FakeVoice final : public ILocalVoice {
  public:
    // Counts and records the arguments even when it fails, so tests can check how often the
    // fallback was tried and what it was asked to say.
    bool Speak(const std::string& text, VoiceLanguage language, const fs::path& wav) override {
        ++calls;
        lastText = text;
        lastLanguage = language;
        return works && WriteFileAtomic(wav, "RIFF local");
    }
    bool works = true;
    int calls = 0;
    std::string lastText;
    VoiceLanguage lastLanguage = VoiceLanguage::English;
};

// Every message logged while it lives, joined.
class LogText final : public google::LogSink {
  public:
    // Registers itself by address with glog. That is why copying is deleted below: a copy would be
    // removed from the sink list while the original stays registered.
    LogText() { google::AddLogSink(this); }
    ~LogText() override { google::RemoveLogSink(this); }
    LogText(const LogText&) = delete;
    LogText& operator=(const LogText&) = delete;
    // glog may deliver messages from any logging thread, so appending is done under the mutex that
    // `Text` also takes.
    void send(google::LogSeverity /*severity*/, const char* /*full*/, const char* /*base*/,
              int /*line*/, const google::LogMessageTime& /*time*/, const char* message,
              size_t length) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_text.append(message, length).append("\n");
    }
    std::string Text() const {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

  private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// The cache name is `front_number_behind`, then repetitions, the sent voice number, and the speed,
// pit and volume values (5, 5, 15 by default). Digits in the server sentence are spoken one by
// one.
TEST(AnnouncementNames, SentenceAndCacheNameFollowTheCall) {
    const CallRequest defaults = Call("12A");
    EXPECT_EQ(AnnouncementSentence(defaults), "请一二A号取餐了请一二A号取餐了请一二A号取餐了");
    EXPECT_EQ(AnnouncementFileName(defaults), "请_12A_号取餐了_3_0_5_5_15.mp3");
    EXPECT_EQ(SpokenNumber("0123456789XZ"), "零一二三四五六七八九XZ");

    struct Case {
        int voiceIndex;
        int sent;
    };
    // The voice index is mapped before it reaches the name: 2 goes out as 4, while 0, 1, 3 and 5
    // pass unchanged. The file name always uses the mapped number.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 4}, Case{3, 3}, Case{5, 5}}) {
        CallRequest call = defaults;
        call.voiceIndex = c.voiceIndex;
        EXPECT_EQ(SpeechVoiceNumber(c.voiceIndex), c.sent);
        EXPECT_EQ(AnnouncementFileName(call),
                  "请_12A_号取餐了_3_" + std::to_string(c.sent) + "_5_5_15.mp3");
    }
}

TEST(AnnouncementNames, TheLocalVoiceSaysNumbersAsNumbers) {
    struct Case {
        const char* front;
        const char* number;
        const char* behind;
        int repetitions;
        const char* sentence;
        VoiceLanguage language;
    };
    // Numbers of up to four digits are read as values (105, 1005, 2000). A leading zero or six
    // digits are read digit by digit. A letter splits the number into parts, as in 12A3.
    // Repetitions are joined with `。` in Chinese and with ". " in English, and the language is
    // judged from the finished sentence.
    const Case cases[] = {
        {"请", "12A", "号取餐了", 1, "请 十二 A 号取餐了", VoiceLanguage::Mandarin},
        {"请", "7", "号", 2, "请 七 号。请 七 号", VoiceLanguage::Mandarin},
        {"请", "105", "号", 1, "请 一百零五 号", VoiceLanguage::Mandarin},
        {"请", "110", "号", 1, "请 一百一十 号", VoiceLanguage::Mandarin},
        {"请", "2000", "号", 1, "请 两千 号", VoiceLanguage::Mandarin},
        {"请", "1005", "号", 1, "请 一千零五 号", VoiceLanguage::Mandarin},
        {"请", "10", "号", 1, "请 十 号", VoiceLanguage::Mandarin},
        {"请", "007", "号", 1, "请 零零七 号", VoiceLanguage::Mandarin},
        {"请", "123456", "号", 1, "请 一二三四五六 号", VoiceLanguage::Mandarin},
        {"", "12A3", "号", 1, " 十二 A 三 号", VoiceLanguage::Mandarin},
        {"Number", "12A", "please", 1, "Number 12 A please", VoiceLanguage::English},
        {"Number", "007", "please", 2, "Number 0 0 7 please. Number 0 0 7 please",
         VoiceLanguage::English},
        {"Number", "AB", "", 1, "Number A B ", VoiceLanguage::English},
    };
    for (const Case& c : cases) {
        CallRequest call = Call(c.number);
        call.front = c.front;
        call.behind = c.behind;
        call.repetitions = c.repetitions;
        EXPECT_EQ(LocalSentence(call), c.sentence) << c.number;
        EXPECT_EQ(LanguageOf(LocalSentence(call)), c.language) << c.number;
    }
    // The server still gets the sentence as it always did.
    EXPECT_EQ(AnnouncementSentence(Call("12A")), "请一二A号取餐了请一二A号取餐了请一二A号取餐了");
}

// The local file ends in `.wav` and differs from the server's `.mp3` name, so the two caches never
// overwrite each other. This holds even when a 300-character front text forces shortening to 200
// characters.
TEST(AnnouncementNames, TheLocalFileNeverTakesTheServersName) {
    const CallRequest call = Call("12A");
    EXPECT_EQ(LocalAnnouncementFileName(call), "请_12A_号取餐了_3_0_5_5_15.local.wav");
    CallRequest longCall = Call("1");
    longCall.front = std::string(300, 'x');
    for (const CallRequest& c : {call, longCall}) {
        EXPECT_NE(LocalAnnouncementFileName(c), AnnouncementFileName(c));
        EXPECT_LE(LocalAnnouncementFileName(c).size(), 200U);
        EXPECT_TRUE(AnnouncementFileName(c).ends_with(".mp3"));
    }
}

// Names must be a single path component: no slash, backslash or newline, so `..` climbing cannot
// leave the folder.
TEST(AnnouncementNames, TypedTextsStayInsideTheFolderAndDistinct) {
    CallRequest climbing = Call("1");
    climbing.front = "../../etc/";
    climbing.behind = "a\\b\n";
    const std::string name = AnnouncementFileName(climbing);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    EXPECT_EQ(fs::path(name).filename().string(), name);

    // Texts that would join to the same name without mapping.
    const std::vector<std::pair<std::string, std::string>> frontAndNumber = {
        {"a_b", "1"}, {"a", "b_1"}, {"a%5Fb", "1"}, {"a/b", "1"}, {"a%2Fb", "1"}};
    // Five front/number pairs that could collide after naive joining or escaping must give five
    // distinct names. The set size proves no two coincided.
    std::set<std::string> names;
    for (const auto& [front, number] : frontAndNumber) {
        CallRequest c = Call(number);
        c.front = front;
        names.insert(AnnouncementFileName(c));
    }
    EXPECT_EQ(names.size(), frontAndNumber.size());

    // Over-long texts give short names that still differ.
    CallRequest longA = Call("1");
    // The two fronts are 301 characters long and differ only in the last one. The shortened names
    // must keep that difference.
    longA.front = std::string(300, 'x') + "A";
    CallRequest longB = longA;
    longB.front.back() = 'B';
    EXPECT_LE(AnnouncementFileName(longA).size(), 200U);
    EXPECT_NE(AnnouncementFileName(longA), AnnouncementFileName(longB));
}

// A missing settings file is created with the defaults. It holds exactly seven keys, written in
// styled JSON with three-space indentation.
TEST(CallSettingsFile, MissingFileIsWrittenWithTheDefaults) {
    test::TempDir dir;
    EXPECT_EQ(LoadCallSettings(dir.str()), DefaultCallSettings());
    Json::Value doc;
    ASSERT_TRUE(ReadJsonFile(dir.path() / "CallStation.ini", doc));
    EXPECT_EQ(doc["front"].asString(), "请");
    EXPECT_EQ(doc["behind"].asString(), "号取餐了");
    EXPECT_EQ(doc["PlayCount"].asInt(), 2);
    EXPECT_EQ(doc["Voice"].asInt(), 0);
    EXPECT_EQ(doc["Speed"].asInt(), 5);
    EXPECT_EQ(doc["Volume"].asInt(), 15);
    EXPECT_EQ(doc["Pit"].asInt(), 5);
    EXPECT_EQ(doc.size(), 7U);
    EXPECT_NE(dir.Read("CallStation.ini").find("\n   \"Pit\" : 5"), std::string::npos)
        << "styled, three spaces";
}

TEST(CallSettingsFile, ExistingFileIsReadAsItIs) {
    struct Case {
        const char* text;
        CallSettings expected;
    };
    // `partial` starts from a default-constructed `CallSettings`, not from `DefaultCallSettings`.
    // Keys absent from the file therefore keep the struct's own member values.
    CallSettings partial;
    partial.front = "Nr.";
    partial.speed = 7;
    const CallSettings empty;
    // A field of the wrong type (front as a number, Speed as a string) discards the whole file,
    // not just that field, and so do unparsable and empty text. In every case the file is left
    // byte for byte as it was.
    for (const Case& c :
         {Case{R"({"front":"Nr.","Speed":7})", partial}, Case{R"({"front":3,"Speed":"7"})", empty},
          Case{"not json", empty}, Case{"", empty}}) {
        test::TempDir dir;
        dir.Write("CallStation.ini", c.text);
        EXPECT_EQ(LoadCallSettings(dir.str()), c.expected) << c.text;
        EXPECT_EQ(dir.Read("CallStation.ini"), c.text) << "not rewritten";
    }
    test::TempDir dir;
    CallSettings saved = DefaultCallSettings();
    saved.front = "Order ";
    saved.pit = 9;
    // Saving and then loading must round-trip every changed field.
    ASSERT_TRUE(SaveCallSettings(dir.str(), saved));
    EXPECT_EQ(LoadCallSettings(dir.str()), saved);
}

// `tm_mon` counts from zero, so 4 appears as 05 in the name, and `tm_year` is offset by 1900. A
// `tm_isdst` of -1 lets `mktime` choose daylight saving, so the name is read back in local time.
// Names follow the second, so a one-second step must change the name.
TEST(RecordNames, NamedFromTheLocalTime) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 6;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    const auto seconds = static_cast<int64_t>(std::mktime(&t));
    EXPECT_EQ(RecordFileName(seconds), "20240506070809.mp3");
    EXPECT_NE(RecordFileName(seconds), RecordFileName(seconds + 1));
}

// A hub whose speech server is the simulator over TLS, with made speech files.
class SpeechTest : public ::testing::Test {
  protected:
    static test::CloudSimOptions Tls() {
        test::CloudSimOptions o;
        o.tls = true;
        return o;
    }
    // The fake clock is fixed so that record names computed from `clock.NowSeconds()` match what
    // the worker writes.
    void SetUp() override {
        ASSERT_TRUE(sim.running());
        ASSERT_TRUE(sim.Remove("tts"));  // a file made per request
        clock.SetSeconds(1714972089);
    }
    // `Server.ini` is written before the hub is constructed so that the new hub finds the
    // simulator's address, port and, if given, the token.
    void MakeHub(const std::string& token = "") {
        Json::Value server;
        server["transformip"] = "127.0.0.1";
        server["transformport"] = sim.port();
        if (!token.empty()) {
            server["transformtoken"] = token;
        }
        WriteJsonFile(dir.path() / "Server.ini", server);
        HubEnvironment env;
        env.appDir = dir.str();
        env.http = test::FastHttp();
        env.http.extraCaFile = sim.caFile();
        env.clock = &clock;
        hub = std::make_unique<CKOVAData>(env);
    }
    std::vector<test::LoggedRequest> SpeechRequests() const {
        return sim.Requests("/api/song/texttospeech");
    }
    // Files of a folder below the program folder.
    std::vector<std::string> FilesIn(const std::string& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir.path() / folder, ec)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    // Members are destroyed in reverse order, so `hub` goes before the clock and folder whose
    // address and path it was given.
    test::CloudSim sim{Tls()};
    test::TempDir dir;
    test::FakeClock clock;
    std::unique_ptr<CKOVAData> hub;
    FakeVoice voice;
};

// A song is queued first so the test can show that the announcement replaces the list rather than
// joining it.
TEST_F(SpeechTest, CallIsSynthesisedOnceCachedAndPushedAlone) {
    MakeHub();
    STVodInfo waiting;
    waiting.playurl = sim.MediaUrl("song1.mp3");
    hub->Push().AddVodInfo(waiting, false);
    LogText log;

    ASSERT_EQ(CallWorker(*hub, Call("12A"), voice), CallResult::ServerVoice);
    const auto requests = SpeechRequests();
    ASSERT_EQ(requests.size(), 1U);
    const Json::Value& form = requests[0].form;
    EXPECT_EQ(form["text"].asString(), "请一二A号取餐了请一二A号取餐了请一二A号取餐了");
    EXPECT_EQ(form["name"].asString(), "callstation");
    EXPECT_EQ(form["token"].asString(), kDefaultSpeechToken);
    // Settings travel as strings: the sent voice number, speed, pit and volume, plus a `preview`
    // flag of 1.
    for (const auto& [key, value] : std::vector<std::pair<const char*, const char*>>{
             {"voice", "0"}, {"speed", "5"}, {"pit", "5"}, {"volume", "15"}, {"preview", "1"}}) {
        EXPECT_EQ(form[key].asString(), value) << key;
    }
    const std::string name = "请_12A_号取餐了_3_0_5_5_15.mp3";
    EXPECT_EQ(FilesIn("CallStationFile"), std::vector<std::string>{name});
    const auto pushed = hub->Push().Waiting();
    ASSERT_EQ(pushed.size(), 1U) << "the list holds the announcement alone";
    EXPECT_EQ(pushed[0].playname, name);
    EXPECT_EQ(pushed[0].playurl, (dir.path() / "CallStationFile" / name).string());
    EXPECT_EQ(pushed[0].type, "1");
    EXPECT_EQ(pushed[0].id, 0U);
    EXPECT_EQ(pushed[0].dataId, 0U);
    // Asking for the next item after the current one ended must give the cached local path, so
    // playback needs no second download.
    const PushPick pick = hub->Push().GetPushPlayItem(1, ItemSource::None, PlayState::Ended);
    EXPECT_EQ(pick.path, pushed[0].playurl) << "played from the cache, not fetched";

    // The identical call finds the cached file, so the request count stays at one and the list
    // still holds a single entry.
    ASSERT_EQ(CallWorker(*hub, Call("12A"), voice), CallResult::ServerVoice);
    EXPECT_EQ(SpeechRequests().size(), 1U) << "the same call plays the cached file";
    EXPECT_EQ(hub->Push().Waiting().size(), 1U);
    EXPECT_EQ(log.Text().find(kDefaultSpeechToken), std::string::npos) << "token in the log";
}

TEST_F(SpeechTest, TokenComesFromServerIni) {
    MakeHub("shop-token-7");
    ASSERT_EQ(CallWorker(*hub, Call("5"), voice), CallResult::ServerVoice);
    ASSERT_EQ(SpeechRequests().size(), 1U);
    EXPECT_EQ(SpeechRequests()[0].form["token"].asString(), "shop-token-7");
}

TEST_F(SpeechTest, FailedCallLeavesNoFileAndNothingToPlay) {
    struct Case {
        const char* what;
        std::string path;
        test::CloudSimFault fault;
    };
    std::vector<Case> cases;
    // Each case fails at a different stage: the speech request itself (status 500, refused
    // connection, malformed JSON), or the later download, which uses the catch-all path.
    cases.push_back({"server error", "/api/song/texttospeech", {}});
    cases.back().fault.status = 500;
    cases.push_back({"dropped", "/api/song/texttospeech", {}});
    cases.back().fault.refuse = true;
    cases.push_back({"not JSON", "/api/song/texttospeech", {}});
    cases.back().fault.malformedJson = true;
    cases.push_back({"download cut", "*", {}});
    cases.back().fault.cutAfter = 100;
    cases.push_back({"download fails", "*", {}});
    cases.back().fault.status = 404;
    MakeHub();
    // With the local voice also failing, every case must end as `Failed`, with no file left behind
    // and nothing queued.
    voice.works = false;  // no local voice either
    for (Case& c : cases) {
        ASSERT_TRUE(sim.SetFault(c.path, c.fault));
        if (c.path == "*") {
            // The speech request's own entry wins: it answers, only the file fails.
            test::CloudSimFault answers;
            answers.delayMs = 1;
            ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", answers));
        }
        EXPECT_EQ(CallWorker(*hub, Call("7"), voice), CallResult::Failed) << c.what;
        EXPECT_TRUE(FilesIn("CallStationFile").empty()) << c.what;
        EXPECT_TRUE(hub->Push().Waiting().empty()) << c.what;
        // Faults are cleared after each case so the next one starts from a working server.
        ASSERT_TRUE(sim.ClearFaults());
    }
    // A reply without an address.
    Json::Value world = sim.World();
    // A `resultcode` of 1 in the reply counts as failure. Removing the override must bring success
    // back without rebuilding the hub.
    world["replies"]["/api/song/texttospeech"]["resultcode"] = "1";
    ASSERT_TRUE(sim.SetWorld(world));
    EXPECT_EQ(CallWorker(*hub, Call("7"), voice), CallResult::Failed);
    world.removeMember("replies");
    ASSERT_TRUE(sim.SetWorld(world));
    ASSERT_EQ(CallWorker(*hub, Call("7"), voice), CallResult::ServerVoice)
        << "works again once the service does";
}

// The speech server's file is fetched up to a cap: a longer one, announced
// or not, leaves neither the file nor its partial behind.
TEST(SpeechDownload, FilesOverTheCapAreRefused) {
    test::TempDir media;
    media.Write("short.mp3", std::string(1000, 's'));
    media.Write("long.mp3", std::string(1001, 'l'));
    test::CloudSimOptions o;
    o.mediaDir = media.str();
    test::CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    test::TempDir dir;
    // The cap is 1000 bytes, so the 1000-byte file is at the limit and is fetched, while the
    // 1001-byte one is refused. This must hold whether or not the length is announced up front.
    const SpeechClient client({}, test::FastHttp(), 1000);
    struct Case {
        const char* file;
        bool announced;  // "Content-Length" sent
        bool fetched;
    } cases[] = {
        {"short.mp3", true, true},
        {"short.mp3", false, true},
        {"long.mp3", true, false},
        {"long.mp3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.announced ? " announced" : " chunked"));
        test::CloudSimFault fault;
        fault.noLength = !c.announced;
        fault.delayMs = 1;
        ASSERT_TRUE(sim.SetFault("*", fault));
        const fs::path target = dir.path() / "speech.mp3";
        fs::remove(target);
        EXPECT_EQ(client.DownloadFile(sim.MediaUrl(c.file), target), c.fetched);
        EXPECT_EQ(fs::exists(target), c.fetched);
        // Counting every regular file in the folder catches a leftover temporary or partial file,
        // not just the target.
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            files += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, c.fetched ? 1U : 0U) << "no partial file left";
    }
    // The shipped cap must be at least 1 MiB (1,048,576 bytes).
    EXPECT_GE(SpeechClient::kMaxFileBytes, int64_t{1} << 20);
}

// Across the steps, the request count rises on every call while the server is down, because the
// server is always asked first. It stays at 4 in the last step because the server's cached file is
// used without asking. The synthesis count stays at 1 because the local file from the first step
// is reused.
TEST_F(SpeechTest, TheServerVoiceComesFirstAndTheLocalVoiceStandsIn) {
    MakeHub();
    const CallRequest call = Call("12A");
    const std::string server = AnnouncementFileName(call);
    const std::string local = LocalAnnouncementFileName(call);
    struct Step {
        const char* what;
        bool serverDown;
        const char* config;
        CallResult result;
        std::string played;              // the pushed item's name, "" for none
        std::vector<std::string> files;  // the announcement folder afterwards
        size_t requests;                 // speech requests so far
        int syntheses;                   // local syntheses so far
    };
    // clang-format off
    const Step steps[] = {
        {"server down: the local voice speaks",
         true, "{}", CallResult::LocalVoice, local, {local}, 1, 1},
        {"server still down: asked again, the local file is reused",
         true, "{}", CallResult::LocalVoice, local, {local}, 2, 1},
        {"local voice switched off: fails as before",
         true, R"({"localspeech":false})", CallResult::Failed, "", {local}, 3, 1},
        {"server back: its file replaces the local one",
         false, "{}", CallResult::ServerVoice, server, {server}, 4, 1},
        {"server down again: its cached file plays",
         true, "{}", CallResult::ServerVoice, server, {server}, 4, 1},
    };
    // clang-format on
    for (const Step& s : steps) {
        test::CloudSimFault down;
        down.refuse = true;
        ASSERT_TRUE(s.serverDown ? sim.SetFault("/api/song/texttospeech", down)
                                 : sim.ClearFaults());
        // Rewriting `Config.ini` and rereading it before each call lets one step switch the local
        // voice off with `localspeech` false. An empty object leaves it on.
        ASSERT_TRUE(WriteFileAtomic(dir.path() / "Config.ini", s.config));
        hub->ReadConfig();
        hub->Push().AddVodInfo(STVodInfo{}, true);  // a blank item: nothing new pushed

        EXPECT_EQ(CallWorker(*hub, call, voice), s.result) << s.what;
        const auto pushed = hub->Push().Waiting();
        EXPECT_EQ(pushed.empty() ? "" : pushed[0].playname, s.played) << s.what;
        EXPECT_EQ(FilesIn("CallStationFile"), s.files) << s.what;
        EXPECT_EQ(SpeechRequests().size(), s.requests) << s.what;
        EXPECT_EQ(voice.calls, s.syntheses) << s.what;
    }
    EXPECT_EQ(voice.lastText, LocalSentence(call));
    EXPECT_EQ(voice.lastLanguage, VoiceLanguage::Mandarin);
}

TEST_F(SpeechTest, AServerThatIsGoneOrNeverAnswersIsNotWaitedFor) {
    MakeHub();
    // Port 1 has no listener, so the request fails at once and the call must fall back to the
    // local voice.
    hub->UpdateServers([](ServerAddresses& s) { s.transform.port = 1; });  // nothing listens
    EXPECT_EQ(CallWorker(*hub, Call("2"), voice), CallResult::LocalVoice);

    // This hub is built without `FastHttp`. With a reply delayed by 8 seconds, the call must still
    // fall back to the local voice, which makes the second local synthesis.
    HubEnvironment env;  // the shipped time-outs: a minute without a byte
    env.appDir = dir.str();
    env.http.extraCaFile = sim.caFile();
    env.clock = &clock;
    hub = std::make_unique<CKOVAData>(env);
    test::CloudSimFault silent;
    silent.delayMs = 8000;  // answers, but far too late to be waited for
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", silent));
    EXPECT_EQ(CallWorker(*hub, Call("3"), voice), CallResult::LocalVoice);
    EXPECT_EQ(voice.calls, 2);
}

TEST_F(SpeechTest, TheLocalVoiceSpeaksARealWaveFile) {
    MakeHub();
    const fs::path wav = dir.path() / "spoken.wav";
    CallRequest call = Call("12A");
    call.repetitions = 1;
    // Uses the real system voice, not the fake, with repetitions set to 1 to keep the sentence
    // short.
    ASSERT_TRUE(SystemVoice().Speak(LocalSentence(call), VoiceLanguage::Mandarin, wav));
    const std::string bytes = dir.Read("spoken.wav");
    ASSERT_GT(bytes.size(), 44U);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    // Over half a second of sound at eSpeak's rate, not silence.
    const auto rate = static_cast<uint32_t>(static_cast<unsigned char>(bytes[24])) |
                      static_cast<uint32_t>(static_cast<unsigned char>(bytes[25])) << 8U;
    EXPECT_GT(bytes.size() - 44, rate);
    EXPECT_NE(bytes.find_first_not_of('\0', 44), std::string::npos);
    ASSERT_TRUE(SystemVoice().Speak("Number 12 A please", VoiceLanguage::English, wav));
}

// The recording text holds `&` and `%`, so the form must be encoded for them to reach the server
// intact.
TEST_F(SpeechTest, RecordingIsSavedUnderTheTimeOfItsAddress) {
    MakeHub();
    RecordRequest r;
    r.text = "Welcome & enjoy 20% off";
    r.voiceIndex = 2;
    r.speed = "5";
    r.pit = "6";
    r.volume = "7";
    const std::string file = RecordWorker(*hub, r);
    const std::string name = RecordFileName(clock.NowSeconds());
    EXPECT_EQ(file, (dir.path() / "RecordFile" / name).string());
    EXPECT_EQ(FilesIn("RecordFile"), std::vector<std::string>{name});
    const auto requests = SpeechRequests();
    ASSERT_EQ(requests.size(), 1U);
    const Json::Value& form = requests[0].form;
    EXPECT_EQ(form["text"].asString(), r.text) << "encoded, so '&' stays in the text";
    EXPECT_EQ(form["name"].asString(), "pcrecord");
    // A voice index of 2 is sent as 4, the same mapping the call names use.
    EXPECT_EQ(form["voice"].asString(), "4");
    EXPECT_EQ(form["speed"].asString(), "5");
    EXPECT_EQ(form["pit"].asString(), "6");
    EXPECT_EQ(form["volume"].asString(), "7");

    test::CloudSimFault fault;
    fault.status = 500;
    ASSERT_TRUE(sim.SetFault("/api/song/texttospeech", fault));
    // The clock moves one second so that a failed attempt would have used a new name. It must
    // return an empty path and leave only the first recording.
    clock.AdvanceMs(1000);
    EXPECT_EQ(RecordWorker(*hub, r), "");
    EXPECT_EQ(FilesIn("RecordFile").size(), 1U);
}

}  // namespace
}  // namespace kova
