/*
 * Applies the skin document to windows and controls. LoadSkinForWindow loads the document once and
 * makes sure its font is installed. SkinWindow then sizes the window and builds the scaler that
 * later element calls use through wnd->ScaleRect and wnd->Scaler, so it must run before them for
 * that window. Each element function looks up its section and element, converts design units to
 * pixels and copies colours, images and texts into the control. Images go through a size-bounded
 * cache that rereads files changed on disk.
 */
#include "terminal/ui/Skin.h"

#include <QCache>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>

#include "base/Log.h"
#include "terminal/ui/MyComboBox.h"
#include "terminal/ui/MyDialogBase.h"
#include "terminal/ui/MyEdit.h"
#include "terminal/ui/MyImageButton.h"
#include "terminal/ui/MyListBox.h"
#include "terminal/ui/MyListCtrl.h"
#include "terminal/ui/MyScrollBar.h"
#include "terminal/ui/MySliderCtrl.h"
#include "terminal/ui/MyTextEdit.h"

namespace kova {
namespace {

// Empty unless a test sets it, in which case CheckSkinFont uses DefaultFontFolder instead.
QString& FontFolderOverride() {
    static QString folder;
    return folder;
}

// Returns a shared null value when the document, section or element is not an object, so callers
// can index it further without checks; a null element returns the section itself.
const Json::Value& Element(const Json::Value& doc, const char* section, const char* element) {
    static const Json::Value null;
    if (!doc.isObject() || !doc[section].isObject()) {
        return null;
    }
    const Json::Value& sec = doc[section];
    if (element == nullptr) {
        return sec;
    }
    return sec[element].isObject() ? sec[element] : null;
}

// Gives fallback whenever ReadSkinInt rejects the value.
int IntOf(const Json::Value& v, int fallback = 0) {
    int n = 0;
    return ReadSkinInt(v, n) ? n : fallback;
}

QString StringOf(const Json::Value& v) {
    return v.isString() ? FromUtf8(v.asString()) : QString();
}

QString ImageOf(const Json::Value& v) {
    return v.isString() ? SkinImageFile(v.asString()) : QString();
}

void ReadAlign(const Json::Value& v, int& out) {
    // Only 0, 1 and 2 are accepted; anything else leaves out unchanged, so the caller's default
    // stands.
    if (int n = 0; ReadSkinInt(v, n) && n >= 0 && n <= 2) {
        out = n;
    }
}

QString FontNameOf(const Json::Value& doc) {
    return StringOf(doc["fontname"]);
}

// Installs the document's face if needed, falling back to the window's own font family; when
// another face must be used, the skin's font name is changed so later readers get it.
void CheckSkinFont(QWidget* wnd) {
    const auto doc = SkinDocument();
    const QString face = FontNameOf(*doc);
    const QString folder =
        FontFolderOverride().isEmpty() ? DefaultFontFolder() : FontFolderOverride();
    const QString use = EnsureSkinFont(face, folder, wnd->font().family());
    if (use != face) {
        SetSkinFontName(use.toStdString());
    }
}

// Default error reporter: a warning box with no parent and no title.
void ReportWithMessageBox(const std::string& text) {
    QMessageBox::warning(nullptr, QString(), FromUtf8(text));
}

ScrollPalette PaletteNamed(const Json::Value& doc, const Json::Value& name) {
    ScrollPalette palette;
    // Without a name the palette comes from the document's "ScrollBar" object; a missing or
    // malformed object leaves the defaults.
    const std::string key = name.isString() ? name.asString() : std::string("ScrollBar");
    if (doc.isObject()) {
        ReadScrollPalette(doc[key], palette);
    }
    return palette;
}

}  // namespace

// Decoded images kept for painting: the skin's own are a few MB.
constexpr int kImageCacheKiB = 64 * 1024;

QString SkinImageFile(const std::string& relative) {
    // An empty relative path gives an empty QString rather than a path to the skin folder.
    return relative.empty() ? QString() : FromUtf8(SkinImagePath(relative));
}

QImage SkinImage(const QString& fullPath) {
    // Plan pictures pass through here too: the cache is bounded (least
    // recently used go first) and a file rewritten in place is read again.
    struct Entry {
        QImage image;
        QDateTime modified;
        qint64 size = 0;
    };
    // Costs are in KiB, so the cache holds about 64 MiB of decoded images before dropping the
    // least recently used.
    static QCache<QString, Entry> cache(kImageCacheKiB);
    if (fullPath.isEmpty()) {
        return {};
    }
    const QFileInfo info(fullPath);
    // A hit counts only if the file's modification time and size still match; otherwise the file
    // is decoded again and replaces the entry.
    if (const Entry* e = cache.object(fullPath);
        e != nullptr && e->modified == info.lastModified() && e->size == info.size()) {
        return e->image;
    }
    // A failed decode is returned null and not cached, so the next call tries the file again.
    QImage image(fullPath);
    if (!image.isNull()) {
        // Cost is rounded down to KiB with a floor of 1 and capped at the total, since QCache
        // refuses an object costing more than its capacity; e.g. a 1000x1000 32-bit image costs
        // 3906.
        const qint64 kib = std::max<qint64>(1, image.sizeInBytes() / 1024);
        cache.insert(fullPath, new Entry{image, info.lastModified(), info.size()},
                     static_cast<int>(std::min<qint64>(kib, kImageCacheKiB)));
    }
    return image;
}

// The section is returned by value, so it does not depend on the document once this returns.
Json::Value SkinSection(const char* section) {
    const auto doc = SkinDocument();
    return Element(*doc, section, nullptr);
}

Argb OutcomeColour(Outcome outcome) {
    struct Row {
        const char* key;
        Outcome outcome;
        Argb fallback;
    };
    static constexpr Row kRows[] = {
        {"success", Outcome::Success, 0xFF40BE80U},
        {"failure", Outcome::Failure, 0xFFEC5E62U},
        {"warning", Outcome::Warning, 0xFFE39D29U},
        {"neutral", Outcome::Neutral, 0xFF8FA3B5U},
    };
    // Each outcome takes its colour from the Palette section when its key reads as an exact RGB,
    // else the row's fallback.
    const Json::Value palette = SkinSection("Palette");
    for (const Row& row : kRows) {
        if (row.outcome == outcome) {
            Argb colour = row.fallback;
            ReadRgbExact(palette[row.key], colour);
            return colour;
        }
    }
    // An outcome with no row gets the neutral fallback.
    return kRows[3].fallback;
}

QString DefaultFontFolder() {
    // The system font folder is used only if it exists and is writable; otherwise the user's data
    // folder plus /fonts.
    const QFileInfo system(QStringLiteral("/usr/local/share/fonts"));
    if (system.isDir() && system.isWritable()) {
        return system.filePath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/fonts");
}

void SetFontFolderForTest(const QString& folder) {
    FontFolderOverride() = folder;
}

QString EnsureSkinFont(const QString& face, const QString& fontFolder, const QString& fallback) {
    // A face the font database already knows, in any case, needs no installing.
    if (!face.isEmpty() && QFontDatabase::families().contains(face, Qt::CaseInsensitive)) {
        return face;
    }
    if (face.isEmpty()) {
        return fallback;
    }
    // The font file is looked for next to the skin images, the upper-case extension first.
    QString source = SkinImageFile((face + QStringLiteral(".TTF")).toStdString());
    if (!QFileInfo::exists(source)) {
        source = SkinImageFile((face + QStringLiteral(".ttf")).toStdString());
    }
    if (!QFileInfo::exists(source)) {
        LOG(WARNING) << "SkinWindow font " << face.toStdString() << " missing, using "
                     << fallback.toStdString();
        return fallback;
    }
    const QString target = fontFolder + QLatin1Char('/') + QFileInfo(source).fileName();
    QDir().mkpath(fontFolder);
    // Removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(target);
    if (!QFile::copy(source, target)) {
        LOG(ERROR) << "SkinWindow copy font to " << target.toStdString() << " error";
        return fallback;
    }
    // Registers the copied file for this process only.
    const int id = QFontDatabase::addApplicationFont(target);
    if (id < 0) {
        LOG(ERROR) << "SkinWindow add font " << target.toStdString() << " error";
        return fallback;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // An empty family list still keeps the requested face.
    if (families.contains(face, Qt::CaseInsensitive) || families.isEmpty()) {
        return face;
    }
    // The file's own family: a face name that names nothing would draw with
    // whatever the system substitutes.
    return families.front();
}

void LoadSkinForWindow(QWidget* wnd) {
    // Only the first call loads; later ones return before touching the reporter or the font.
    if (IsSkinLoaded()) {
        return;
    }
    // A reporter installed earlier is kept.
    if (!HasSkinErrorReporter()) {
        SetSkinErrorReporter(ReportWithMessageBox);
    }
    EnsureSkinLoaded();
    // May change the skin's font name, so it runs before SkinWindow reads FontNameOf.
    CheckSkinFont(wnd);
}

void SkinWindow(const char* section, CMyDialogBase* wnd, int placement, const QRect& reference) {
    KOVA_SCOPE_LOG("SkinWindow");
    LoadSkinForWindow(wnd);
    const auto docPtr = SkinDocument();
    const Json::Value& doc = *docPtr;
    const Json::Value& sec = Element(doc, section, nullptr);

    wnd->setWindowTitle(StringOf(doc["Caption"]));
    wnd->SetFontName(FontNameOf(doc));
    const int designW = IntOf(doc["DesignW"]);
    const int designH = IntOf(doc["DesignH"]);

    // Without a reference the design canvas maps one to one onto itself.
    SkinRect ref{0, 0, designW, designH};
    // A reference counts as given only with positive width; it is turned into edges, e.g. x 10, y
    // 20, 300x200 becomes 10,20,310,220.
    const bool given = reference.width() > 0;
    if (given) {
        ref = {reference.left(), reference.top(), reference.left() + reference.width(),
               reference.top() + reference.height()};
    }
    SkinScaler scaler(ref, designW, designH);
    QRect windowRect;
    const Json::Value& back = sec["back"];
    int rt[4];
    // Without a readable back.rt the window rect stays empty and the scaler built above is kept.
    if (ReadRtArray(back["rt"], rt)) {
        if (given) {
            // With a reference, back.rt is scaled into it like any element.
            windowRect = ToQRect(scaler.Rect(rt[0], rt[1], rt[2], rt[3]));
        } else {
            if (placement == kPlaceFit) {
                const QScreen* screen = QGuiApplication::primaryScreen();
                const QRect work = screen != nullptr ? screen->availableGeometry() : QRect();
                // Fit: the size comes from FitPlacementSize given the design size and the work
                // area's right and bottom edges; the window starts at 0,0.
                const SkinSize size = FitPlacementSize(designW, designH, work.x() + work.width(),
                                                       work.y() + work.height());
                windowRect = QRect(0, 0, size.width, size.height);
            } else if (placement == kPlaceFullScreen) {
                const QScreen* screen = QGuiApplication::primaryScreen();
                // Full screen: the primary screen's whole size; with no screen the rect is empty.
                windowRect = QRect(QPoint(0, 0), screen != nullptr ? screen->size() : QSize());
            } else {
                // Otherwise back.rt is used unscaled, read as x, y, width and height.
                windowRect = QRect(rt[0], rt[1], rt[2], rt[3]);
            }
            // One to one stays one to one: taking a window smaller than the
            // canvas as the reference would shrink its elements by its size.
            if (placement == kPlaceFit || placement == kPlaceFullScreen) {
                scaler = SkinScaler(
                    {windowRect.left(), windowRect.top(), windowRect.left() + windowRect.width(),
                     windowRect.top() + windowRect.height()},
                    designW, designH);
            }
        }
    }
    // Set before any ScaleRect below and before later element calls for this window, which all
    // read it.
    wnd->SetScaler(scaler);
    wnd->SetWindowRect(windowRect);

    wnd->SetBackgroundImage(ImageOf(back["image"]));
    Argb colour = 0;
    // Background colour only when back.rgb reads exactly; otherwise the window keeps its own.
    if (ReadRgbExact(back["rgb"], colour)) {
        wnd->SetBackgroundColour(colour);
    }
    const Json::Value& caption = sec["caption"];
    if (caption.isObject()) {
        wnd->SetCaptionIcon(ImageOf(caption["icon"]));
        wnd->SetCaptionRect(wnd->ScaleRect(caption["rt"]));
        const Json::Value& text = caption["text"];
        if (text.isObject()) {
            CMyTextItem* item = wnd->CaptionText();
            item->SetRect(wnd->ScaleRect(text["rt"]));
            Argb rgb = 0xFF000000U;
            ReadRgbExact(text["rgb"], rgb);
            item->SetColour(rgb);
            // Text sizes scale with the horizontal factor H.
            item->SetSize(scaler.H(IntOf(text["size"])));
            item->SetFontStyle(IntOf(text["style"]));
            // No repaint here; the whole window is updated at the end.
            item->SetText(StringOf(text["content"]), false);
            item->SetFontName(wnd->FontName());
            item->SetVisible(true);
        }
    }
    const Json::Value& border = sec["border"];
    if (border.isObject()) {
        Argb rgb = 0xFF000000U;
        ReadRgbExact(border["rgb"], rgb);
        // Border width defaults to 1 when missing.
        wnd->SetFrame(IntOf(border["width"], 1), rgb);
    }
    // Geometry is applied last, after every item has its scaled rect.
    wnd->setGeometry(windowRect);
    wnd->update();
}

void SkinImageButton(const char* section, const char* element, CMyDialogBase* wnd,
                     CMyImageButton* button) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    // Registered with the window even when the element is missing from the document.
    wnd->AddImageButton(button);
    // Enter confirms and Escape goes back, in every window that has the buttons.
    const std::string_view name(element);
    // Keys are bound by element name, so any window's okbt takes Return and its returnbt or
    // cancelbt takes Escape.
    if (name == "okbt") {
        wnd->SetKeyButton(Qt::Key_Return, button);
    } else if (name == "returnbt" || name == "cancelbt") {
        wnd->SetKeyButton(Qt::Key_Escape, button);
    }
    button->SetRect(wnd->ScaleRect(obj["rt"], true));
    if (obj["tip"].isString()) {
        button->SetToolTip(FromUtf8(obj["tip"].asString()));
    }
    button->SetFontName(wnd->FontName());
    // Five names, one per state index, in the order the button numbers its states.
    static const char* const kStateNames[CMyImageButton::kStateCount] = {"normal", "down", "act",
                                                                         "disable", "check"};
    const Json::Value& images = obj["image"];
    // Images take precedence; colours are read only when there is no image object.
    if (images.isObject()) {
        for (int s = 0; s < CMyImageButton::kStateCount; ++s) {
            button->SetImage(s, ImageOf(images[kStateNames[s]]), false);
        }
    } else if (obj["rgb"].isObject()) {
        const Json::Value& rgb = obj["rgb"];
        const Json::ArrayIndex n = rgb["normal"].isArray() ? rgb["normal"].size() : 0;
        // The length of "normal" decides whether every state is read as RGB (3) or ARGB (4); any
        // other length sets no colours.
        if (n == 3 || n == 4) {
            for (int s = 0; s < CMyImageButton::kStateCount; ++s) {
                Argb c = 0;
                if (ReadColour3or4(rgb[kStateNames[s]], n == 4, c)) {
                    button->SetColour(s, c);
                }
            }
        }
    }
    const Json::Value& text = obj["text"];
    if (text.isObject()) {
        QStringList strings;
        if (text["content"].isArray()) {
            for (const Json::Value& s : text["content"]) {
                strings << StringOf(s);
            }
        }
        button->SetCaptionStrings(strings);
        // The first string becomes the caption; the whole list is handed over as well.
        button->SetCaption(strings.isEmpty() ? QString() : strings.front(), false);
        Argb c = 0xFF000000U;
        ReadRgbExact(text["rgb"], c);
        button->SetCaptionColour(c);
        // The checked colour is set only when "check" reads; otherwise c still holds the caption
        // colour but is not applied.
        if (ReadRgbExact(text["check"], c)) {
            button->SetCheckedCaptionColour(c);
        }
        button->SetCaptionSize(wnd->Scaler().H(IntOf(text["size"])));
    }
    button->SetVisible(true);
}

void SkinText(const char* section, const char* element, CMyDialogBase* wnd, CMyTextItem* item) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    wnd->AddTextItem(item);
    item->SetRect(wnd->ScaleRect(obj["rt"]));
    Argb c = 0xFF000000U;
    ReadRgbExact(obj["rgb"], c);
    item->SetColour(c);
    Argb back = 0;
    // Read with alpha; when absent the item keeps 0 and Paint fills nothing.
    if (ReadArgbExact(obj["back"], back)) {
        item->SetBackColour(back);
    }
    item->SetSize(wnd->Scaler().H(IntOf(obj["size"])));
    item->SetText(StringOf(obj["text"]), false);
    int align = 0;
    // Defaults of 0 and 1 stand when the keys are missing or out of range.
    int lineAlign = 1;
    ReadAlign(obj["align"], align);
    ReadAlign(obj["linealign"], lineAlign);
    item->SetAlign(align, lineAlign);
    item->SetFontStyle(IntOf(obj["style"]));
    item->SetFontName(wnd->FontName());
    item->SetVisible(true);
}

void SkinPicture(const char* section, const char* element, CMyDialogBase* wnd,
                 CMyPictureItem* picture) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    wnd->AddPicture(picture);
    picture->SetRect(wnd->ScaleRect(obj["rt"]));
    const Json::Value& images = obj["image"];
    // Only the first entry of the image array is used; a missing or empty array clears the
    // picture.
    picture->SetImage(images.isArray() && !images.empty() ? ImageOf(images[0]) : QString());
}

