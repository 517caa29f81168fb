// The application object: one running copy per user, the quiet start of
// the CAD plug-in, the splash window, the speech voice, and the main
// window's run as the program's message loop.
#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <memory>

#include "platform/single_instance.h"
#include "platform/speech.h"

namespace sparvik {

class CSplashWnd;

// Qt's own texts (file dialogs, message box buttons) in Chinese, from the
// translations Qt ships; false when they are not installed.
bool InstallQtChineseTranslations();

class CMainApp {
public:
    CMainApp();
    ~CMainApp();

    // The CAD plug-in starts the program with a command line ending in " 1".
    static bool IsQuietCommandLine(const QStringList& arguments);
    // Name of the CAD exchange file in the private temporary folder.
    static const char* ExchangeFileName() { return "exh.tlexh"; }

    enum class Start { Run, HandedOver, Failed };
    // Everything before the main window runs: the single-instance check,
    // quiet or normal start, the splash and the old exchange file, the
    // voice. HandedOver: another copy runs and was brought to the front.
    Start InitInstance(const QStringList& arguments);
    // Runs after the main window closed: releases the voice and the name.
    void ExitInstance();

    void HideSplash();

    int m_bQuietStart = 0;
    std::unique_ptr<SpeechVoice> m_pVoice;
    SingleInstance m_instance;
    // How long a normal start keeps the splash up at least; the main window
    // is built meanwhile (tests set 0).
    int m_nSplashMs = 1000;
    // Tests run without a speech engine lookup.
    bool m_bWantVoice = true;

private:
    std::unique_ptr<CSplashWnd> m_wndSplash;
    QElapsedTimer m_splashShown;
};

// The one application object, set while CMainApp lives.
CMainApp* TheApp();

}  // namespace sparvik
