// Replies of the cloud service, each taken the way its caller takes it after
// the post: init, register/login, status, plan, ad plan, pushed list, song
// sheets and the speech reply. What a reply installs is then played for a few
// ticks, so a reply that parses but cannot be played shows up here too.
#include <string>
#include <vector>

#include "FuzzHub.h"
#include "PlayChecks.h"
#include "base/Json.h"
#include "comm/HTTPTransact.h"
#include "terminal/core/SpeechClient.h"
#include "terminal/model/CloudApi.h"

namespace {

using kova::fuzz::FuzzHub;

// A shop name holding "&" carries a remote command, which logs in to the
// service and may rewrite the media folder: not for a fuzzer to run.
bool HoldsCommand(const Json::Value& v) {
    if (v.isString()) {
        return v.asString().find('&') != std::string::npos;
    }
    for (const Json::Value& member : v) {  // no members for anything but arrays and objects
        if (HoldsCommand(member)) {
            return true;
        }
    }
    return false;
}

// The settings a reply is compared with: switches that the terminal record
// acts on are there, so those paths run.
Json::Value BaseConfig() {
    Json::Value cfg(Json::objectValue);
    cfg["controlvolume"]["open"] = true;
    cfg["controlvolume"]["value"] = 10;
    cfg["videoWhirl"] = "0";
    cfg["videoDisplayType"] = "0";
    cfg["hideplaymode"] = true;
    return cfg;
}

void ResetHub(FuzzHub& fuzzHub) {
    static const Json::Value base = BaseConfig();
    kova::CKOVAData& hub = fuzzHub.Hub();
    fuzzHub.ForgetServers();
    hub.UpdateStatus([](kova::TerminalStatus& st) { st = {}; });
    if (hub.GetConfig() != base) {
        FUZZ_CHECK(hub.WriteConfig(base));
    }
}

bool ResultIsTextOne(const Json::Value& doc) {
    const Json::Value& rc = kova::JsonMember(doc, "resultcode");
    return rc.isString() && rc.asString() == "1";
}

void PlanReply(FuzzHub& fuzzHub, const Json::Value& doc, uint8_t seed) {
    const Json::Value& planObject = kova::JsonMember(doc, "plan");
    if (!ResultIsTextOne(doc) || kova::JsonMember(planObject, "data").isNull()) {
        return;
    }
    kova::STPlanModel head;
    kova::STPlanModel model;
    if (!kova::jsonToSTPlanModel(planObject["data"], head) ||
        !kova::CPlan::ParseSchedules(head, doc, model)) {
        return;
    }
    std::vector<kova::STMusicInfo> all;
    for (const auto& [id, list] : model.scheduleLists) {
        all.insert(all.end(), list.begin(), list.end());
    }
    kova::CPlan plan(fuzzHub.Hub().ScheduleHost());
    plan.SetstPlanPlay(model, true);
    plan.DownLoadlistMusicinfo(all);
    kova::fuzz::TickPlan(fuzzHub.Hub(), plan, seed);
}

void AdPlanReply(FuzzHub& fuzzHub, const Json::Value& doc, uint8_t seed) {
    if (!ResultIsTextOne(doc) || kova::JsonMember(doc, "data").isNull()) {
        return;
    }
    kova::STAdplanModel model;
    if (!kova::jsonToSTAdplanModel(doc["data"], model)) {
        return;
    }
    kova::CAdPlan adPlan(fuzzHub.Hub().ScheduleHost());
    adPlan.SetstAdPlanPlay(model, true);
    adPlan.DownLoadlistMusicinfo(model);
    kova::fuzz::TickAdPlan(fuzzHub.Hub(), adPlan, seed);
}

void PushReply(FuzzHub& fuzzHub, const Json::Value& doc, uint8_t seed) {
    if (doc.isNull() || !kova::IsResultOk(doc)) {
        return;
    }
    std::vector<kova::STVodInfo> list;
    kova::jsonToSTVodInfo(kova::JsonMember(doc, "data"), list);
    kova::CPush push(fuzzHub.Hub().ScheduleHost());
    push.DownLoadlistMusicinfo(list);
    push.AddListVodInfo(list);
    kova::fuzz::TickPush(fuzzHub.Hub(), push, seed);
}

void SongSheetReply(FuzzHub& fuzzHub, const Json::Value& doc, uint8_t seed) {
    if (!kova::IsResultOk(doc)) {
        return;
    }
    if (seed % 2 == 0) {
        for (const kova::STSongSheetInfo& sheet : kova::ParseSongSheets(doc["data"])) {
            const std::string cover = kova::CSongSheet::CoverFileName(sheet.id, sheet.coverUrl);
            FUZZ_CHECK(cover.find('/') == std::string::npos);
        }
        return;
    }
    // Playing a whole sheet hands its songs to every schedule of the plan.
    std::vector<kova::STMusicInfo> items;
    for (const kova::STSongInfo& song : kova::ParseSongs(doc["data"])) {
        items.push_back(kova::ToMusicInfo(song));
    }
    kova::CPlan plan(fuzzHub.Hub().ScheduleHost());
    plan.ReplaceAllLists(items);
    kova::fuzz::TickPlan(fuzzHub.Hub(), plan, seed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzHub fuzzHub("cloud");
    kova::CKOVAData& hub = fuzzHub.Hub();
    kova::fuzz::Input in(data, size);
    const uint8_t which = in.Byte();
    const uint8_t seed = in.Byte();
    const std::string reply(in.Rest());

    if (which % 8 == 7) {
        const std::string address = kova::SpeechClient::FileAddressFromReply(reply);
        kova::UrlParts parts;
        (void)kova::HTTPTransact::ParseUrl(address, parts);
        return 0;
    }
    Json::Value doc;
    if (!kova::ParseApiReply(reply, doc)) {
        FUZZ_CHECK(doc.isNull());
        return 0;
    }
    ResetHub(fuzzHub);
    switch (which % 8) {
        case 0:  // init
            if (!HoldsCommand(doc)) {
                hub.ApplyInitData(kova::JsonMember(doc, "data"));
                (void)hub.ComparePlans();
            }
            break;
        case 1:  // register and login
            (void)kova::ReplyMessage(doc);
            if (kova::IsResultOk(doc) && !HoldsCommand(doc)) {
                hub.ApplyStatusRecord(doc["data"], kova::CKOVAData::RecordOrigin::Other);
                hub.ApplyServiceSettings(doc);
            }
            break;
        case 2:  // status
            if (doc.isObject() && !HoldsCommand(doc)) {
                hub.ApplyStatusRecord(doc["data"], kova::CKOVAData::RecordOrigin::Status);
                (void)hub.ComparePlans();
            }
            break;
        case 3:
            PlanReply(fuzzHub, doc, seed);
            break;
        case 4:
            AdPlanReply(fuzzHub, doc, seed);
            break;
        case 5:
            PushReply(fuzzHub, doc, seed);
            break;
        case 6:
            SongSheetReply(fuzzHub, doc, seed);
            break;
    }
    fuzzHub.DrainDownloads();
    // Whatever a reply said, no server address is left for the next input.
    fuzzHub.ForgetServers();
    return 0;
}
