// skingallery: renders every window section of a skin to one PNG per section,
// filled with sample content, so a skin can be judged without a terminal.
//
//   skingallery --skin DIR --out DIR
//
// DIR for --skin is the folder that holds ui.ini and the images (the program
// folder of a real installation). Runs on any Qt platform; the offscreen one
// needs no display (QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QCommandLineParser>
#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QTableWidgetItem>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "terminal/model/SkinDocument.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyListBox.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/MyMessageBox.h"
#include "terminal/ui/MySliderCtrl.h"
#include "terminal/ui/Skin.h"

namespace {

using namespace kova;

// The main window's design canvas: every panel is placed against it.
const QRect kCanvas(0, 0, 1280, 720);

// Reads a string from the skin section: with a non-empty element it reads s[element][key], with an
// empty element the section's own key. Any value that is not a string, a missing key included,
// gives an empty QString, so callers can append sample text to the result without checking it
// first.
QString Text(const char* section, const char* element, const char* key = "text") {
    const Json::Value s = SkinSection(section);
    const Json::Value& v = element[0] != '\0' ? s[element][key] : s[key];
    return v.isString() ? FromUtf8(v.asString()) : QString();
}

// A skinned window whose elements live as long as it does.
class Sheet : public CMyDialogBase {
  public:
    // SkinWindow places the window from its section against kCanvas, and resize then takes the
    // size from WindowRect. Every element rect read later is therefore laid out in a window of the
    // skinned size.
    explicit Sheet(const char* section) : m_section(section) {
        SkinWindow(section, this, kPlaceDesign, kCanvas);
        resize(WindowRect().size());
    }

    // Elements are kept in std::deque because emplace_back on a deque never moves existing
    // elements. A reference returned by an earlier call stays valid while more buttons, labels or
    // pictures are added.
    CMyImageButton& Button(const char* name) {
        CMyImageButton& b = m_buttons.emplace_back();
        SkinImageButton(m_section, name, this, &b);
        return b;
    }
    CMyTextItem& Label(const char* name) {
        CMyTextItem& t = m_texts.emplace_back();
        SkinText(m_section, name, this, &t);
        return t;
    }
    CMyPictureItem& Picture(const char* name) {
        CMyPictureItem& p = m_pictures.emplace_back();
        SkinPicture(m_section, name, this, &p);
        return p;
    }
    // The combo is created with the sheet as its Qt parent, so it is deleted with the sheet. The
    // selection is applied only after SkinComboBox has run.
    CMyComboBox* Combo(const char* name, int selection = 0) {
        auto* c = new CMyComboBox(this);
        SkinComboBox(m_section, name, this, c);
        c->setCurrentIndex(selection);
        return c;
    }
    // Only non-empty text replaces the contents, so the default empty text leaves the edit as
    // SkinEdit set it up, with cue passed through.
    CMyEdit* Edit(const char* name, const QString& text = {}, bool cue = false) {
        auto* e = new CMyEdit(this);
        SkinEdit(m_section, name, this, e, cue);
        if (!text.isEmpty()) {
            e->SetEditText(text);
        }
        return e;
    }
    // Row count comes from the sample, but column count comes from the skin. Cells beyond
    // columnCount() are dropped: a five-cell sample row against a four-column skin shows four
    // cells. setItem hands each item to the table.
    CMyListCtrl* List(const char* name, const std::vector<QStringList>& rows) {
        auto* l = new CMyListCtrl(this);
        SkinListCtrl(m_section, name, this, l);
        l->setRowCount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < rows[r].size() && c < l->columnCount(); ++c) {
                l->setItem(r, c, new QTableWidgetItem(rows[r][c]));
            }
        }
        return l;
    }
    // The list box is skinned from the section alone, with no element name. Row 0 is selected so
    // the selected-row look appears in the picture.
    CMyListBox* ListBox(const QStringList& items) {
        auto* l = new CMyListBox(this);
        SkinListBox(m_section, this, l);
        l->addItems(items);
        l->setCurrentRow(0);
        return l;
    }
    // SkinSlider takes no section. The range is set to 0..100 after skinning, so value works as a
    // percentage: 70 puts the thumb at 70 % of the track.
    CMySliderCtrl* Slider(const char* name, int value) {
        auto* s = new CMySliderCtrl(this);
        SkinSlider(name, this, s);
        s->setRange(0, 100);
        s->setValue(value);
        return s;
    }
    // A platform widget placed at a key's "rt", as the windows do.
    void Place(QWidget* w, const char* key) {
        // The rect is read from the sheet's own section under key, then scaled the same way the
        // skinned elements are.
        w->setGeometry(ScaleRect(SkinSection(m_section)[key]["rt"]));
    }
    // A platform edit for the keys "nameedit" and "findeditw".
    QLineEdit* PlainEdit(const char* key, const QString& text) {
        // The colours and border come from this inline style sheet, not from the skin.
        auto* e = new QLineEdit(text, this);
        Place(e, key);
        e->setFrame(false);
        e->setStyleSheet(
            QStringLiteral("QLineEdit{background:#1C2D3C;color:#E8EEF4;border:1px solid #304254;"
                           "border-radius:4px;padding:0 8px;font-size:16px;}"));
        return e;
    }
    // The image buttons made at run time (time slots, sheets, keys).
    CMyImageButton& Extra(const char* name) { return Button(name); }
    // Returns the pointer given to the constructor; the string is not copied, so it must outlive
    // the sheet (all callers pass literals).
    const char* Section() const { return m_section; }

  private:
    // Borrowed, not owned; see Section().
    const char* m_section;
    std::deque<CMyImageButton> m_buttons;
    std::deque<CMyTextItem> m_texts;
    std::deque<CMyPictureItem> m_pictures;
};

