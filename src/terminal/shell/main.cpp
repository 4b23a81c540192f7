// Entry of the terminal: one instance per machine, the file log, then the
// main window for the life of the process.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "base/Log.h"
#include "platform/AppDir.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/shell/QtMessageTarget.h"
#include "terminal/shell/SingleInstance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KOVAVIDEO"));

    kova::SingleInstance instance(QStringLiteral("KOVAVIDEOEXE"));
    if (!instance.Acquire()) {
        return 0;  // the running terminal was asked to show itself
    }
    kova::InitLogging(kova::GetAppDir() + "log/KOVA_");

    // Stand-in window until the skinned main window takes its place.
    QWidget window;
    window.setWindowTitle(QStringLiteral("KOVAVIDEO"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("KOVAVIDEO"), &window));
    QObject::connect(&instance, &kova::SingleInstance::restoreRequested, &window, [&window] {
        window.showNormal();
        window.raise();
        window.activateWindow();
    });

    kova::CKOVAData& hub = kova::CKOVAData::GetInstance();
    kova::QtMessageTarget target([](const kova::Message& m) -> int64_t {
        LOG(INFO) << "message " << m.id << " " << m.wParam << " " << m.lParam;
        return 0;
    });
    hub.SetMessageTarget(&target);

    window.show();
    const int rc = QApplication::exec();
    hub.SetMessageTarget(nullptr);
    return rc;
}