namespace {

// Keys shared by single- and multi-line edits.
struct EditSkin {
    QRect rect;
    Argb border = 0xFF000000U;
    Argb borderAct = 0xFF000000U;
    Argb text = 0xFF000000U;
    Argb back = 0;
    // Tells a missing back colour from a read one, so the edit keeps its own default background.
    bool hasBack = false;
    int limit = 0;
    bool number = false;
    QFont font;
    QString cue;
    // Likewise for the cue colour, so the caller's default applies when it is absent.
    bool hasCueColour = false;
    Argb cueColour = 0;
};

// Reads in one pass every key the two edit kinds share; rect and size use the window's scaler, so
// SkinWindow must have run.
EditSkin ReadEditSkin(const char* section, const char* element, CMyDialogBase* wnd) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    EditSkin e;
    e.rect = wnd->ScaleRect(obj["rt"]);
    ReadRgbExact(obj["border"], e.border);
    ReadRgbExact(obj["border_act"], e.borderAct);
    ReadRgbExact(obj["rgb"], e.text);
    e.hasBack = ReadRgbExact(obj["back"], e.back);
    e.limit = IntOf(obj["limit"]);
    // Only a JSON boolean true turns on digits only; numbers or strings are ignored.
    e.number = obj["number"].isBool() && obj["number"].asBool();
    e.font = QFont(wnd->FontName());
    const int size = wnd->Scaler().H(IntOf(obj["size"]));
    // A size of 0 or a missing size keeps the font's default point size.
    if (size > 0) {
        e.font.setPointSize(size);
    }
    const Json::Value& cue = obj["default"];
    e.cue = StringOf(cue["content"]);
    e.hasCueColour = ReadRgbExact(cue["rgb"], e.cueColour);
    return e;
}

