#pragma once
// Local plans: the installed music or ad plan as pages of editable intervals
// (one page per day code), and the pages turned back into a plan document of
// the service's form that the plan object installs. Main window thread only.
#include <map>
#include <string>

#include "terminal/schedule/ScheduleHost.h"

namespace kova {

class CPlan;
class CAdPlan;

enum class LocalPlanKind { Music, Ads };

// Pages: 1004 every day, 1005..1011 Monday..Sunday.
inline constexpr int kDailyPage = 1004;
inline constexpr int kLastPage = 1011;

// Results of SaveLocalPlan and ValidateLocalPlan.
enum LocalPlanResult : int {
    kLocalPlanSaved = 1,
    kLocalPlanShape = -2,           // no interval, unequal lists or an empty value
    kLocalPlanDayMix = -3,          // "0" mixed with weekdays
    kLocalPlanOverlap = -4,         // two intervals of one day overlap
    kLocalPlanContinuousSpan = -5,  // continuous with end != start
    kLocalPlanContinuousNumber = -6,
    kLocalPlanSongsZero = -7,
    kLocalPlanMinutesZero = -8,
    // A folder or file name holding ";" or ",", which the plan document uses
    // as separators: saving it would misalign the plan.
    kLocalPlanSeparatorInName = -10,  // (-9 is the editors' end date before start date)
};

struct LocalPlanEntry {
    int entryId = 0;
    std::string name;  // shown to the operator
    std::string path;  // absolute path of the folder (music) or file (ads)
};

struct LocalPlanInterval {
    int rowId = 0;
    int startPickerId = 0;
    std::string start = "09:00";
    int endPickerId = 0;
    std::string end = "22:00";
    int modeComboId = 0;
    int playModel = 0;  // ads: index 0..2 while editing, rule "1".."3" when saved
    int numberEditId = 0;
    int musicNum = 3;
    int volumeEditId = 0;
    int volume = 100;
    std::map<int, LocalPlanEntry> entries;
};

struct LocalPlanHeader {
    std::string name;
    std::string startDate;  // yyyy-MM-dd, empty for no range
    std::string endDate;
    std::string cycleMode = "0";  // "0" by day, "1" by week
    // Joined texts: one value per interval, "," between intervals.
    std::string scheIds;
    std::string startTimes;
    std::string endTimes;
    std::string cycleTypes;
    std::string playModels;
    std::string musicNums;
    std::string entryIds;  // ";" between the entries of an interval
    std::string entryNames;
    std::string entryPaths;
    std::string volumes;
};

class LocalPlanModel {
  public:
    // plan and adPlan: the objects the pages are loaded from and saved into.
    LocalPlanModel(LocalPlanKind kind, IScheduleHost& host, CPlan& plan, CAdPlan& adPlan)
        : m_kind(kind), m_host(host), m_plan(plan), m_adPlan(adPlan) {}

    void LoadLocalPlan();
    LocalPlanInterval AddInterval(int page);
    // False (nothing added) when the name or path holds ";" or ",".
    bool AddEntry(int page, int rowId, const std::string& name, const std::string& path);
    void ClearEntries(int page, int rowId);
    void DeleteInterval(int page, int rowId);
    void CopyPage(int source, int target);
    void ResetHeader();
    int SaveLocalPlan();
    int ValidateLocalPlan(const LocalPlanHeader& h) const;
    void StopLocalPlan();

    LocalPlanKind Kind() const { return m_kind; }

    int nextRowId = 10000;
    int nextStartPickerId = 20000;
    int nextEndPickerId = 30000;
    int nextModeComboId = 40000;
    int nextNumberEditId = 50000;
    int nextEntryId = 60000;
    int nextVolumeEditId = 70000;
    std::map<int, std::map<int, LocalPlanInterval>> pages;
    LocalPlanHeader header;

  private:
    // A new interval with its control identifiers drawn.
    LocalPlanInterval DrawInterval();
    // Intervals of the installed plan; false when there is none.
    bool LoadMusic();
    bool LoadAds();
    template <class Model>
    void LoadHeader(const Model& m);

    LocalPlanKind m_kind;
    IScheduleHost& m_host;
    CPlan& m_plan;
    CAdPlan& m_adPlan;
};

}  // namespace kova
