// Spoken alarms. A voice may be missing (no speech engine on the machine):
// Create returns null then and the program runs without speech.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTextToSpeech;

namespace sparvik {

class SpeechVoice {
public:
    static std::unique_ptr<SpeechVoice> Create();
    ~SpeechVoice();

    QString CurrentVoiceName() const;
    QStringList VoiceNames() const;
    bool SelectVoice(const QString& name);
    // Speaks without waiting; with purge, what is still being spoken stops first.
    void SpeakAsync(const QString& text, bool purge = false);

private:
    explicit SpeechVoice(QTextToSpeech* engine);
    QTextToSpeech* m_engine;
};

}  // namespace sparvik