// What the one-line and the multi-line edit take alike.
template <class Edit>
void ApplyEditSkin(const EditSkin& e, Edit* edit, bool withCue, Argb defaultCue) {
    edit->setGeometry(e.rect);
    edit->SetFrameColours(e.border, e.borderAct);
    edit->SetTextColour(e.text);
    if (e.hasBack) {
        edit->SetBackColour(e.back);
    }
    // A limit of 0, or a missing one, removes any limit.
    edit->SetLimit(e.limit);
    edit->SetDigitsOnly(e.number);
    edit->setFont(e.font);
    if (withCue) {
        // Cue colour from the skin, else the caller's default; the same CMyEdit::kCue mode is used
        // for both edit kinds.
        edit->SetCueText(e.cue, e.hasCueColour ? e.cueColour : defaultCue);
        edit->SetCueMode(CMyEdit::kCue);
    }
}

}  // namespace

void SkinEdit(const char* section, const char* element, CMyDialogBase* wnd, CMyEdit* edit,
              bool withCue) {
    // The edit's current cue colour is passed as the default, so it stays when the skin gives
    // none.
    ApplyEditSkin(ReadEditSkin(section, element, wnd), edit, withCue, edit->CueColour());
    wnd->RegisterEdit(edit);
}

void SkinEdit(const char* section, const char* element, CMyDialogBase* wnd, CMyTextEdit* edit,
              bool withCue) {
    // The multi-line edit's bar always takes the document-level ScrollBar palette.
    edit->VerticalBar()->SetPalette(PaletteNamed(*SkinDocument(), Json::Value()));
    // 0xFF999999 is the same default cue colour CMyTextEdit starts with.
    ApplyEditSkin(ReadEditSkin(section, element, wnd), edit, withCue, 0xFF999999U);
}