// Rows have five cells; the first and last are empty. PlayPlanDlg later fills column 4 of rows 1
// and 3 from the skin's statustext.
std::vector<QStringList> SampleSongs() {
    return {
        {"", "清晨咖啡馆", "每天", "08:00-11:00", ""},
        {"", "午后的阳光", "每天", "08:00-11:00", ""},
        {"", "城市漫步", "每天", "11:00-14:00", ""},
        {"", "周末市集", "每天", "11:00-14:00", ""},
        {"", "海边的风", "星期一", "14:00-18:00", ""},
        {"", "慢一点生活", "每天", "14:00-18:00", ""},
        {"", "温柔的夜", "每天", "18:00-22:00", ""},
        {"", "Summer Breeze", "每天", "18:00-22:00", ""},
        {"", "Piano Morning", "每天", "18:00-22:00", ""},
        {"", "街角的花店", "每天", "18:00-22:00", ""},
        {"", "Bossa Nova Café", "每天", "18:00-22:00", ""},
    };
}

// The play-plan button is checked so its selected look is shown. The number label is the skin's
// text1 followed by a sample number.
void MainDlg(Sheet& s) {
    s.Picture("clientlogo");
    for (const char* b : {"minbt", "setbt", "closebt"}) {
        s.Button(b);
    }
    s.Button("namebt").SetCaption(QStringLiteral("城西旗舰店"));
    s.Button("informationbt").SetCaption(QStringLiteral("华东区直营"));
    CMyImageButton& plan = s.Button("playplanbt");
    plan.SetState(CMyImageButton::kChecked);
    for (const char* b : {"advplanbt", "recommendbt", "dibblingbt", "helpbt", "nosoundbt"}) {
        s.Button(b);
    }
    s.Label("numberstatic")
        .SetText(Text("MainDlg", "numberstatic", "text1") + QStringLiteral("100238"));
}

// The mode button is frozen and the play button checked, so both of those looks appear. The two
// sliders sit at 70 and 36 on the 0..100 range Slider sets.
void PlayDlg(Sheet& s) {
    s.Label("namestatic").SetText(QStringLiteral("清晨咖啡馆 · 轻音乐精选"));
    s.Label("timestatic").SetText(QStringLiteral("00:01:32"));
    CMyImageButton& mode = s.Button("playmodebt");
    mode.SetFrozen(true);
    CMyImageButton& play = s.Button("plasypausebt");
    play.SetState(CMyImageButton::kChecked);
    s.Button("prebt");
    s.Button("nextbt");
    s.Picture("sound");
    s.Slider("silderv", 70);
    s.Slider("silderpos", 36);
}

void HelpDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Label("static1");
    s.Picture("qrcode");
}

void AdminDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Label("static");
    // The edit gets its text in Edit, and again after SetCueMode(1), so the final text is applied
    // after the mode change.
    CMyEdit* e = s.Edit("edit", QStringLiteral("4029"));
    e->SetCueMode(1);
    e->SetEditText(QStringLiteral("4029"));
    s.Button("cancelbt");
    s.Button("okbt");
}

void ChangeNameDlg(Sheet& s) {
    s.Label("captionstatic");
    // Uses the section-level "text" (empty element), not the label element's own text.
    s.Label("error").SetText(Text("ChangeNameDlg", "", "text"));
    s.Label("static1");
    s.PlainEdit("nameedit", QStringLiteral("城西旗舰店"));
    s.Button("returnbt");
    s.Button("okbt");
}

void PartitionDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Label("static1");
    s.Label("errorstatic");
    s.Button("returnbt");
    s.Button("okbt");
    // The list's first entry is the section's own text, followed by four sample names.
    s.ListBox({Text("PartitionDlg", "", "text"), QStringLiteral("华东区直营"),
               QStringLiteral("华南区加盟"), QStringLiteral("北京商圈"),
               QStringLiteral("社区便利店")});
}

void RegeditDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Button("minbt");
    // The error and find labels are created so their placement is skinned, but they are hidden.
    s.Label("error").SetVisible(false);
    s.Label("static1");
    s.PlainEdit("nameedit", QString())->setPlaceholderText(QStringLiteral("例如：城西旗舰店"));
    s.Button("okbt");
    s.Label("staticfind").SetVisible(false);
    s.Label("statictext1");
    s.Label("statictext2");
    s.Picture("findnameback");
}

void DlgSet(Sheet& s) {
    s.Label("captionstatic");
    s.Button("returnbt");
    // Version label: the element's skinned text followed by a sample version.
    s.Label("versionstatic").SetText(Text("DlgSet", "versionstatic") + QStringLiteral("3.2.1"));
    s.Button("upgradebt");
    s.Label("static3");
    s.Button("restartbt");
    s.Label("static1");
    CMyComboBox* audio = s.Combo("comboaudio");
    // Items are added after Combo already set index 0, so the index is set again afterwards.
    // comboscreen below shows only what the skin itself supplies.
    audio->addItems({QStringLiteral("Default"), QStringLiteral("Built-in Audio Analog Stereo")});
    audio->setCurrentIndex(0);
    s.Label("static2");
    s.Combo("comboscreen", 0);
}

void NoSoundDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Label("error").SetVisible(false);
    s.Button("returnbt");
    s.Picture("PCAMPcheckpic");
    s.Label("static1");
    s.Label("static2");
    s.Label("static3");
}

void PlayPlanDlg(Sheet& s) {
    s.Label("static").SetVisible(false);
    // The list gets grid lines and colour on column 4. statustext[0] goes into row 1 and
    // statustext[1] into row 3. Row 6, the first 18:00-22:00 row, is selected.
    CMyListCtrl* list = s.List("listctrl", SampleSongs());
    list->SetGridLines(true);
    const Json::Value status = SkinSection("PlayPlanDlg")["listctrl"]["statustext"];
    list->setItem(1, 4, new QTableWidgetItem(FromUtf8(status[0].asString())));
    list->setItem(3, 4, new QTableWidgetItem(FromUtf8(status[1].asString())));
    list->SetColumnTextColour(4, 0xFFE39D29U);
    list->selectRow(6);
    s.Button("prebt");
    s.Button("nextbt");
    // Time-slot buttons as the viewer lays them out: neighbours share a pixel column.
    const QRect area = s.ScaleRect(SkinSection("PlayPlanDlg")["timeslotrt"]);
    // Each step adds width - 1, so a button's last pixel column is the next one's first. With
    // area.left() 100 and width 120, the buttons start at 100, 219, 338 and 457.
    int x = area.left();
    const char* slotTexts[] = {"08:00-11:00", "11:00-14:00", "14:00-18:00", "18:00-22:00"};
    for (int i = 0; i < 4; ++i) {
        CMyImageButton& b = s.Extra("timeslotbt");
        // The rect is read before SetRect, so the skin's size for timeslotbt is kept and only the
        // position changes.
        const QRect r = b.Rect();
        b.SetRect(QRect(x, area.top(), r.width(), r.height()));
        b.SetCaption(QString::fromLatin1(slotTexts[i]));
        // Only the fourth slot (i == 3) is checked.
        b.SetState(i == 3 ? CMyImageButton::kChecked : CMyImageButton::kNormal);
        x += r.width() - 1;
    }
}

