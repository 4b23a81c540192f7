// The simulator's routes as the later parts rely on them: reply shapes, world
// changes made by requests and by the control API, the log and the faults.
#include "CloudSim.h"

#include <gtest/gtest.h>

#include <functional>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "comm/HTTPTransact.h"

namespace kova {
namespace {

using test::CloudSim;
using test::CloudSimFault;

HttpSettings Fast() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    s.connectAttempts = 1;
    s.stallTimeout = std::chrono::milliseconds(2000);
    s.maxBytesPerSecond = 0;
    return s;
}

class CloudSimTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(sim.running()); }

    // Posts and parses; a null value when the reply is not JSON.
    Json::Value Post(const std::string& path, const std::string& body, int* status = nullptr) {
        HTTPTransact http(Fast());
        EXPECT_TRUE(http.OpenHttp(sim.host(), sim.port()));
        std::string reply;
        const int s = http.PostHttp(reply, body, path);
        if (status != nullptr) {
            *status = s;
        }
        Json::Value v;
        ParseJson(reply, v);
        return v;
    }

    CloudSim sim;
};

struct RouteCase {
    const char* path;
    const char* body;
    std::function<void(const Json::Value& reply, const std::string& base)> check;
};

TEST_F(CloudSimTest, RoutesAnswerInTheShapesTheTerminalReads) {
    const std::string base = sim.baseUrl();
    const RouteCase cases[] = {
        {"/api/terminal/init", "softVersion=100&hardVersion=1.0.0.0",
         [](const Json::Value& r, const std::string& b) {
             // The distribution request: identity and addresses, no status record.
             EXPECT_EQ(r["data"]["code"].asString(), "100001ABCDEF");
             EXPECT_GT(r["data"]["systemTime"].asInt64(), 0);
             EXPECT_EQ("http://" + r["data"]["serverIp"].asString(), b);
             EXPECT_FALSE(r["data"].isMember("trs"));
         }},
        {"/api/terminal/init", "id=100001&softVersion=100&hardVersion=1.0.0.0",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"]["trs"]["planId"].asInt64(), 1001);
             EXPECT_TRUE(r["data"]["seamlessaudioswitchtime"].isString());
         }},
        {"/api/terminal/statusex", "id=100001",
         [](const Json::Value& r, const std::string&) {
             EXPECT_TRUE(r["data"]["terminalId"].isIntegral());
             EXPECT_TRUE(r["data"]["playModel"].isString());
             EXPECT_TRUE(r["data"]["volume"].isIntegral());
         }},
        {"/api/terminal/planwhole", "planId=1001",
         [](const Json::Value& r, const std::string& b) {
             EXPECT_EQ(r["resultcode"].asString(), "1");
             EXPECT_EQ(r["plan"]["data"]["scheIds"].size(), 2u);
             EXPECT_TRUE(r["plan"]["fileSize"].isString());
             const Json::Value& items = r["scheId=5011"]["data"];
             ASSERT_EQ(items.size(), 2u);
             EXPECT_EQ(r["scheId=5011"]["resultcode"].asString(), "1");
             EXPECT_EQ(items[0]["musicUrl"].asString(), b + "/media/song1.mp3");
         }},
        {"/api/terminal/planwhole", "planId=999",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["resultcode"].asString(), "0");
         }},
        {"api/terminal/adplan", "adplanId=2001",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"]["adinfoIds"][0].asString(), "8001;8002");
         }},
        {"/api/terminal/pushlist", "id=100001",
         [](const Json::Value& r, const std::string&) {
             ASSERT_TRUE(r["data"].isArray());
             EXPECT_EQ(r["data"][0]["type"].asString(), "1");
         }},
        {"/api/songshee/list", "terminalId=100001&type=5&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"][0]["id"].asInt64(), 301);
             EXPECT_TRUE(r["data"][0]["total"].isString());
         }},
        {"/api/songshee/songlist", "id=301&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) { EXPECT_EQ(r["data"].size(), 2u); }},
        {"api/song/texttospeech", "token=t&name=callstation&text=A12",
         [](const Json::Value& r, const std::string& b) {
             EXPECT_EQ(r["data"].asString(), b + "/media/tts.mp3");
         }},
        {"/api/voxlink/channel", "id=100001",
         [](const Json::Value& r, const std::string&) { EXPECT_TRUE(r["data"].isObject()); }},
        {"/api/group/listByTerminalId", "terminalId=100001&pageNo=1&pageSize=10000",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["data"][0]["groupName"].asString(), "Demo Group");
         }},
        {"/api/terminal/lastversion", "softCode=TesvanoVideoPC&id=100001",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["resultcode"].asString(), "0");  // nothing published yet
         }},
        {"/api/terminal/play", "dataId=7001&terminalId=100001&playType=0&dataType=1&playOnline=0",
         [](const Json::Value& r, const std::string&) {
             EXPECT_EQ(r["resultcode"].asString(), "1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        int status = 0;
        const Json::Value reply = Post(c.path, c.body, &status);
        EXPECT_EQ(status, 200);
        ASSERT_TRUE(reply.isObject());
        c.check(reply, base);
    }
}

TEST_F(CloudSimTest, WorldChangesShowInTheNextReplies) {
    ASSERT_TRUE(sim.Set("terminal/planId", 1002));
    ASSERT_TRUE(sim.Set("terminal/playCmd", "3"));
    ASSERT_TRUE(sim.PublishVersion(106, sim.MediaUrl("KOVA_Update.zip")));
    Json::Value status = Post("/api/terminal/statusex", "id=100001");
    EXPECT_EQ(status["data"]["planId"].asInt64(), 1002);
    EXPECT_EQ(status["data"]["playCmd"].asString(), "3");
    EXPECT_EQ(status["data"]["softUpdateFlag"].asString(), "1");
    const Json::Value version = Post("/api/terminal/lastversion", "softCode=TesvanoVideoPC&id=1");
    EXPECT_EQ(version["data"]["versionNum"].asInt(), 106);
    EXPECT_EQ(version["data"]["url"].asString(), sim.MediaUrl("KOVA_Update.zip"));

    // The helper links confirm a play command; the service then clears it.
    Post("/api/terminal/playcmdreset", "id=100001");
    EXPECT_EQ(Post("/api/terminal/statusex", "id=100001")["data"]["playCmd"].asString(), "");

    // A command appended to the shop name goes away when the terminal logs in
    // again with the bare name.
    ASSERT_TRUE(sim.Set("terminal/shopname", "Demo Shop&restart"));
    EXPECT_EQ(Post("/api/terminal/statusex", "id=1")["data"]["shopname"].asString(),
              "Demo Shop&restart");
    const Json::Value login = Post("/api/terminal/login", "id=100001&code=C&shopName=Demo Shop");
    EXPECT_EQ(login["resultcode"].asString(), "1");
    EXPECT_EQ(Post("/api/terminal/statusex", "id=1")["data"]["shopname"].asString(), "Demo Shop");

    ASSERT_TRUE(sim.Set("refusals", [] {
        Json::Value r;
        r["/api/terminal/register"] = "name taken";
        return r;
    }()));
    const Json::Value reg = Post("/api/terminal/register", "code=C&shopName=X");
    EXPECT_EQ(reg["resultcode"].asString(), "0");
    EXPECT_EQ(reg["message"].asString(), "name taken");
}

TEST_F(CloudSimTest, LogRecordsFormFieldsInOrder) {
    ASSERT_TRUE(sim.ClearRequests());
    Post("/api/terminal/register", "code=C1&shopName=Caf%C3%A9%20%26%20Bar&bad=%zz&volume=7");
    Post("/api/terminal/statusex", "id=5");
    const auto all = sim.Requests();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, "/api/terminal/register");
    EXPECT_EQ(all[0].form["shopName"].asString(), "Café & Bar");
    EXPECT_EQ(all[0].form["bad"].asString(), "%zz");  // not decodable: kept
    EXPECT_LE(all[0].timeMs, all[1].timeMs);
    EXPECT_EQ(sim.Requests("/api/terminal/statusex").size(), 1u);
    // Registering stores the name (decoded) and the volume sent.
    const Json::Value status = Post("/api/terminal/statusex", "id=5");
    EXPECT_EQ(status["data"]["shopname"].asString(), "Café & Bar");
    EXPECT_EQ(status["data"]["volume"].asInt(), 7);
}