void SkinComboBox(const char* section, const char* element, CMyDialogBase* wnd,
                  CMyComboBox* combo) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    const SkinScaler& sc = wnd->Scaler();
    combo->setGeometry(wnd->ScaleRect(obj["rt"]));
    combo->buttonImage = ImageOf(obj["bt"]);
    combo->fontName = wnd->FontName();
    const Json::Value& list = obj["listbox"];
    // Item heights scale with the vertical factor V, text sizes with H.
    combo->itemHeight = sc.V(IntOf(list["itemheight"]));
    ReadRgbLoose(list["border"], combo->listBorder);
    ReadRgbLoose(list["back"], combo->listBack);
    ReadRgbLoose(list["selrgb"], combo->listSelBack);
    ReadRgbLoose(list["text"]["rgb"], combo->listText);
    ReadRgbLoose(list["text"]["selrgb"], combo->listSelText);
    combo->listTextSize = sc.H(IntOf(list["text"]["size"]));
    const Json::Value& edit = obj["edit"];
    ReadRgbLoose(edit["border"], combo->editBorder);
    ReadRgbLoose(edit["back"], combo->editBack);
    ReadRgbLoose(edit["rgb"], combo->editText);
    combo->editTextSize = sc.H(IntOf(edit["size"]));
    // The limit applies only to an editable combo, which is the one with a line edit.
    if (combo->isEditable() && IntOf(edit["limit"]) > 0) {
        combo->lineEdit()->setMaxLength(IntOf(edit["limit"]));
    }
    // Items are appended, so skinning the same combo twice lists them twice.
    if (list["itemtext"].isArray()) {
        for (const Json::Value& item : list["itemtext"]) {
            combo->addItem(StringOf(item));
        }
    }
    // Called last, after every field it uses is set.
    combo->ApplySkin();
}