void AdvPlanDlg(Sheet& s) {
    s.Label("captionstatic");
    const Json::Value list = SkinSection("AdvPlanDlg")["listctrl"];
    // statustext[0] is the "off" text and statustext[1] the "on" text. Column 3 of the sample rows
    // holds them.
    const QString off = FromUtf8(list["statustext"][0].asString());
    const QString on = FromUtf8(list["statustext"][1].asString());
    CMyListCtrl* l = s.List(
        "listctrl", {{"1021", "   新品上市", "2024-05-01至2024-06-30 每天 09:00-21:00 每3首歌", on},
                     {"1022", "   会员日八折", "长期有效 星期三 全天 每15分钟", on},
                     {"1023", "   营业时间提醒", "长期有效 每天 21:30-22:00 连续播放", off},
                     {"1024", "   停车优惠", "长期有效 星期六 星期天 每5首歌", on}});
    l->SetColumnTextColour(3, 0xFFE39D29U);
    // Header separators are switched off for this list only.
    l->Header()->noSeparators = true;
}

void DlgSongShee(Sheet& s) {
    s.Label("captionstatic");
    s.Label("namestatic").SetVisible(false);
    s.Label("text1");
    // The paging buttons are created so they are skinned, then hidden.
    s.Button("prebt").SetVisible(false);
    s.Button("nextbt").SetVisible(false);
    s.Button("refreshbt");
    // The grid as the song-sheet window lays it out: covers in the top 80 %,
    // the name below, four to a row.
    const Json::Value sec = SkinSection("DlgSongShee");
    // Covers are laid out from the top-left of songlistrt. The skin's spacew and spaceh gaps go
    // through the sheet's scaler so they match the scaled rects.
    const QRect origin = s.ScaleRect(sec["songlistrt"]);
    const int gapW = s.Scaler().H(sec["spacew"].asInt());
    const int gapH = s.Scaler().V(sec["spaceh"].asInt());
    const char* names[] = {"咖啡馆午后", "轻快早餐", "治愈钢琴", "周末派对",
                           "夜色爵士",   "城市民谣", "经典老歌", "节日欢聚"};
    int x = origin.left();
    int y = origin.top();
    for (int i = 0; i < 8; ++i) {
        CMyImageButton& b = s.Extra("songlistbt");
        const QRect r = b.Rect();
        // Cover i comes from the skin's cover array. All states get the same image and colour, so
        // a cover looks the same checked, pressed or normal.
        const QString cover = SkinImageFile(sec["cover"][i].asString());
        for (int st = 0; st < CMyImageButton::kStateCount; ++st) {
            b.SetImage(st, cover, false);
            b.SetColour(st, 0xFF1C2D3CU);
        }
        b.SetColourAndImage(true);
        b.SetCaption(QString::fromUtf8(names[i]));
        b.SetCaptionAlign(0, 1);
        b.SetRect(QRect(x, y, r.width(), r.height()));
        // The int cast truncates. For a 250 x 200 button the insets are 200 and 10, leaving the
        // bottom 20 % for the name.
        b.SetInsets(static_cast<int>(r.height() * 0.8), static_cast<int>(r.width() * 0.05));
        // After every fourth cover, x returns to the left edge and y moves down one height plus
        // gapH. With left 40, width 200 and gapW 20, a row starts covers at 40, 260, 480 and 700.
        if ((i + 1) % 4 == 0) {
            x = origin.left();
            y += r.height() + gapH;
        } else {
            x += r.width() + gapW;
        }
    }
}

