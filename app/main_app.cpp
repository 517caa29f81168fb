#include "app/main_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QTranslator>
#include <QThread>
#include <algorithm>
#include <filesystem>

#include "app/splash_window.h"
#include "platform/paths.h"

namespace sparvik {

bool InstallQtChineseTranslations() {
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

namespace {
CMainApp* g_app = nullptr;
}

CMainApp* TheApp() { return g_app; }

CMainApp::CMainApp() { g_app = this; }

CMainApp::~CMainApp() {
    ExitInstance();
    if (g_app == this) g_app = nullptr;
}

bool CMainApp::IsQuietCommandLine(const QStringList& arguments) {
    // The whole command line as one text, as the plug-in writes it.
    return arguments.join(QLatin1Char(' ')).endsWith(QLatin1String(" 1"));
}

CMainApp::Start CMainApp::InitInstance(const QStringList& arguments) {
    m_bQuietStart = 0;
    switch (m_instance.Acquire()) {
        case SingleInstance::Result::OtherRunning:
            return Start::HandedOver;
        case SingleInstance::Result::Failed:
            return Start::Failed;
        case SingleInstance::Result::OwnerAfterStale:
            // A copy ended without giving its name up. The command line
            // still counts: the CAD plug-in's start must not lose the
            // drawing it has just written to the exchange file.
        case SingleInstance::Result::Owner:
            if (IsQuietCommandLine(arguments)) m_bQuietStart = 1;
            break;
    }
    if (!m_bQuietStart) {
        m_wndSplash = std::make_unique<CSplashWnd>();
        m_wndSplash->Show();
        std::error_code ec;
        if (const std::filesystem::path folder = PrivateTempFolder(); !folder.empty())
            std::filesystem::remove(folder / ExchangeFileName(), ec);
        // Painted at once; it then stays up for its time while the window
        // is built and the configuration read (HideSplash), not before.
        m_splashShown.start();
        while (m_splashShown.elapsed() < std::min(m_nSplashMs, 100)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
    }
    if (m_bWantVoice) m_pVoice = SpeechVoice::Create();
    return Start::Run;
}

void CMainApp::HideSplash() {
    if (!m_wndSplash) return;
    // Up for its time in all, the building of the window included.
    while (m_splashShown.isValid() && m_splashShown.elapsed() < m_nSplashMs) QThread::msleep(10);
    m_wndSplash.reset();
}

void CMainApp::ExitInstance() {
    m_wndSplash.reset();
    m_pVoice.reset();
    m_instance.Release();
}

}  // namespace sparvik