void SkinListBox(const char* section, CMyDialogBase* wnd, CMyListBox* list) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, "listbox");
    const SkinScaler& sc = wnd->Scaler();
    list->setGeometry(wnd->ScaleRect(obj["rt"]));
    ReadRgbLoose(obj["border"], list->border);
    ReadRgbLoose(obj["back"], list->back);
    ReadRgbLoose(obj["selrgb"], list->selBack);
    ReadRgbLoose(obj["text"]["rgb"], list->textColour);
    ReadRgbLoose(obj["text"]["selrgb"], list->selTextColour);
    // Font size and item height are set only when present; otherwise the list's defaults stand.
    if (obj["text"]["size"].isNumeric()) {
        list->fontSize = sc.H(IntOf(obj["text"]["size"]));
    }
    if (obj["itemheight"].isNumeric()) {
        list->itemHeight = sc.V(IntOf(obj["itemheight"]));
    }
    if (obj["image"].isString()) {
        list->imagePath = ImageOf(obj["image"]);
    }
    list->fontName = wnd->FontName();
    // The palette is named by the listbox's own ScrollBar key, or else is the document-level
    // ScrollBar object.
    list->VerticalBar()->SetPalette(PaletteNamed(*doc, obj["ScrollBar"]));
    wnd->RegisterListBox(list);
}