void DlgSongSheeSongList(Sheet& s) {
    s.Label("loadstatic").SetVisible(false);
    s.Label("namestatic").SetText(QStringLiteral("咖啡馆午后"));
    s.Label("issuetimestatic")
        .SetText(Text("DlgSongShee_SongList", "issuetimestatic") + QStringLiteral("2024-05-18"));
    s.Label("findstatic");
    s.Button("returnbt");
    s.Button("playallbt");
    s.Picture("pic").SetImage(SkinImageFile("res/songsheet/cover1.png"));
    // Every row's column 2 gets the skinned statustext of songlistctrl.
    const QString play = Text("DlgSongShee_SongList", "songlistctrl", "statustext");
    std::vector<QStringList> rows;
    for (const char* n : {"午后的阳光", "Coffee & Rain", "街角的花店", "慢一点生活",
                          "Bossa Nova Café", "温柔的夜"}) {
        rows.push_back({"", QString::fromUtf8(n), play});
    }
    CMyListCtrl* list = s.List("songlistctrl", rows);
    list->SetColumnTextColour(2, 0xFF67AAFFU);
    // Column 1's header is the section text with the row count appended, for example "(6)" for the
    // six sample songs.
    list->horizontalHeaderItem(1)->setText(
        QStringLiteral("%1 (%2)").arg(Text("DlgSongShee_SongList", "", "text")).arg(rows.size()));
    s.PlainEdit("findeditw", QString());
}

// Shared by the plain and the ad plan editor. ad adds a mode column and a count column, so the
// operation columns start at index 5 instead of 4.
void LocalEditor(Sheet& s, bool ad) {
    s.Label("captionstatic");
    for (const char* t : {"staticdate", "staticto", "staticplan", "staticcopyto"}) {
        s.Label(t);
    }
    s.Label("staticerror").SetVisible(false);
    s.Button("returnbt");
    s.Button("bteveryday");
    s.Button("btappoint").SetState(CMyImageButton::kChecked);
    s.Button("btbyday");
    s.Button("btbyweek").SetState(CMyImageButton::kChecked);
    const char* days[] = {"btmonday", "bttuesday",  "btwednesday", "btthursday",
                          "btfriday", "btsaturday", "btsunday"};
    for (int i = 0; i < 7; ++i) {
        // Only Monday is checked; the other six days are normal.
        s.Button(days[i]).SetState(i == 0 ? CMyImageButton::kChecked : CMyImageButton::kNormal);
    }
    for (const char* b : {"btplay", "btadditem", "btrecord", "btstop"}) {
        s.Button(b);
    }
    s.Combo("combocopyto", 2);
    for (const char* key : {"DateTimeStart", "DateTimeEnd"}) {
        // Index 8 is 'S' in "DateTimeStart" and 'E' in "DateTimeEnd", so the start date is June 1
        // and the end date June 30.
        auto* d = new QDateEdit(QDate(2024, 6, key[8] == 'S' ? 1 : 30), &s);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        d->setStyleSheet(
            QStringLiteral("QDateEdit{background:#1C2D3C;color:#E8EEF4;border:1px solid #304254;"
                           "border-radius:4px;padding:0 8px;font-size:15px;}"));
        s.Place(d, key);
    }
    const Json::Value sec = SkinSection(s.Section());
    QStringList ops;
    // Each OperationText entry becomes a trailing cell of every row. Any of these cells past the
    // skin's column count are dropped by List.
    for (const auto& o : sec["OperationText"]) {
        ops << FromUtf8(o.asString());
    }
    std::vector<QStringList> rows;
    if (ad) {
        const Json::Value& modes = sec["ComBoModeText"];
        // Ad rows: start, end, one of the skin's ComBoModeText entries, a count and file names,
        // then the operation cells.
        rows.push_back(
            QStringList{"09:00", "12:00", FromUtf8(modes[0].asString()), "3", "新品上市.mp3"} +
            ops);
        rows.push_back(
            QStringList{"12:00", "12:00", FromUtf8(modes[1].asString()), "0", "午市提醒.mp3"} +
            ops);
        rows.push_back(QStringList{"14:00", "22:00", FromUtf8(modes[2].asString()), "15",
                                   "会员日八折.mp3,停车优惠.mp3"} +
                       ops);
    } else {
        // Plain rows: start, end, folder paths and a number, then the operation cells.
        rows.push_back(QStringList{"09:00", "11:30", "/home/shop/音乐/轻音乐", "80"} + ops);
        rows.push_back(
            QStringList{"11:30", "14:00", "/home/shop/音乐/流行,/home/shop/音乐/民谣", "100"} +
            ops);
        rows.push_back(QStringList{"14:00", "22:00", "/home/shop/音乐/爵士", "90"} + ops);
    }
    CMyListCtrl* list = s.List("listctrl", rows);
    list->SetGridLines(true);
    const int firstOp = ad ? 5 : 4;
    // Colours the three operation columns: the first two get one colour and the third another. For
    // ad that means columns 5 and 6 versus column 7.
    for (int c = firstOp; c < firstOp + 3; ++c) {
        list->SetColumnTextColour(c, c == firstOp + 2 ? 0xFFEC5E62U : 0xFF3AB0F0U);
    }
}