TEST_F(CloudSimTest, FaultsHitTheirPathAndClear) {
    CloudSimFault wrong;
    wrong.wrongTypes = true;
    wrong.times = 1;
    ASSERT_TRUE(sim.SetFault("/api/terminal/statusex", wrong));
    Json::Value r = Post("/api/terminal/statusex", "id=1");
    EXPECT_TRUE(r["resultcode"].isIntegral());
    EXPECT_TRUE(r["data"]["terminalId"].isString());
    EXPECT_TRUE(r["data"]["shopname"].isIntegral());
    // times = 1: the next reply is right again.
    EXPECT_TRUE(Post("/api/terminal/statusex", "id=1")["resultcode"].isString());

    CloudSimFault malformed;
    malformed.malformedJson = true;
    ASSERT_TRUE(sim.SetFault("*", malformed));
    int status = 0;
    EXPECT_TRUE(Post("/api/terminal/pushlist", "id=1", &status).isNull());
    EXPECT_EQ(status, 200);
    ASSERT_TRUE(sim.ClearFaults());
    EXPECT_TRUE(Post("/api/terminal/pushlist", "id=1").isObject());
}

TEST_F(CloudSimTest, SpeechWithoutAFixedAddressMakesAFilePerRequest) {
    ASSERT_TRUE(sim.Remove("tts"));
    const std::string base = sim.baseUrl();
    std::vector<std::string> paths;
    for (const char* text : {"text=%E8%AF%B7A1", "text=B2"}) {
        const Json::Value r = Post("api/song/texttospeech", std::string("token=t&") + text);
        const std::string url = r["data"].asString();
        ASSERT_EQ(url.rfind(base + "/speech/", 0), 0u) << url;
        paths.push_back(url.substr(base.size()));
    }
    EXPECT_NE(paths[0], paths[1]);
    EXPECT_EQ(sim.Requests("/api/song/texttospeech")[0].form["text"].asString(), "请A1");
    test::TempDir out;
    HTTPTransact http(Fast());
    ASSERT_TRUE(http.OpenHttp(sim.host(), sim.port()));
    const std::string local = (out.path() / "speech.mp3").string();
    ASSERT_EQ(http.DownLoadFileHttp(paths[0], local), 200);
    EXPECT_GT(out.Read("speech.mp3").size(), 100u);

    // The maker failing (no folder for it) answers a refusal.
    cloudsim::Service service(Json::Value(Json::objectValue));
    std::string spoken;
    service.SetSpeechMaker([&spoken](const std::string& text) {
        spoken = text;
        return std::string();
    });
    Json::Value form;
    form["text"] = "C3";
    Json::Value reply;
    ASSERT_TRUE(ParseJson(service.Answer("/api/song/texttospeech", form).body, reply));
    EXPECT_EQ(reply["resultcode"].asString(), "0");
    EXPECT_EQ(spoken, "C3");
}

