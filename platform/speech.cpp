/*
 * Wraps a Qt speech engine that Create hands out only once an engine is found and is not in its
 * error state, so the other methods use the engine pointer without a null check.
 */
#include "platform/speech.h"

#include <QTextToSpeech>
#include <QVoice>

namespace sparvik {

std::unique_ptr<SpeechVoice> SpeechVoice::Create() {
    if (QTextToSpeech::availableEngines().isEmpty()) return nullptr;
    auto* engine = new QTextToSpeech();
    if (engine->state() == QTextToSpeech::Error) {
        delete engine;
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it. From here the wrapper
    // owns the engine and deletes it.
    return std::unique_ptr<SpeechVoice>(new SpeechVoice(engine));
}

SpeechVoice::SpeechVoice(QTextToSpeech* engine) : m_engine(engine) {}
SpeechVoice::~SpeechVoice() { delete m_engine; }

QString SpeechVoice::CurrentVoiceName() const { return m_engine->voice().name(); }

QStringList SpeechVoice::VoiceNames() const {
    QStringList names;
    for (const QVoice& v : m_engine->availableVoices()) names << v.name();
    return names;
}

bool SpeechVoice::SelectVoice(const QString& name) {
    for (const QVoice& v : m_engine->availableVoices()) {
        if (v.name() == name) {
            m_engine->setVoice(v);
            return true;
        }
    }
    return false;
}

void SpeechVoice::SpeakAsync(const QString& text, bool purge) {
    if (purge) m_engine->stop();
    if (!text.isEmpty()) m_engine->say(text);
}

}  // namespace sparvik