void SkinListCtrl(const char* section, const char* element, CMyDialogBase* wnd, CMyListCtrl* list) {
    const auto doc = SkinDocument();
    const Json::Value& obj = Element(*doc, section, element);
    const SkinScaler& sc = wnd->Scaler();
    list->setGeometry(wnd->ScaleRect(obj["rt"]));
    ReadRgbLoose(obj["border"], list->gridColour);
    ReadRgbLoose(obj["textrgb"], list->textColour);
    ReadRgbLoose(obj["seltextrgb"], list->selTextColour);
    // Back and selection colours are read with alpha.
    ReadArgbExact(obj["back"], list->back);
    ReadArgbExact(obj["selrgb"], list->selBack);
    if (obj["size"].isNumeric()) {
        list->fontSize = sc.H(IntOf(obj["size"]));
    }
    if (obj["itemheight"].isNumeric()) {
        list->rowHeight = sc.V(IntOf(obj["itemheight"]));
    }
    ReadAlign(obj["align"], list->align);
    ReadAlign(obj["linealign"], list->lineAlign);
    list->imagePath = ImageOf(obj["image"]);
    list->fontName = wnd->FontName();
    CMyHeaderCtrl* header = list->Header();
    const Json::Value& h = obj["header"];
    ReadRgbLoose(h["gradientrgb1"], header->gradientTop);
    ReadRgbLoose(h["gradientrgb2"], header->gradientBottom);
    ReadRgbLoose(h["border"], header->border);
    ReadRgbLoose(h["text"]["rgb"], header->textColour);
    if (h["text"]["size"].isNumeric()) {
        header->textSize = sc.H(IntOf(h["text"]["size"]));
    }
    if (h["heighmultiple"].isNumeric()) {
        // heighmultiple is taken as a raw factor and not scaled.
        header->heightFactor = h["heighmultiple"].asDouble();
    }
    ReadAlign(h["align"], header->align);
    ReadAlign(h["linealign"], header->lineAlign);
    header->imagePath = ImageOf(h["image"]);
    header->fontName = wnd->FontName();
    list->SetScrollPalette(PaletteNamed(*doc, obj["ScrollBar"]));
    QStringList titles;
    std::vector<int> widths;
    if (obj["columntext"].isArray()) {
        const Json::Value& w = obj["columnwidth"];
        Json::ArrayIndex i = 0;
        for (const Json::Value& t : obj["columntext"]) {
            titles << StringOf(t);
            // Widths pair with titles by index; a title without a width gets 0.
            widths.push_back(w.isArray() && i < w.size() ? sc.H(IntOf(w[i])) : 0);
            ++i;
        }
    }
    list->SetColumns(titles, widths);
    list->ApplySkin();
}