void CallStationDlg(Sheet& s) {
    // The collapsed-view button is created so it is skinned, then hidden; the collapsed page shows
    // it instead.
    s.Button("callshowbt").SetVisible(false);
    s.Label("numberstatic").SetText(QStringLiteral("A128"));
    s.Button("minbt");
    // Keypad, as the announcement window lays it out.
    const int gap = s.Scaler().H(5);
    // Only the first button keeps its skinned position; it fixes the origin and size for all keys
    // of that element. The rest fill rows of perRow, wrapping back to the first key's left edge.
    auto keys = [&](const char* element, const QStringList& captions, int perRow) {
        QRect first;
        int x = 0;
        int y = 0;
        for (int i = 0; i < captions.size(); ++i) {
            CMyImageButton& b = s.Extra(element);
            if (i == 0) {
                first = b.Rect();
                x = first.left();
                y = first.top();
            }
            b.SetRect(QRect(x, y, first.width(), first.height()));
            b.SetCaption(captions[i]);
            if ((i + 1) % perRow == 0) {
                x = first.left();
                y += first.height() + gap;
            } else {
                x += first.width() + gap;
            }
        }
    };
    // Splitting on an empty separator with SkipEmptyParts yields one string per character. The ten
    // digits make two rows of 5; the 26 letters make rows of 9, 9 and 8.
    keys("figurebt", QString("1234567890").split(QString(), Qt::SkipEmptyParts), 5);
    keys("letterbt", QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ").split(QString(), Qt::SkipEmptyParts), 9);
    for (const char* b : {"cleanbt", "backspacebt", "callbt", "configbt", "savebt"}) {
        s.Button(b);
    }
    s.Edit("frontedit", QStringLiteral("请"));
    s.Edit("behindedit", QStringLiteral("号取餐了"));
    // Each combo selection is an index into the items the skin gives that combo.
    s.Combo("comboplaycount", 2);
    s.Combo("combovoice", 0);
    s.Combo("combospeed", 5);
    s.Combo("combovolume", 15);
    s.Combo("combopit", 5);
    s.Label("promptstatic");
}

// Only the show button is built, and the window is shrunk to that button's size. The caption inset
// is 60 % of its height, so a 50-pixel button gets 30.
void CallStationCollapsed(Sheet& s) {
    CMyImageButton& b = s.Button("callshowbt");
    b.SetFontStyle(1);
    b.SetInsets(static_cast<int>(b.Rect().height() * 0.6), 0);
    s.resize(b.Rect().size());
}

void RecordDlg(Sheet& s) {
    s.Label("captionstatic");
    s.Button("closebt");
    for (const char* t : {"static2", "static3", "static4", "static5", "static6"}) {
        s.Label(t);
    }
    s.Edit("dataedit", QString(), true);
    s.Combo("combovoice", 0);
    s.Combo("combospeed", 5);
    s.Combo("combovolume", 5);
    s.Combo("combopit", 5);
    s.Button("okbt");
    s.Label("staticerror").SetText(Text("RecordDlg", "staticerror", "text1"));
}

// file is both the PNG base name and the key in shots. section is the skin section, which two
// pages may share, as CallStationDlg does.
struct Page {
    const char* file;
    const char* section;
    std::function<void(Sheet&)> fill;
};

// The widget is shown and pending events are processed before grab, so the captured pixmap
// reflects the shown window. The path is printed on success, and an error goes to stderr on
// failure.
bool Save(QWidget& w, const QString& path) {
    w.show();
    // Keep the focus off the edits so that cue texts show as they do at rest.
    w.setFocusPolicy(Qt::StrongFocus);
    w.setFocus();
    QApplication::processEvents();
    const QPixmap pixmap = w.grab();
    if (!pixmap.save(path)) {
        (void)std::fprintf(stderr, "skingallery: cannot write %s\n",
                           path.toLocal8Bit().constData());
        return false;
    }
    (void)std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

// The main window with the play bar and one panel in place, as the operator sees it.
bool SaveComposite(const QString& path, const std::vector<std::pair<QImage, QPoint>>& layers) {
    // Starts from a black canvas of the design size and draws the layers in order, each over the
    // ones before it.
    QImage out(kCanvas.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::black);
    QPainter p(&out);
    for (const auto& [img, at] : layers) {
        p.drawImage(at, img);
    }
    p.end();
    if (!out.save(path)) {
        return false;
    }
    (void)std::printf("%s\n", path.toLocal8Bit().constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // QApplication must exist before any widget is made and before the parser reads its options.
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Renders every section of a skin to PNG."));
    args.addHelpOption();
    args.addOption({QStringLiteral("skin"), QStringLiteral("Folder with ui.ini and the images."),
                    QStringLiteral("dir"), QStringLiteral(".")});
    args.addOption({QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                    QStringLiteral("dir"), QStringLiteral("skingallery-out")});
    args.process(app);

    // The trailing slash lets file names such as ui.ini be appended directly.
    const QString skin = QDir(args.value(QStringLiteral("skin"))).absolutePath() + QLatin1Char('/');
    const QString out = QDir(args.value(QStringLiteral("out"))).absolutePath();
    if (!QFileInfo::exists(skin + QStringLiteral("ui.ini"))) {
        (void)std::fprintf(stderr, "skingallery: no ui.ini in %s\n",
                           skin.toLocal8Bit().constData());
        // Exit status 2 means no usable skin folder; no page is rendered.
        return 2;
    }
    QDir().mkpath(out);
    // The skin folder is set before the first Sheet is built.
    SetSkinFolder(skin.toStdString());

    // Every page is rendered before the composites below, which read MainDlg, PlayDlg and panel
    // shots from the shots map.
    const std::vector<Page> pages = {
        {"MainDlg", "MainDlg", MainDlg},
        {"PlayDlg", "PlayDlg", PlayDlg},
        {"Monitorslg", "Monitorslg", [](Sheet&) {}},
        {"HelpDlg", "HelpDlg", HelpDlg},
        {"AdminDlg", "AdminDlg", AdminDlg},
        {"ChangeNameDlg", "ChangeNameDlg", ChangeNameDlg},
        {"PartitionDlg", "PartitionDlg", PartitionDlg},
        {"RegeditDlg", "RegeditDlg", RegeditDlg},
        {"DlgSet", "DlgSet", DlgSet},
        {"NoSoundDlg", "NoSoundDlg", NoSoundDlg},
        {"PlayPlanDlg", "PlayPlanDlg", PlayPlanDlg},
        {"AdvPlanDlg", "AdvPlanDlg", AdvPlanDlg},
        {"DlgSongShee", "DlgSongShee", DlgSongShee},
        {"DlgSongShee_SongList", "DlgSongShee_SongList", DlgSongSheeSongList},
        {"DlgPlanLocal", "DlgPlanLocal", [](Sheet& s) { LocalEditor(s, false); }},
        {"DlgAdPlanLocal", "DlgAdPlanLocal", [](Sheet& s) { LocalEditor(s, true); }},
        {"CallStationDlg", "CallStationDlg", CallStationDlg},
        {"CallStationDlg-collapsed", "CallStationDlg", CallStationCollapsed},
        {"RecordDlg", "RecordDlg", RecordDlg},
    };

    bool ok = true;
    std::map<std::string, QImage> shots;
    for (const auto& page : pages) {
        // Each sheet lives for one iteration only; its Qt children go with it at the end of the
        // loop body.
        Sheet sheet(page.section);
        page.fill(sheet);
        const QString file =
            out + QLatin1Char('/') + QLatin1String(page.file) + QStringLiteral(".png");
        // Save is called before ok is tested, so every page is still rendered after a failure; "ok
        // && Save" would skip the rest.
        ok = Save(sheet, file) && ok;
        // The shot is read back from the written file. If the write failed, this loads whatever is
        // at that path, or a null image when nothing is.
        shots[page.file] = QImage(file);
    }

    // The message box in its two forms, placed against the main window.
    Sheet owner("MainDlg");
    owner.setGeometry(kCanvas);
    for (const auto& [name, type, text] :
         {std::tuple{"MessageBox", kMbOk | kMbIconInfo, QStringLiteral("已开启开机自动启动")},
          std::tuple{"MessageBox-yesno", kMbYesNo | kMbIconWarning,
                     QStringLiteral("确定要停用本地播放计划吗？")},
          std::tuple{"MessageBox-error", kMbOk | kMbIconError,
                     QStringLiteral("网络连接失败，请检查网线或无线网络。")}}) {
        // The box title is the skin document's top-level "Caption", with an empty default.
        CMyMessageBox box(&owner, text, FromUtf8(SkinDocument()->get("Caption", "").asString()),
                          type);
        const QString file = out + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
        ok = Save(box, file) && ok;
        shots[name] = QImage(file);
    }

    // Whole-window views: main window, play bar and one panel each.
    const QPoint panelAt(200, 64);
    for (const char* panel : {"PlayPlanDlg", "DlgSongShee", "DlgSet", "DlgAdPlanLocal"}) {
        const QString file =
            out + QStringLiteral("/overview-") + QLatin1String(panel) + QStringLiteral(".png");
        // std::map::operator[] inserts an empty QImage for a name that has no shot.
        ok = SaveComposite(file, {{shots["MainDlg"], QPoint(0, 0)},
                                  {shots[panel], panelAt},
                                  {shots["PlayDlg"], QPoint(0, 630)}}) &&
             ok;
    }
    {
        // Works on a copy of the main window shot. The play bar and PlayPlanDlg are drawn on it,
        // then everything is dimmed with black at alpha 110 of 255. Finally the yes/no box is
        // centred: a 400 x 200 box lands at (440, 260).
        QImage withBox = shots["MainDlg"];
        QPainter p(&withBox);
        p.drawImage(QPoint(0, 630), shots["PlayDlg"]);
        p.drawImage(panelAt, shots["PlayPlanDlg"]);
        p.fillRect(withBox.rect(), QColor(0, 0, 0, 110));
        const QImage& box = shots["MessageBox-yesno"];
        p.drawImage(QPoint((1280 - box.width()) / 2, (720 - box.height()) / 2), box);
        p.end();
        const QString file = out + QStringLiteral("/overview-MessageBox.png");
        ok = withBox.save(file) && ok;
        (void)std::printf("%s\n", file.toLocal8Bit().constData());
    }
    // 0 only when every PNG was written, else 1.
    return ok ? 0 : 1;
}
