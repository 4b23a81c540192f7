/*
 * Turns the terminal id into a help QR code picture. A settings prefix plus the id is encoded with
 * libqrencode, MakeQrBitmap draws the modules into an in-memory 24-bit BMP, and the file is
 * written to the application directory and loaded into the picture item. OnShow calls CreateQRcode
 * on the first showing only. When no code was made, it hides the picture and shows either the
 * terminal id or the no-id wording instead.
 */
#include "terminal/dialogs/CDlgHelp.h"

#include <qrencode.h>

#include <memory>
#include <new>

#include "base/Log.h"
#include "platform/Files.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/dialogs/SetupPanelParts.h"
#include "terminal/ui/Skin.h"

namespace kova {
namespace {

constexpr const char* kSection = "HelpDlg";
constexpr const char* kFileName = "HelpQRcode.bmp";
constexpr int kModulePixels = 4;
constexpr int kBytesPerPixel = 3;
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
// The text is made in a buffer of this size, its terminating zero included.
constexpr size_t kTextBuffer = 1023;

// Little-endian writes into a buffer that is already sized, as the BMP header fields need; at must
// leave room for 2 or 4 bytes.
void Put16(std::string& out, size_t at, uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

// Lets unique_ptr release the library's QRcode through QRcode_free.
struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::string MakeQrBitmap(const unsigned char* modules, int width) {
    const auto side = static_cast<size_t>(width) * kModulePixels;
    const size_t rowBytes = side * kBytesPerPixel;  // 12w: a multiple of 4, no padding
    // Example: a 21-module code gives a side of 84 pixels, rows of 252 bytes and 21168 pixel
    // bytes; with the headers the file is 21222 bytes.
    const size_t pixelBytes = rowBytes * side;
    const size_t offset = kFileHeaderBytes + kInfoHeaderBytes;
    std::string file;
    try {
        // Every pixel starts white, 0xFF in each channel, and only dark modules are written over
        // it.
        file.assign(offset + pixelBytes, '\xFF');
    } catch (const std::bad_alloc&) {
        LOG(ERROR) << "CDlgHelp::CreateQRcode Out of memory";
        return {};
    }
    // Header bytes not set below stay zero, which leaves compression off and the optional fields
    // empty.
    std::fill_n(file.begin(), offset, '\0');
    Put16(file, 0, 0x4D42);  // "BM"
    Put32(file, 2, static_cast<uint32_t>(offset + pixelBytes));
    Put32(file, 10, static_cast<uint32_t>(offset));
    Put32(file, 14, kInfoHeaderBytes);
    Put32(file, 18, static_cast<uint32_t>(side));
    // A negative height marks the rows as top-down, so module row y maps straight to pixel rows 4y
    // to 4y+3.
    Put32(file, 22, static_cast<uint32_t>(-static_cast<int32_t>(side)));  // top-down
    Put16(file, 26, 1);
    Put16(file, 28, 24);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the low bit of a module byte decides dark or light; the other bits are ignored
            // here.
            if ((modules[static_cast<size_t>(y) * width + x] & 1) == 0) {
                continue;
            }
            for (int row = 0; row < kModulePixels; ++row) {
                const size_t at = offset +
                                  (static_cast<size_t>(y) * kModulePixels + row) * rowBytes +
                                  static_cast<size_t>(x) * kModulePixels * kBytesPerPixel;
                // Each dark module zeroes four runs of 12 bytes, one per pixel row, which gives a
                // black 4 x 4 square.
                std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at),
                            kModulePixels * kBytesPerPixel, '\0');
            }
        }
    }
    return file;
}

CDlgHelp::CDlgHelp(CKOVAData& hub, QWidget* parent)
    : CMyDialogBase(parent, kTemplate), m_hub(hub) {}

void CDlgHelp::OnInitDialog() {
    KOVA_SCOPE_LOG("CDlgHelp::OnInitDialog");
    SkinWindow(kSection, this, kPlaceDesign, PanelReference(parentWidget()));
    SkinText(kSection, "captionstatic", this, &m_captionstatic);
    SkinText(kSection, "static1", this, &m_static1);
    SkinPicture(kSection, "qrcode", this, &m_qrcode);
}

void CDlgHelp::OnShow() {
    if (m_createOnce) {
        m_createOnce = false;  // whatever comes of it: once per run
        // A failed attempt is not repeated on later showings.
        m_codeMade = CreateQRcode();
    }
    // No code to scan: no "scan" text over a placeholder, but the id to
    // give customer service, or that the terminal has none yet.
    m_qrcode.SetVisible(m_codeMade);
    if (!m_codeMade) {
        const int64_t terminalId = m_hub.GetStatus().terminalId;
        m_static1.SetText(
            terminalId != 0
                ? SkinWording(kSection, "static1", "text1").arg(QString::number(terminalId))
                : SkinWording(kSection, "static1", "text2"));
    }
    show();
}

bool CDlgHelp::CreateQRcode() {
    LOG(INFO) << "CDlgHelp::CreateQRcode start";
    const int64_t terminalId = m_hub.GetStatus().terminalId;
    // With no terminal id there is nothing to encode.
    if (terminalId == 0) {
        LOG(INFO) << "CDlgHelp::CreateQRcode Terminalid 0";
        return false;
    }
    // Without the key there is no address to encode.
    std::string text;
    if (const auto settings = m_hub.Settings(); settings->helpQrCode) {
        text = *settings->helpQrCode + std::to_string(terminalId);
        // Longer text is cut to 1022 characters.
        if (text.size() > kTextBuffer - 1) {
            text.resize(kTextBuffer - 1);
        }
    }
    const std::unique_ptr<QRcode, QrFree> code(
        text.empty() ? nullptr : QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code) {
        LOG(ERROR) << "CDlgHelp::CreateQRcode NULL returned";
        return false;
    }
    const std::string bitmap = MakeQrBitmap(code->data, code->width);
    if (bitmap.empty()) {
        return false;
    }
    const std::string path = m_hub.AppDir() + kFileName;
    // The bitmap is written whole into the application directory, and the picture item then loads
    // it from that path.
    if (!WriteFileAtomic(path, bitmap)) {
        LOG(ERROR) << "CDlgHelp::CreateQRcode Unable to open file";
        return false;
    }
    m_qrcode.SetImage(FromUtf8(path));
    update();
    LOG(INFO) << "CDlgHelp::CreateQRcode end";
    return true;
}

}  // namespace kova