void SkinSlider(const char* element, CMyDialogBase* wnd, CMySliderCtrl* slider) {
    const auto doc = SkinDocument();
    // Sliders are always looked up in the PlayDlg section.
    const Json::Value& obj = Element(*doc, "PlayDlg", element);
    // A thin track in a small window is still a full-height target.
    QRect rect = wnd->ScaleRect(obj["rt"]);
    const int band = rect.height();
    // Example: a 6-pixel band that falls 13 pixels short grows 6 up and 7 down; with odd growth
    // the extra pixel goes below.
    if (const int grow = CMyImageButton::kMinHitPixels - band; grow > 0) {
        rect.adjust(0, -grow / 2, 0, grow - grow / 2);
    }
    slider->setGeometry(rect);
    // The skin height becomes the band, so the images keep their size inside the taller widget.
    slider->SetBandHeight(band);
    if (obj["ThumbLength"].isNumeric()) {
        // Scaled with H; without the key the platform's thumb length stays.
        slider->SetThumbLength(wnd->Scaler().H(obj["ThumbLength"].asInt()));
    }
    slider->backImage = ImageOf(obj["back"]);
    slider->posImage = ImageOf(obj["pos"]);
    slider->thumbImage = ImageOf(obj["thumb"]);
    slider->thumbDownImage = ImageOf(obj["thumbdown"]);
    slider->update();
}

}  // namespace kova