TEST(CloudSimMedia, RangesAndUnsafeNames) {
    test::TempDir root;
    root.Write("pub/a.bin", "0123456789");
    root.Write("secret.txt", "secret");
    test::CloudSimOptions o;
    o.mediaDir = (root.path() / "pub").string();
    CloudSim sim(o);
    ASSERT_TRUE(sim.running());
    test::TempDir out;
    const std::string local = (out.path() / "a.bin").string();

    HTTPTransact http(Fast());
    ASSERT_TRUE(http.OpenHttp(sim.host(), sim.port()));
    out.Write("a.bin_qx", "0123");
    EXPECT_EQ(http.DownLoadFileHttp_Music("/media/a.bin", local), 200);
    EXPECT_EQ(out.Read("a.bin"), "0123456789");
    auto log = sim.Requests("/media/a.bin");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, 206);

    out.Write("b.bin_qx", "0123456789");
    EXPECT_EQ(http.DownLoadFileHttp_Music("/media/a.bin", (out.path() / "b.bin").string()), 200);
    log = sim.Requests("/media/a.bin");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].status, 416);

    EXPECT_EQ(http.DownLoadFileHttp("/media/..%2Fsecret.txt", (out.path() / "s").string()), 404);
    EXPECT_EQ(http.DownLoadFileHttp("/media/%2E%2E/secret.txt", (out.path() / "s").string()), 404);
}

TEST(CloudSimForm, ParseFormTolerates) {
    const Json::Value f = cloudsim::ParseForm("a=1&b=%41%42&c=%4&d&=x&e=1+2&a=3");
    EXPECT_EQ(f["a"].asString(), "3");
    EXPECT_EQ(f["b"].asString(), "AB");
    EXPECT_EQ(f["c"].asString(), "%4");
    EXPECT_EQ(f["d"].asString(), "");
    EXPECT_EQ(f["e"].asString(), "1+2");  // the terminal does not encode: "+" is itself
    EXPECT_TRUE(cloudsim::ParseForm("").empty());
}

TEST(CloudSimStart, BadWorldFileFailsToStart) {
    test::TempDir dir;
    test::CloudSimOptions o;
    o.worldFile = dir.Write("world.json", "{ not json").string();
    CloudSim sim(o);
    EXPECT_FALSE(sim.running());
}

}  // namespace
}  // namespace kova
